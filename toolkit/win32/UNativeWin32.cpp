// The controls over the Win32 API: their windows, their messages and the event loop (the
// pictures and fonts made into GDI objects are UGdiWin32's, the dialogs UDialogsWin32's, what
// a screen reader is told UAccessibleWin32's).
#include "UNativeWin32.h"

// After windows.h.
#include <objbase.h>
#include <shellapi.h>

#include <algorithm>
#include <vector>

#include "UAccessibleWin32.h"
#include "UGdiWin32.h"
#include "UNative.h"

namespace UToolkit {

namespace {

constexpr const wchar_t* FormClass = L"TraduloForm";
constexpr const wchar_t* PanelClass = L"TraduloPanel";
constexpr const wchar_t* ParkingClass = L"TraduloParking";
// The window property that holds each window's TControl pointer, set in Create and read back by
// NativeWin32::ControlOf.
constexpr const wchar_t* ControlProperty = L"TraduloControl";
// The subclass is set and removed under this id; both calls need the same one.
constexpr UINT_PTR RefuseFocusId = 1;

// Read by CommonMessage on WM_SETCURSOR and set by ShowBusyCursor.
bool CursorBusy = false;
// How many RunLoop calls are running, nested; Close posts a quit only when it is above 0.
int LoopDepth = 0;
// 0 or less means the screen's own density is used.
int DpiOverride = 0;

HINSTANCE Instance() { return GetModuleHandleW(nullptr); }

using NativeWin32::Scale;
// From pixels back to units of 96 dpi: 150 pixels at 144 dpi give 100. MulDiv rounds to the
// nearest.
int Unscale(int Value, int Dpi) { return MulDiv(Value, 96, Dpi); }

TForm* FormOf(TControl& Control) { return Control.Form(); }
int DpiOf(TControl& Control) {
  TForm* Form = FormOf(Control);
  // A control that is on no form is taken at 96 dpi.
  return Form ? Form->Native()->Dpi : 96;
}

// Windows made before their parent is known wait under this hidden window.
HWND Parking() {
  // Registered and created on first use only; its class does nothing but what DefWindowProcW does.
  static HWND Handle = [] {
    WNDCLASSEXW Class{};
    Class.cbSize = sizeof Class;
    Class.lpfnWndProc = DefWindowProcW;
    Class.hInstance = Instance();
    Class.lpszClassName = ParkingClass;
    RegisterClassExW(&Class);
    return CreateWindowExW(0, ParkingClass, L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, Instance(),
                           nullptr);
  }();
  return Handle;
}

// Nothing without a glyph; otherwise the image list is rebuilt at the form's present density and
// the old one destroyed. Speed buttons centre their glyph, other buttons put it on the left.
void ShowGlyph(TNative& Handle) {
  if (Handle.Glyph.Empty()) return;
  if (Handle.Images) ImageList_Destroy(Handle.Images);
  Handle.Images = GdiWin32::ImagesOf(Handle.Glyph, Handle.Cells, DpiOf(*Handle.Control));
  BUTTON_IMAGELIST List{};
  List.himl = Handle.Images;
  List.uAlign = Handle.Control->Kind() == TControlKind::SpeedButton ? BUTTON_IMAGELIST_ALIGN_CENTER
                                                                    : BUTTON_IMAGELIST_ALIGN_LEFT;
  SendMessageW(Handle.Handle, BCM_SETIMAGELIST, 0, reinterpret_cast<LPARAM>(&List));
}

// Each control is handled before its own children, and only panels are descended into.
void ForEachControl(TWinControl& Holder, void (*Action)(TControl&)) {
  for (TControl* Child : Holder.Controls()) {
    Action(*Child);
    if (Child->Kind() == TControlKind::Panel) ForEachControl(*static_cast<TPanel*>(Child), Action);
  }
}

void ApplyFont(TControl& Control) {
  TForm* Form = FormOf(Control);
  // With no font on the form the control keeps its own; TRUE redraws it.
  if (Form && Form->Native()->Font)
    SendMessageW(NativeWin32::HandleOf(Control), WM_SETFONT,
                 reinterpret_cast<WPARAM>(Form->Native()->Font), TRUE);
}

// A memo shows its scroll bar only while its text is longer than it can show (the edit
// control itself would show it always, greyed while it is not needed).
void FitScrollBar(TControl& Control) {
  if (Control.Kind() != TControlKind::Memo) return;
  HWND Handle = NativeWin32::HandleOf(Control);
  // Hidden before measuring, so the lines are counted at the width the text has without the bar.
  ShowScrollBar(Handle, SB_VERT, FALSE);
  HDC Dc = GetDC(Handle);
  HGDIOBJ Old = SelectObject(Dc, reinterpret_cast<HGDIOBJ>(SendMessageW(Handle, WM_GETFONT, 0, 0)));
  TEXTMETRICW Metrics{};
  GetTextMetricsW(Dc, &Metrics);
  SelectObject(Dc, Old);
  ReleaseDC(Handle, Dc);
  RECT Area;
  GetClientRect(Handle, &Area);
  const LRESULT Lines = SendMessageW(Handle, EM_GETLINECOUNT, 0, 0);
  // Shown only when the lines need more height than the client area: 10 lines of 16 pixels are
  // 160, more than a 120 pixel area. The height is at least 1 so a zero metric hides nothing
  // wrongly.
  if (Lines * std::max<LONG>(Metrics.tmHeight, 1) > Area.bottom - Area.top)
    ShowScrollBar(Handle, SB_VERT, TRUE);
}

// Placed first, then the glyph and font made for the form's density, then the scroll bar fitted,
// which needs the final size and font.
void ApplyBounds(TControl& Control) {
  Native::SetBounds(Control, Control.BoundsRect());
  ShowGlyph(*Control.Native());
  ApplyFont(Control);
  FitScrollBar(Control);
}

TKeyStroke StrokeOf(const MSG& Message) {
  TKeyStroke Stroke;
  Stroke.Shift = GetKeyState(VK_SHIFT) < 0;
  Stroke.Ctrl = GetKeyState(VK_CONTROL) < 0;
  // Bit 29 of a key message is Alt being held; it is only trusted on WM_SYSKEYDOWN. Bit 30 means
  // the key was already down, so the stroke is a repeat.
  Stroke.Alt = Message.message == WM_SYSKEYDOWN && (Message.lParam & (1 << 29));
  Stroke.Repeat = Message.lParam & (1 << 30);
  const WPARAM Key = Message.wParam;
  if (Key == VK_TAB)
    Stroke.Key = TKey::Tab;
  else if (Key == VK_RETURN)
    Stroke.Key = TKey::Enter;
  else if (Key == VK_ESCAPE)
    Stroke.Key = TKey::Escape;
  else if (Key == VK_SPACE)
    Stroke.Key = TKey::Space;
  else if (Key == VK_F4)
    Stroke.Key = TKey::F4;
  else if (Key == VK_DOWN)
    Stroke.Key = TKey::Down;
  else if ((Key >= 'A' && Key <= 'Z') || (Key >= '0' && Key <= '9')) {
    Stroke.Key = TKey::Character;
    Stroke.Character = char(Key);
  }
  return Stroke;
}

// What the form's and the panels' windows do alike: clicks of their buttons, colours, the
// busy cursor.
bool CommonMessage(HWND Window, UINT Message, WPARAM WParam, LPARAM LParam, LRESULT& Result) {
  switch (Message) {
    case WM_COMMAND:
      // A button's click arrives with the button's window in LParam; windows that show no control
      // are left to the default.
      if (HIWORD(WParam) == BN_CLICKED && LParam) {
        if (TControl* Control = NativeWin32::ControlOf(reinterpret_cast<HWND>(LParam))) {
          Control->Click();
          Result = 0;
          return true;
        }
      }
      return false;
    case WM_CTLCOLORSTATIC: {
      // Labels on the button face; the read-only edit white like an editable one.
      TControl* Control = NativeWin32::ControlOf(reinterpret_cast<HWND>(LParam));
      const bool Edit = Control && Control->Kind() == TControlKind::Edit;
      HDC Dc = reinterpret_cast<HDC>(WParam);
      SetTextColor(Dc, GetSysColor(COLOR_WINDOWTEXT));
      SetBkColor(Dc, GetSysColor(Edit ? COLOR_WINDOW : COLOR_BTNFACE));
      // A system colour brush, which is not deleted after use.
      Result = reinterpret_cast<LRESULT>(GetSysColorBrush(Edit ? COLOR_WINDOW : COLOR_BTNFACE));
      return true;
    }
    case WM_SETCURSOR:
      // Only while busy; otherwise the class cursor is set by the default procedure.
      if (CursorBusy) {
        SetCursor(LoadCursorW(nullptr, IDC_WAIT));
        Result = TRUE;
        return true;
      }
      return false;
    default:
      (void)Window;
      return false;
  }
}

LRESULT CALLBACK PanelProc(HWND Window, UINT Message, WPARAM WParam, LPARAM LParam) {
  LRESULT Result = 0;
  // No exception may leave a window procedure into the system; it goes to HandleException and the
  // message counts as handled.
  try {
    if (CommonMessage(Window, Message, WParam, LParam, Result)) return Result;
    if (Message == WM_PAINT) {
      PAINTSTRUCT Paint;
      HDC Dc = BeginPaint(Window, &Paint);
      RECT Area;
      GetClientRect(Window, &Area);
      FillRect(Dc, &Area, GetSysColorBrush(COLOR_BTNFACE));
      DrawEdge(Dc, &Area, BDR_RAISEDINNER, BF_RECT);
      EndPaint(Window, &Paint);
      return 0;
    }
  } catch (...) {
    HandleException(std::current_exception());
    return 0;
  }
  return DefWindowProcW(Window, Message, WParam, LParam);
}

// The files of a drop, and the control under it: the innermost visible window at the point.
void TakeDrop(TForm& Form, HDROP Drop) {
  // Index 0xFFFFFFFF asks for the number of files.
  std::vector<std::string> Files(DragQueryFileW(Drop, 0xFFFFFFFF, nullptr, 0));
  for (UINT Index = 0; Index < Files.size(); ++Index) {
    // The length without the terminating null, plus one for it; the string is then cut to the
    // length actually copied.
    std::wstring Name(std::size_t(DragQueryFileW(Drop, Index, nullptr, 0)) + 1, L'\0');
    Name.resize(DragQueryFileW(Drop, Index, Name.data(), UINT(Name.size())));
    Files[Index] = NativeWin32::Narrow(Name);
  }
  POINT Point{};
  DragQueryPoint(Drop, &Point);
  // DragFinish frees the drop, so the files and the point are read before it.
  DragFinish(Drop);
  HWND Window = NativeWin32::HandleOf(Form);
  // Each step maps the point into the child's coordinates; it stops where no visible child lies
  // under the point, or where the call returns the window itself.
  while (HWND Child = ChildWindowFromPointEx(Window, Point, CWP_SKIPINVISIBLE)) {
    if (Child == Window) break;
    MapWindowPoints(Window, Child, &Point, 1);
    Window = Child;
  }
  Form.FilesDropped(NativeWin32::ControlOf(Window), Files);
}

// The new density is stored first, since the font and ApplyBounds read it; the icon is made again
// at the new glyph factor.
void Rescale(TForm& Form, int Dpi) {
  TNative& Handle = *Form.Native();
  Handle.Dpi = Dpi;
  if (Handle.Font) DeleteObject(Handle.Font);
  Handle.Font = GdiWin32::CreateFormFont(Form, Dpi);
  ForEachControl(Form, ApplyBounds);
  if (!Handle.Icon.Empty()) Native::SetIcon(Form, Handle.Icon);
}

LRESULT CALLBACK FormProc(HWND Window, UINT Message, WPARAM WParam, LPARAM LParam) {
  // Null for messages sent while CreateWindowExW runs, before Create sets the property; such
  // messages go to DefWindowProcW.
  auto* Form = static_cast<TForm*>(NativeWin32::ControlOf(Window));
  LRESULT Result = 0;
  try {
    if (Form && CommonMessage(Window, Message, WParam, LParam, Result)) return Result;
    switch (Message) {
      case WM_CLOSE:
        // Not passed on, since DefWindowProcW would destroy the window; the form decides whether
        // it closes.
        if (Form) Form->CloseRequested();
        return 0;
      case WM_DROPFILES:
        if (Form)
          TakeDrop(*Form, reinterpret_cast<HDROP>(WParam));
        else
          DragFinish(reinterpret_cast<HDROP>(WParam));
        return 0;
      case WM_SIZE:
        // A minimised window reports no size worth passing on; the form gets its size in units of
        // 96 dpi.
        if (Form && WParam != SIZE_MINIMIZED)
          Form->ClientResized(Unscale(LOWORD(LParam), Form->Native()->Dpi),
                              Unscale(HIWORD(LParam), Form->Native()->Dpi));
        return 0;
      case WM_DPICHANGED: {
        if (!Form) break;
        // HIWORD holds the vertical density. The controls are rescaled before the window takes the
        // rectangle the system suggests.
        Rescale(*Form, HIWORD(WParam));
        const RECT* Suggested = reinterpret_cast<const RECT*>(LParam);
        SetWindowPos(Window, nullptr, Suggested->left, Suggested->top,
                     Suggested->right - Suggested->left, Suggested->bottom - Suggested->top,
                     SWP_NOZORDER | SWP_NOACTIVATE);
        return 0;
      }
      case WM_ACTIVATE:
        // Back to the control that had the focus, as a dialog does.
        if (Form && LOWORD(WParam) != WA_INACTIVE && Form->ActiveControl()) {
          SetFocus(NativeWin32::HandleOf(*Form->ActiveControl()));
          return 0;
        }
        break;
      default:
        break;
    }
  } catch (...) {
    HandleException(std::current_exception());
    return 0;
  }
  return DefWindowProcW(Window, Message, WParam, LParam);
}

// Edits and buttons tell the form where the focus went; speed buttons hand it straight back.
// Controls given a name or a description answer a screen reader with it.
LRESULT CALLBACK ControlProc(HWND Window, UINT Message, WPARAM WParam, LPARAM LParam,
                             UINT_PTR /*Id*/, DWORD_PTR /*Data*/) {
  // A control with a name or a description gets its own answer; with 0 the default answers.
  if (Message == WM_GETOBJECT) {
    if (TControl* Control = NativeWin32::ControlOf(Window))
      if (const LRESULT Object = AccessibleWin32::AnswerGetObject(*Control, WParam, LParam))
        return Object;
    return DefSubclassProc(Window, Message, WParam, LParam);
  }
  if (Message == WM_SETFOCUS) {
    TControl* Control = NativeWin32::ControlOf(Window);
    // WParam is the window losing the focus; a speed button hands the focus straight back to it
    // and the form hears nothing.
    if (Control && Control->Kind() == TControlKind::SpeedButton) {
      if (WParam) SetFocus(reinterpret_cast<HWND>(WParam));
      return 0;
    }
    // The default runs first, so the focus has moved before the form is told.
    const LRESULT Result = DefSubclassProc(Window, Message, WParam, LParam);
    if (Control)
      if (TForm* Form = Control->Form()) Form->FocusChanged(Control);
    return Result;
  }
  if (Message == WM_KILLFOCUS) {
    TControl* Control = NativeWin32::ControlOf(Window);
    const LRESULT Result = DefSubclassProc(Window, Message, WParam, LParam);
    // WParam is the window getting the focus; when it is null the focus left the windows, and the
    // form hears nullptr. A move to another control is reported by that control's WM_SETFOCUS.
    if (Control && !WParam)
      if (TForm* Form = Control->Form()) Form->FocusChanged(nullptr);
    return Result;
  }
  return DefSubclassProc(Window, Message, WParam, LParam);
}

void RegisterClasses() {
  // Done once per process; later calls return at once.
  static bool Done = false;
  if (Done) return;
  Done = true;
  INITCOMMONCONTROLSEX Controls{sizeof Controls, ICC_STANDARD_CLASSES | ICC_PROGRESS_CLASS};
  InitCommonControlsEx(&Controls);
  WNDCLASSEXW Class{};
  Class.cbSize = sizeof Class;
  Class.hInstance = Instance();
  Class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  Class.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
  Class.lpfnWndProc = FormProc;
  Class.lpszClassName = FormClass;
  Class.hIcon = LoadIconW(Instance(), L"MAINICON");
  RegisterClassExW(&Class);
  // The same structure is reused for panels, without an icon; a panel is repainted whole when
  // resized, so its edge follows the new size.
  Class.lpfnWndProc = PanelProc;
  Class.lpszClassName = PanelClass;
  Class.hIcon = nullptr;
  Class.style = CS_HREDRAW | CS_VREDRAW;
  RegisterClassExW(&Class);
}

// Every window but the form is made with zero size under the parking window; SetParent later moves
// it to its parent and places it.
HWND CreateHandle(TControl& Control) {
  RegisterClasses();
  const DWORD Child = WS_CHILD | WS_CLIPSIBLINGS;
  switch (Control.Kind()) {
    case TControlKind::Form:
      return CreateWindowExW(0, FormClass, L"", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN,
                             CW_USEDEFAULT, CW_USEDEFAULT, 100, 100, nullptr, nullptr, Instance(),
                             nullptr);
    case TControlKind::Panel:
      // WS_EX_CONTROLPARENT lets Tab move into the panel's children.
      return CreateWindowExW(WS_EX_CONTROLPARENT, PanelClass, L"", Child | WS_CLIPCHILDREN, 0, 0, 0,
                             0, Parking(), nullptr, Instance(), nullptr);
    case TControlKind::Label:
      // One line that never wraps: a label is as wide as its text, and a text set before the
      // label has grown to it must not be drawn wrapped at the old width.
      return CreateWindowExW(0, L"STATIC", L"", Child | SS_LEFTNOWORDWRAP | SS_NOPREFIX, 0, 0, 0, 0,
                             Parking(), nullptr, Instance(), nullptr);
    case TControlKind::Edit:
      return CreateWindowExW(WS_EX_CLIENTEDGE, L"EDIT", L"",
                             Child | WS_TABSTOP | ES_AUTOHSCROLL | ES_LEFT, 0, 0, 0, 0, Parking(),
                             nullptr, Instance(), nullptr);
    case TControlKind::Memo:
      return CreateWindowExW(
          0, L"EDIT", L"",
          Child | WS_VSCROLL | ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL | ES_LEFT, 0, 0, 0, 0,
          Parking(), nullptr, Instance(), nullptr);
    case TControlKind::SpeedButton:
      return CreateWindowExW(0, L"BUTTON", L"", Child | BS_PUSHBUTTON, 0, 0, 0, 0, Parking(),
                             nullptr, Instance(), nullptr);
    case TControlKind::BitBtn:
      return CreateWindowExW(0, L"BUTTON", L"", Child | WS_TABSTOP | BS_PUSHBUTTON, 0, 0, 0, 0,
                             Parking(), nullptr, Instance(), nullptr);
    case TControlKind::ProgressBar:
      return CreateWindowExW(0, PROGRESS_CLASSW, L"", Child | PBS_SMOOTH, 0, 0, 0, 0, Parking(),
                             nullptr, Instance(), nullptr);
  }
  return nullptr;
}

// The controls whose messages ControlProc sees first.
bool Subclassed(const TControl& Control) {
  const TControlKind Kind = Control.Kind();
  return Kind != TControlKind::Form && Kind != TControlKind::Panel && Kind != TControlKind::Label;
}

// The override wins when above 0; otherwise the screen's vertical density, and 96 when that reads
// 0 or less.
int SystemDpi() {
  if (DpiOverride > 0) return DpiOverride;
  HDC Screen = GetDC(nullptr);
  const int Dpi = GetDeviceCaps(Screen, LOGPIXELSY);
  ReleaseDC(nullptr, Screen);
  return Dpi > 0 ? Dpi : 96;
}

}  // namespace

// --- NativeWin32

std::wstring NativeWin32::Wide(const std::string& Text) {
  // Two passes: the first asks for the length, the second converts; an empty text returns at once.
  if (Text.empty()) return {};
  const int Length = MultiByteToWideChar(CP_UTF8, 0, Text.data(), int(Text.size()), nullptr, 0);
  std::wstring Result(std::size_t(Length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, Text.data(), int(Text.size()), Result.data(), Length);
  return Result;
}

std::string NativeWin32::Narrow(const std::wstring& Text) {
  if (Text.empty()) return {};
  const int Length =
      WideCharToMultiByte(CP_UTF8, 0, Text.data(), int(Text.size()), nullptr, 0, nullptr, nullptr);
  std::string Result(std::size_t(Length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, Text.data(), int(Text.size()), Result.data(), Length, nullptr,
                      nullptr);
  return Result;
}

TControl* NativeWin32::ControlOf(HWND Handle) {
  // A null handle, or a window made elsewhere without the property, gives nullptr.
  return Handle ? static_cast<TControl*>(GetPropW(Handle, ControlProperty)) : nullptr;
}

// Key-downs go to the form's KeyDown before any translation; a key the form takes is neither
// translated nor dispatched, so it makes no character message.
void NativeWin32::Dispatch(MSG& Message) {
  const bool Key = Message.message == WM_KEYDOWN || Message.message == WM_SYSKEYDOWN;
  if (Key) {
    TControl* Control = ControlOf(Message.hwnd);
    TForm* Form = Control ? Control->Form() : nullptr;
    // Keys that reach the form itself, while no control has the focus, count as well.
    if (Control == Form) Control = nullptr;
    if (Form) {
      // Keyboard in use: focus rectangles and access-key underlines are shown from now on.
      SendMessageW(HandleOf(*Form), WM_CHANGEUISTATE,
                   MAKEWPARAM(UIS_CLEAR, UISF_HIDEFOCUS | UISF_HIDEACCEL), 0);
      try {
        if (Form->KeyDown(Control, StrokeOf(Message))) {
          // The system still sees a key go down with Alt, so that releasing Alt does not
          // open a window's system menu as if Alt had been pressed alone.
          if (Message.message == WM_SYSKEYDOWN && IsWindow(Message.hwnd))
            DefWindowProcW(Message.hwnd, Message.message, Message.wParam, Message.lParam);
          return;
        }
      } catch (...) {
        HandleException(std::current_exception());
        return;
      }
    }
  }
  TranslateMessage(&Message);
  DispatchMessageW(&Message);
}

int NativeWin32::RunLoop() {
  // Counted so Close knows a loop is waiting for its quit.
  ++LoopDepth;
  MSG Message{};
  int Code = 0;
  while (true) {
    const BOOL Got = GetMessageW(&Message, nullptr, 0, 0);
    // GetMessageW gives 0 for WM_QUIT, whose wParam is the exit code, and -1 on failure, which
    // ends the loop with 1.
    if (Got == 0) {
      Code = int(Message.wParam);
      break;
    }
    if (Got < 0) {
      Code = 1;
      break;
    }
    Dispatch(Message);
  }
  --LoopDepth;
  return Code;
}

void NativeWin32::SetDpiOverride(int Dpi) { DpiOverride = Dpi; }

// Whole factors, rounded up from three quarters of the way: 96, 120 and 144 dpi give 1, 168 and
// 192 give 2.
int NativeWin32::GlyphFactor(int Dpi) { return std::max(1, (Dpi + 24) / 96); }

// --- Native

namespace Native {

using NativeWin32::HandleOf;
using NativeWin32::Narrow;
using NativeWin32::Wide;

// The property is set as soon as the window exists; only forms get a density and accept dropped
// files, and only subclassed controls get ControlProc.
TNative* Create(TControl& Control) {
  auto* Handle = new TNative;
  Handle->Control = &Control;
  Handle->Handle = CreateHandle(Control);
  SetPropW(Handle->Handle, ControlProperty, &Control);
  if (Control.Kind() == TControlKind::Form) {
    Handle->Dpi = SystemDpi();
    DragAcceptFiles(Handle->Handle, TRUE);
  } else if (Subclassed(Control)) {
    SetWindowSubclass(Handle->Handle, ControlProc, RefuseFocusId, 0);
  }
  return Handle;
}

void Destroy(TNative* Handle) noexcept {
  if (!Handle) return;
  // Controls go before their parent (they are declared after it), so a parent's window has
  // no child window left when it is destroyed here.
  RemovePropW(Handle->Handle, ControlProperty);
  if (Handle->Control->Kind() == TControlKind::Form && IsWindowVisible(Handle->Handle))
    SetWindowPos(Handle->Handle, nullptr, 0, 0, 0, 0,
                 SWP_HIDEWINDOW | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  if (Subclassed(*Handle->Control))
    RemoveWindowSubclass(Handle->Handle, ControlProc, RefuseFocusId);
  // GDI objects are freed only after the window that used them is gone.
  DestroyWindow(Handle->Handle);
  if (Handle->Images) ImageList_Destroy(Handle->Images);
  if (Handle->Font) DeleteObject(Handle->Font);
  if (Handle->BigIcon) DestroyIcon(Handle->BigIcon);
  if (Handle->SmallIcon) DestroyIcon(Handle->SmallIcon);
  delete Handle;
}

void SetParent(TControl& Control, TWinControl& Parent) {
  ::SetParent(HandleOf(Control), HandleOf(Parent));
  // Bounds are applied after the move, since the density and font come from the new parent's form.
  ApplyBounds(Control);
  ShowWindow(HandleOf(Control), SW_SHOWNA);
}

void SetBounds(TControl& Control, const TRect& Bounds) {
  // A form's size is set by SetClientSize instead.
  if (Control.Kind() == TControlKind::Form) return;
  const int Dpi = DpiOf(Control);
  // Each edge is scaled on its own and the size taken as their difference, so controls that touch
  // in 96-dpi units still touch after scaling.
  const int Left = Scale(Bounds.Left, Dpi), Top = Scale(Bounds.Top, Dpi);
  SetWindowPos(HandleOf(Control), nullptr, Left, Top, Scale(Bounds.Right(), Dpi) - Left,
               Scale(Bounds.Bottom(), Dpi) - Top, SWP_NOZORDER | SWP_NOACTIVATE);
  FitScrollBar(Control);
}

// Enabled is converted to BOOL for EnableWindow.
void SetEnabled(TControl& Control, bool Enabled) { EnableWindow(HandleOf(Control), Enabled); }

void SetCaption(TControl& Control, const std::string& Caption) {
  SetWindowTextW(HandleOf(Control), Wide(Caption).c_str());
  // Setting a memo's text can change whether it needs the scroll bar.
  FitScrollBar(Control);
}

std::string Caption(const TControl& Control) {
  HWND Handle = HandleOf(Control);
  // One more than the length, for the terminating null; then cut to the number of characters
  // copied.
  std::wstring Text(std::size_t(GetWindowTextLengthW(Handle)) + 1, L'\0');
  Text.resize(std::size_t(GetWindowTextW(Handle, Text.data(), int(Text.size()))));
  return Narrow(Text);
}

void SetFocus(TControl& Control) { ::SetFocus(HandleOf(Control)); }

bool Focused(const TControl& Control) { return GetFocus() == HandleOf(Control); }

void FocusForm(TForm& Form) { ::SetFocus(HandleOf(Form)); }

// Measured in pixels with the form's font, when it has one, then turned back into units of 96 dpi.
TRect TextExtent(const TControl& Control, const std::string& Caption) {
  TControl& Mutable = const_cast<TControl&>(Control);
  TForm* Form = FormOf(Mutable);
  const int Dpi = DpiOf(Mutable);
  HDC Dc = GetDC(HandleOf(Control));
  HGDIOBJ Old = Form && Form->Native()->Font ? SelectObject(Dc, Form->Native()->Font) : nullptr;
  const std::wstring Text = Wide(Caption);
  SIZE Size{};
  GetTextExtentPoint32W(Dc, Text.c_str(), int(Text.size()), &Size);
  TEXTMETRICW Metrics{};
  GetTextMetricsW(Dc, &Metrics);
  if (Old) SelectObject(Dc, Old);
  ReleaseDC(HandleOf(Control), Dc);
  // Rounded up, so that the scaled label never cuts its last pixel.
  return {0, 0, MulDiv(Size.cx, 96, Dpi) + (MulDiv(Size.cx, 96, Dpi) * Dpi < Size.cx * 96),
          MulDiv(Metrics.tmHeight, 96, Dpi)};
}

void SetGlyph(TControl& Control, const TPicture& Glyph, int Cells) {
  TNative& Handle = *Control.Native();
  Handle.Glyph = Glyph;
  // At least one cell, even when 0 or less is given.
  Handle.Cells = std::max(Cells, 1);
  ShowGlyph(Handle);
}

void SetReadOnly(TEdit& Edit, bool ReadOnly) {
  SendMessageW(HandleOf(Edit), EM_SETREADONLY, ReadOnly, 0);
}

// Nothing is pushed to the window; ControlProc asks the control for its texts when they are
// wanted.
void SetAccessibleText(TControl& /*Control*/) {
  // Asked for when a screen reader wants it (ControlProc, WM_GETOBJECT).
}

void SetFocusControl(TLabel& Label, TControl& Control) {
  // A screen reader names a control after the label that lies right above it in the z-order.
  HWND Above = GetWindow(HandleOf(Control), GW_HWNDPREV);
  if (Above == HandleOf(Label)) return;
  // With no window above the control, the label goes to the top.
  SetWindowPos(HandleOf(Label), Above ? Above : HWND_TOP, 0, 0, 0, 0,
               SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

void ShowDefaultFrame(TBitBtn& Button, bool Shown) {
  // TRUE redraws the button at once.
  SendMessageW(HandleOf(Button), BM_SETSTYLE, Shown ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON, TRUE);
}

int ProgressFillWidth(const TProgressBar& Bar) {
  RECT Area;
  GetClientRect(HandleOf(Bar), &Area);
  // The client width less 2 pixels, never under 1: 200 gives 198.
  return std::max<int>(1, Area.right - Area.left - 2);
}

void ShowProgress(TProgressBar& Bar, std::int32_t Min, std::int32_t Max, std::int32_t Position) {
  HWND Handle = HandleOf(Bar);
  // PBM_SETRANGE32 takes full 32-bit limits, where PBM_SETRANGE holds only 16 bits each.
  SendMessageW(Handle, PBM_SETRANGE32, WPARAM(Min), LPARAM(Max));
  SendMessageW(Handle, PBM_SETPOS, WPARAM(Position), 0);
}

void SetClientSize(TForm& Form, int Width, int Height) {
  const int Dpi = Form.Native()->Dpi;
  // The client size in pixels at the form's density, grown by AdjustWindowRectEx to the outer size
  // for the window's present styles, without a menu.
  RECT Outer{0, 0, Scale(Width, Dpi), Scale(Height, Dpi)};
  HWND Handle = HandleOf(Form);
  AdjustWindowRectEx(&Outer, DWORD(GetWindowLongW(Handle, GWL_STYLE)), FALSE,
                     DWORD(GetWindowLongW(Handle, GWL_EXSTYLE)));
  SetWindowPos(Handle, nullptr, 0, 0, Outer.right - Outer.left, Outer.bottom - Outer.top,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// Making the font again is the same work as a change of density at the present one.
void SetFont(TForm& Form) { Rescale(Form, Form.Native()->Dpi); }

void SetIcon(TForm& Form, const TPicture& Icon) {
  TNative& Handle = *Form.Native();
  Handle.Icon = Icon;
  if (Handle.BigIcon) DestroyIcon(Handle.BigIcon);
  if (Handle.SmallIcon) DestroyIcon(Handle.SmallIcon);
  // Whole factors of the 32 x 32 drawing; the small icon is the drawing at half size.
  Handle.BigIcon = GdiWin32::IconOf(Scaled(Icon, NativeWin32::GlyphFactor(Handle.Dpi)));
  // Every other pixel of every other row: a 32 by 32 drawing gives 16 by 16, taken from the even
  // coordinates.
  TPicture Small{Icon.Width / 2, Icon.Height / 2, {}};
  for (int Y = 0; Y < Small.Height; ++Y)
    for (int X = 0; X < Small.Width; ++X) Small.Pixels.push_back(Icon.Pixel(2 * X, 2 * Y));
  Handle.SmallIcon = GdiWin32::IconOf(Scaled(Small, NativeWin32::GlyphFactor(Handle.Dpi)));
  SendMessageW(Handle.Handle, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(Handle.BigIcon));
  SendMessageW(Handle.Handle, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(Handle.SmallIcon));
}

void Show(TForm& Form) {
  TNative& Handle = *Form.Native();
  // Placed on the first Show only; later calls keep where the window has been moved to.
  if (!Handle.Placed) {
    Handle.Placed = true;
    if (Form.Position == TForm::TPosition::DesktopCenter) {
      // The area of all monitors together; its own offset is not added.
      RECT Outer;
      GetWindowRect(Handle.Handle, &Outer);
      const int Width = Outer.right - Outer.left, Height = Outer.bottom - Outer.top;
      SetWindowPos(Handle.Handle, nullptr, (GetSystemMetrics(SM_CXVIRTUALSCREEN) - Width) / 2,
                   (GetSystemMetrics(SM_CYVIRTUALSCREEN) - Height) / 2, 0, 0,
                   SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
  }
  ShowWindow(Handle.Handle, SW_SHOW);
  SetForegroundWindow(Handle.Handle);
  // The form is brought to the front and made active each time it is shown.
  SetActiveWindow(Handle.Handle);
}

bool Visible(const TForm& Form) { return IsWindowVisible(HandleOf(Form)); }

void Close(TForm& Form) {
  // Hidden, not destroyed, and the innermost running loop, if any, is told to end with 0.
  ShowWindow(HandleOf(Form), SW_HIDE);
  if (LoopDepth > 0) PostQuitMessage(0);
}

void ProcessMessages() {
  MSG Message;
  while (PeekMessageW(&Message, nullptr, 0, 0, PM_REMOVE)) {
    // Reposted so that the RunLoop waiting outside sees it and ends.
    if (Message.message == WM_QUIT) {
      // For the loop that waits for it.
      PostQuitMessage(int(Message.wParam));
      return;
    }
    NativeWin32::Dispatch(Message);
  }
}

void ShowBusyCursor(bool Busy) {
  // Set at once for the cursor as it stands; WM_SETCURSOR in CommonMessage keeps it while the
  // mouse moves.
  CursorBusy = Busy;
  SetCursor(LoadCursorW(nullptr, Busy ? IDC_WAIT : IDC_ARROW));
}

std::string LowerCase(const std::string& Text) {
  std::wstring Wide16 = Wide(Text);
  // CharLowerBuffW lowers by the system's rules for all of UTF-16, not only ASCII.
  if (!Wide16.empty()) CharLowerBuffW(Wide16.data(), DWORD(Wide16.size()));
  return Narrow(Wide16);
}

std::string ExecutablePath() {
  std::wstring Path(32768, L'\0');
  // The buffer holds the longest path the system accepts; the string is cut to the characters
  // copied.
  Path.resize(GetModuleFileNameW(nullptr, Path.data(), DWORD(Path.size())));
  return Narrow(Path);
}

std::filesystem::path FilePath(const std::string& Text) {
  return std::filesystem::path(Wide(Text));
}

std::vector<std::string> ParamStrs() {
  std::vector<std::string> Params;
  int Count = 0;
  LPWSTR* Arguments = CommandLineToArgvW(GetCommandLineW(), &Count);
  if (!Arguments) return Params;
  // The first argument is the program itself and is skipped.
  for (int Index = 1; Index < Count; ++Index) Params.push_back(Narrow(Arguments[Index]));
  LocalFree(Arguments);
  return Params;
}

std::string ExpandFileName(const std::string& FileName) {
  const std::wstring Name = Wide(FileName);
  // The first call gives the size with the null, or 0 on failure, when the name is kept as given.
  std::wstring Full(GetFullPathNameW(Name.c_str(), 0, nullptr, nullptr), L'\0');
  if (Full.empty()) return FileName;
  // The second call gives the length without the null, so the string is cut to the path.
  Full.resize(GetFullPathNameW(Name.c_str(), DWORD(Full.size()), Full.data(), nullptr));
  return Full.empty() ? FileName : Narrow(Full);
}

}  // namespace Native

// --- TApplication

namespace {
// CoUninitialize is called only when CoInitializeEx succeeded.
bool ComStarted = false;
}  // namespace

TApplication::TApplication(int& /*Argc*/, char** /*Argv*/) {
  // The component-object library, for the file dialogs and for screen readers.
  ComStarted = SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
  RegisterClasses();
  ApplicationTitle();
}

TApplication::~TApplication() {
  if (ComStarted) CoUninitialize();
  ComStarted = false;
}

int TApplication::Run(TForm& MainForm) {
  MainForm.Show();
  // Runs until a WM_QUIT, such as the one Close posts, and returns its code.
  return NativeWin32::RunLoop();
}

}  // namespace UToolkit
