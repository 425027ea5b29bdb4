// The Win32 side of the toolkit: the window behind each control.
#pragma once

#ifndef UNICODE
#define UNICODE
#endif
#include <windows.h>
// windows.h first.
#include <commctrl.h>
// The toolkit's own MessageBox is meant wherever the name appears.
#undef MessageBox

#include <string>

#include "UControls.h"

namespace UToolkit {

struct TNative {
  TControl* Control = nullptr;
  HWND Handle = nullptr;
  // Buttons: the glyph as given, and the image list made from it for the current scale.
  TPicture Glyph;
  int Cells = 0;
  HIMAGELIST Images = nullptr;
  // Forms: dots per inch, font, icons, state of the close.
  int Dpi = 96;
  HFONT Font = nullptr;
  HICON BigIcon = nullptr;
  HICON SmallIcon = nullptr;
  TPicture Icon;
  bool Placed = false;
};

namespace NativeWin32 {

std::wstring Wide(const std::string& Text);
std::string Narrow(const std::wstring& Text);
// The control a window shows, or nullptr.
TControl* ControlOf(HWND Handle);
inline HWND HandleOf(const TControl& Control) { return Control.Native()->Handle; }
// One message through the form's keyboard, then to its window.
void Dispatch(MSG& Message);
// Runs the event loop until a quit message; returns its code.
int RunLoop();
// The dots per inch new forms are made for (tests); 0 takes the system's.
void SetDpiOverride(int Dpi);
// The factor a glyph is repeated by at a density: whole, so that it stays crisp.
int GlyphFactor(int Dpi);
// Pixels at 96 dots per inch as pixels at Dpi.
inline int Scale(int Value, int Dpi) { return MulDiv(Value, Dpi, 96); }

}  // namespace NativeWin32

}  // namespace UToolkit
