// Drives a form as a user would, for the window tests: keys and clicks delivered through the
// toolkit's own event path, and what the screen shows read back from the toolkit. Each
// toolkit implements it; the tests are written once against it.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "UControls.h"

namespace UWindowDriver {

using UToolkit::TControl;
using UToolkit::TForm;

// Shows the form and waits until it is the active window.
bool ShowActive(TForm& Form);
// The control that has the keyboard focus, or nullptr.
TControl* FocusedControl();
// A key pressed and released in the focused control.
void PressKey(const UToolkit::TKeyStroke& Stroke);
// A click with the mouse in the middle of the control.
void Click(TControl& Control);
// Files dragged from another program and dropped in the middle of the control, as the
// system delivers them; false when the window refused them.
bool DropFiles(TControl& Target, const std::vector<std::string>& Paths);
// The close box of the form's title bar.
void ClickCloseBox(TForm& Form);
// Handles events for about this long.
void Wait(int Milliseconds);
// Runs Action from the event loop once the current event has been handled.
void Later(std::function<void()> Action);
// Shows the form and runs the program's event loop until the form has been closed; returns
// the loop's exit code, or -1 when it was stopped after Milliseconds.
int RunLoop(TForm& Form, int Milliseconds);

// What the screen shows.
bool CursorShownBusy();
bool DefaultFrameShown(const TControl& Button);
bool CaretShown(const TControl& Edit);
std::string SelectedText(const TControl& Edit);
// What a screen reader is told of the control: its name, its description, and the label
// that names it (nullptr when none does).
std::string AccessibleName(const TControl& Control);
std::string AccessibleDescription(const TControl& Control);
TControl* AccessibleLabel(const TControl& Control);
// Whether the screen shows a label's caption whole: the label's pixels as they stand are
// the caption drawn on one line in the label's font and colours.
bool CaptionShownWhole(const TControl& Label);
// The form and every control on it painted anew, as after being uncovered.
void Repaint(TForm& Form);
// The form's outer rectangle on the screen, and the desktop's.
UToolkit::TRect WindowRect(const TForm& Form);
UToolkit::TRect DesktopRect();
UToolkit::TRect ScreenRect();

// The system's message box while it is open (from a Later action): its caption, its outer
// rectangle and the width its caption needs in the title bar. Dismiss presses its button.
struct TMessageBoxView {
  std::string Caption;
  UToolkit::TRect Outer;
  int CaptionWidth = 0;
};
std::optional<TMessageBoxView> OpenMessageBox();
void DismissMessageBox();

// A picture of the form as the screen shows it, saved as a PNG (or BMP on Windows).
bool SaveWindowPicture(const TForm& Form, const std::string& Path);

}  // namespace UWindowDriver
