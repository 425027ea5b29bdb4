// What a screen reader is told of a control (oleacc): the system's own account of it, with
// the name and description the control was given in place of the system's.
#pragma once

#include "UNativeWin32.h"

namespace UToolkit::AccessibleWin32 {

// The answer to WM_GETOBJECT for the control's window: 0 (the system answers) unless the
// control was given a name or a description and the client asks for the window's contents.
LRESULT AnswerGetObject(const TControl& Control, WPARAM WParam, LPARAM LParam);

}  // namespace UToolkit::AccessibleWin32
