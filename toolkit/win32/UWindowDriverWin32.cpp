// The window tests' driver over Win32: keys posted to the focused window and taken through the
// program's own message loop, clicks sent to the button's window, Win32's own state read back.
// No X robot: everything stays inside the process, so Wine's window manager and input focus
// under Xvfb play no part.

#include "UNativeWin32.h"
// After windows.h.
#include <oleacc.h>
#include <shlobj.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "UNative.h"
#include "UWindowDriver.h"

namespace UWindowDriver {

using UToolkit::NativeWin32::ControlOf;
using UToolkit::NativeWin32::HandleOf;

namespace {

// Private message posted to the hidden window. Each post runs exactly one queued action, so posts
// and entries in Pending pair one to one.
constexpr UINT RunLater = WM_APP + 1;
// Timer id that RunLoop sets on the hidden window. When it fires, the running loop ends with code
// -1.
constexpr UINT_PTR WatchdogTimer = 1;

// First-in, first-out queue of the actions handed to Later. It is drained one action per RunLater
// message by LaterProc.
std::deque<std::function<void()>> Pending;
// RunLoop clears this before each loop and reads it afterwards. LaterProc sets it, so RunLoop can
// tell a timeout from a normal quit.
bool WatchdogFired = false;

LRESULT CALLBACK LaterProc(HWND Window, UINT Message, WPARAM WParam, LPARAM LParam) {
  if (Message == RunLater) {
    // A RunLater with nothing queued is ignored.
    if (Pending.empty()) return 0;
    // The action is moved out and popped before it is called. An action that itself calls Later
    // then only appends behind it and never disturbs the entry being run.
    std::function<void()> Action = std::move(Pending.front());
    Pending.pop_front();
    Action();
    return 0;
  }
  if (Message == WM_TIMER && WParam == WatchdogTimer) {
    // The timer is killed first so it fires only once. The quit code is -1, and RunLoop reports -1
    // for a timeout whatever code the loop returns.
    KillTimer(Window, WatchdogTimer);
    WatchdogFired = true;
    PostQuitMessage(-1);
    return 0;
  }
  return DefWindowProcW(Window, Message, WParam, LParam);
}

HWND LaterWindow() {
  // Built once, on the first call, as a function-local static, and the class is registered along
  // with it. HWND_MESSAGE makes it a message-only window that is never shown.
  static HWND Handle = [] {
    WNDCLASSEXW Class{};
    Class.cbSize = sizeof Class;
    Class.lpfnWndProc = LaterProc;
    Class.hInstance = GetModuleHandleW(nullptr);
    Class.lpszClassName = L"TraduloDriver";
    RegisterClassExW(&Class);
    return CreateWindowExW(0, L"TraduloDriver", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                           GetModuleHandleW(nullptr), nullptr);
  }();
  return Handle;
}

// The single point where this driver lets queued messages run between steps. It hands the work to
// the toolkit's ProcessMessages.
void Pump() { UToolkit::ProcessMessages(); }

// The thread's own message box, if one is open.
HWND OpenBox() {
  HWND Found = nullptr;
  // Stops at the first visible window of the standard dialog class "#32770", which message boxes
  // use. Class names longer than the 16-character buffer are cut short, so they can never equal
  // it.
  EnumThreadWindows(
      GetCurrentThreadId(),
      [](HWND Window, LPARAM Found) -> BOOL {
        wchar_t Class[16] = {};
        GetClassNameW(Window, Class, 16);
        if (IsWindowVisible(Window) && lstrcmpW(Class, L"#32770") == 0) {
          *reinterpret_cast<HWND*>(Found) = Window;
          return FALSE;
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&Found));
  return Found;
}

UToolkit::TRect RectOf(const RECT& Area) {
  // Converts edges to origin plus size. For example, left 10 and right 110 give a width of 100.
  return {Area.left, Area.top, Area.right - Area.left, Area.bottom - Area.top};
}

}  // namespace

bool ShowActive(TForm& Form) {
  Form.Show();
  // The 20 ms wait lets the activation messages from Show be handled before the active window is
  // compared.
  Wait(20);
  return GetActiveWindow() == HandleOf(Form);
}

// Returns nullptr when no window has focus or the focused window belongs to no control.
TControl* FocusedControl() { return ControlOf(GetFocus()); }

void PressKey(const UToolkit::TKeyStroke& Stroke) {
  HWND Target = GetFocus();
  if (!Target) Target = GetActiveWindow();
  // With no focused window, the active window takes the key. With neither, nothing is sent.
  if (!Target) return;
  WPARAM Key = 0;
  switch (Stroke.Key) {
    case UToolkit::TKey::Tab:
      Key = VK_TAB;
      break;
    case UToolkit::TKey::Enter:
      Key = VK_RETURN;
      break;
    case UToolkit::TKey::Escape:
      Key = VK_ESCAPE;
      break;
    case UToolkit::TKey::Space:
      Key = VK_SPACE;
      break;
    case UToolkit::TKey::F4:
      Key = VK_F4;
      break;
    case UToolkit::TKey::Down:
      Key = VK_DOWN;
      break;
    case UToolkit::TKey::Character:
      // The character's code is passed as the virtual-key code unchanged. TKey::Other sends
      // nothing.
      Key = WPARAM(Stroke.Character);
      break;
    case UToolkit::TKey::Other:
      return;
  }
  // The modifiers as the keyboard state shows them while the key is down.
  BYTE State[256];
  GetKeyboardState(State);
  // 0x80 marks a key as down in the state table. Both the generic and the left key are set, so a
  // query for either one sees the modifier. The state is set before posting because receivers read
  // modifiers from the thread's keyboard state, not from the message.
  State[VK_SHIFT] = State[VK_LSHIFT] = Stroke.Shift ? 0x80 : 0;
  State[VK_CONTROL] = State[VK_LCONTROL] = Stroke.Ctrl ? 0x80 : 0;
  State[VK_MENU] = State[VK_LMENU] = Stroke.Alt ? 0x80 : 0;
  SetKeyboardState(State);
  // The scan code goes in bits 16–23 of lParam. The repeat count is 1, bit 29 is the Alt context
  // bit, and bit 30 is the previous-state bit for a repeat. The key-up message also sets bits 30
  // and 31.
  const LPARAM Scan = LPARAM(MapVirtualKeyW(UINT(Key), MAPVK_VK_TO_VSC)) << 16;
  const LPARAM Down = 1 | Scan | (Stroke.Alt ? (1 << 29) : 0) | (Stroke.Repeat ? (1 << 30) : 0);
  // With Alt held, the WM_SYS* messages are used, as Windows does for Alt chords.
  const UINT DownMessage = Stroke.Alt ? WM_SYSKEYDOWN : WM_KEYDOWN;
  const UINT UpMessage = Stroke.Alt ? WM_SYSKEYUP : WM_KEYUP;
  // A root window that is no toolkit control is taken as a system dialog. Down and up are both
  // posted without pumping, and the dialog's own modal loop reads them later with the modifiers
  // still set as above.
  if (!ControlOf(GetAncestor(Target, GA_ROOT))) {
    // A system dialog: its own modal loop takes the key.
    PostMessageW(Target, DownMessage, Key, Down);
    PostMessageW(Target, UpMessage, Key, Down | (1 << 30) | (1u << 31));
    return;
  }
  // For the toolkit's own windows, the key-down is handled while the modifiers are set. They are
  // then cleared before the key-up, so no modifier appears held afterwards.
  PostMessageW(Target, DownMessage, Key, Down);
  Pump();
  State[VK_SHIFT] = State[VK_LSHIFT] = State[VK_CONTROL] = State[VK_LCONTROL] = 0;
  State[VK_MENU] = State[VK_LMENU] = 0;
  SetKeyboardState(State);
  // The key-down may have destroyed the target, for example Escape closing a form, so the key-up
  // goes only to a window that still exists.
  if (IsWindow(Target)) PostMessageW(Target, UpMessage, Key, Down | (1 << 30) | (1u << 31));
  Pump();
}

void Click(TControl& Control) {
  HWND Target = HandleOf(Control);
  RECT Area;
  GetClientRect(Target, &Area);
  // Targets the centre of the client area. For example, an 80×24 client gives the point (40,12).
  // SendMessage delivers both messages synchronously, and Pump then runs whatever they posted.
  const LPARAM Point = MAKELPARAM((Area.right - Area.left) / 2, (Area.bottom - Area.top) / 2);
  SendMessageW(Target, WM_LBUTTONDOWN, MK_LBUTTON, Point);
  SendMessageW(Target, WM_LBUTTONUP, 0, Point);
  Pump();
}

bool DropFiles(TControl& Target, const std::vector<std::string>& Paths) {
  // As the system delivers a drop: to the first window from the one under the point up
  // that takes files, at the point in its client area.
  HWND Window = HandleOf(Target);
  RECT Area;
  GetClientRect(Window, &Area);
  POINT Point{(Area.right - Area.left) / 2, (Area.bottom - Area.top) / 2};
  HWND Taker = Window;
  // Walks up the parents to the first window with WS_EX_ACCEPTFILES. If none has it, the function
  // returns false without sending anything.
  while (Taker && !(GetWindowLongW(Taker, GWL_EXSTYLE) & WS_EX_ACCEPTFILES))
    Taker = GetParent(Taker);
  if (!Taker) return false;
  // The point is made relative to the taker's client area, as DROPFILES.pt is read when fNC is
  // FALSE.
  MapWindowPoints(Window, Taker, &Point, 1);
  // DROPFILES, then the names, each ended by a 0, and one more 0.
  std::wstring Names;
  // For example, the paths "a" and "b" give a\0b\0\0, which is five wide characters.
  for (const std::string& Path : Paths) Names += UToolkit::NativeWin32::Wide(Path) + L'\0';
  Names += L'\0';
  // GHND gives movable, zero-filled memory: the DROPFILES header, followed by the names at offset
  // pFiles.
  HGLOBAL Memory = GlobalAlloc(GHND, sizeof(DROPFILES) + Names.size() * sizeof(wchar_t));
  if (!Memory) return false;
  auto* Files = static_cast<DROPFILES*>(GlobalLock(Memory));
  Files->pFiles = sizeof(DROPFILES);
  Files->pt = Point;
  Files->fNC = FALSE;
  // The names are UTF-16.
  Files->fWide = TRUE;
  std::memcpy(reinterpret_cast<char*>(Files) + sizeof(DROPFILES), Names.data(),
              Names.size() * sizeof(wchar_t));
  GlobalUnlock(Memory);
  // The window frees the memory (DragFinish).
  SendMessageW(Taker, WM_DROPFILES, reinterpret_cast<WPARAM>(Memory), 0);
  Pump();
  return true;
}

void ClickCloseBox(TForm& Form) {
  // SC_CLOSE goes through the same path as the title-bar close, so the form's close handling runs.
  SendMessageW(HandleOf(Form), WM_SYSCOMMAND, SC_CLOSE, 0);
  Pump();
}

void Wait(int Milliseconds) {
  // Pumps, then sleeps until any input arrives or the deadline passes, and repeats. Wait(0) pumps
  // exactly once. Wait(20) keeps pumping as messages arrive until 20 ms have passed.
  const auto End = std::chrono::steady_clock::now() + std::chrono::milliseconds(Milliseconds);
  while (true) {
    Pump();
    const auto Left = std::chrono::duration_cast<std::chrono::milliseconds>(
        End - std::chrono::steady_clock::now());
    if (Left.count() <= 0) break;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, DWORD(Left.count()), QS_ALLINPUT);
  }
}

void Later(std::function<void()> Action) {
  // The action runs later, when the message loop reaches the post, after everything already
  // queued. This lets a test act from inside a modal loop that the form itself runs.
  Pending.push_back(std::move(Action));
  PostMessageW(LaterWindow(), RunLater, 0, 0);
}

int RunLoop(TForm& Form, int Milliseconds) {
  WatchdogFired = false;
  // The watchdog is armed before Show. A form that never quits therefore ends after Milliseconds
  // with -1. After a normal quit the timer is killed so it cannot end a later loop.
  SetTimer(LaterWindow(), WatchdogTimer, UINT(Milliseconds), nullptr);
  Form.Show();
  const int Code = UToolkit::NativeWin32::RunLoop();
  KillTimer(LaterWindow(), WatchdogTimer);
  return WatchdogFired ? -1 : Code;
}

// LoadCursorW with no instance returns the shared system cursor, so equal handles mean the wait
// cursor is showing.
bool CursorShownBusy() { return GetCursor() == LoadCursorW(nullptr, IDC_WAIT); }

bool DefaultFrameShown(const TControl& Button) {
  // BS_TYPEMASK keeps only the button-type bits. The frame counts as shown only when that type is
  // BS_DEFPUSHBUTTON.
  return (GetWindowLongW(HandleOf(Button), GWL_STYLE) & BS_TYPEMASK) == BS_DEFPUSHBUTTON;
}

bool CaretShown(const TControl& Edit) {
  GUITHREADINFO Info{};
  Info.cbSize = sizeof Info;
  if (!GetGUIThreadInfo(GetCurrentThreadId(), &Info)) return false;
  // True only when this thread's caret sits in the edit's window and its blinking flag is set.
  return Info.hwndCaret == HandleOf(Edit) && (Info.flags & GUI_CARETBLINKING);
}

std::string SelectedText(const TControl& Edit) {
  DWORD Start = 0, End = 0;
  // EM_GETSEL returns UTF-16 positions, so the caption is widened before it is cut. For example,
  // "héllo" with Start 1 and End 3 gives "él". An empty or out-of-range selection gives "".
  SendMessageW(HandleOf(Edit), EM_GETSEL, reinterpret_cast<WPARAM>(&Start),
               reinterpret_cast<LPARAM>(&End));
  const std::wstring Text = UToolkit::NativeWin32::Wide(Edit.Caption());
  if (End <= Start || End > Text.size()) return {};
  return UToolkit::NativeWin32::Narrow(Text.substr(Start, End - Start));
}

namespace {

// A text of the control's accessible object, as a screen reader asks for it.
std::string AccessibleText(const TControl& Control,
                           HRESULT (STDMETHODCALLTYPE IAccessible::*Get)(VARIANT, BSTR*)) {
  // Get is a pointer to an IAccessible member, so one routine serves both name and description. It
  // asks the window's client object about CHILDID_SELF and accepts only S_OK with a non-null
  // string. Otherwise, or if no object is found, it returns "".
  IAccessible* Accessible = nullptr;
  if (FAILED(AccessibleObjectFromWindow(HandleOf(Control), DWORD(OBJID_CLIENT),
                                        __uuidof(IAccessible),
                                        reinterpret_cast<void**>(&Accessible))) ||
      !Accessible)
    return {};
  VARIANT Self;
  VariantInit(&Self);
  Self.vt = VT_I4;
  Self.lVal = CHILDID_SELF;
  BSTR Text = nullptr;
  std::string Result;
  if ((Accessible->*Get)(Self, &Text) == S_OK && Text)
    Result = UToolkit::NativeWin32::Narrow(std::wstring(Text, SysStringLen(Text)));
  SysFreeString(Text);
  Accessible->Release();
  return Result;
}

// A picture of Width x Height pixels, BGR and a zero byte each, rows from the top: the
// screen's from Origin, or what Draw draws.
std::vector<BYTE> Capture(int Width, int Height, POINT Origin,
                          const std::function<void(HDC, const RECT&)>& Draw) {
  std::vector<BYTE> Result;
  // A negative height makes the bitmap rows run top-down, and 32 bits give four bytes per pixel
  // with no row padding. For example, 10×2 pixels give 80 bytes. A non-positive size returns an
  // empty picture.
  if (Width <= 0 || Height <= 0) return Result;
  HDC Screen = GetDC(nullptr);
  HDC Memory = CreateCompatibleDC(Screen);
  BITMAPINFO Info{};
  Info.bmiHeader = {sizeof(BITMAPINFOHEADER), Width, -Height, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  void* Bits = nullptr;
  HBITMAP Bitmap = CreateDIBSection(Screen, &Info, DIB_RGB_COLORS, &Bits, nullptr, 0);
  if (Bitmap && Bits) {
    HGDIOBJ Old = SelectObject(Memory, Bitmap);
    if (Draw)
      Draw(Memory, RECT{0, 0, Width, Height});
    else
      BitBlt(Memory, 0, 0, Width, Height, Screen, Origin.x, Origin.y, SRCCOPY);
    // GDI may batch drawing, so it is flushed before the bits are read.
    GdiFlush();
    Result.assign(static_cast<BYTE*>(Bits),
                  static_cast<BYTE*>(Bits) + std::size_t(Width) * Height * 4);
    // The fourth byte of each pixel is zeroed, so a screen capture and a drawn one compare equal
    // on colour alone.
    for (std::size_t Index = 3; Index < Result.size(); Index += 4) Result[Index] = 0;
    SelectObject(Memory, Old);
  }
  if (Bitmap) DeleteObject(Bitmap);
  DeleteDC(Memory);
  ReleaseDC(nullptr, Screen);
  return Result;
}

}  // namespace

std::string AccessibleName(const TControl& Control) {
  return AccessibleText(Control, &IAccessible::get_accName);
}

std::string AccessibleDescription(const TControl& Control) {
  return AccessibleText(Control, &IAccessible::get_accDescription);
}

TControl* AccessibleLabel(const TControl& Control) {
  // The label a screen reader reads for an edit: the static text right above it in the
  // z-order. Other controls are named by their own text.
  if (Control.Kind() != UToolkit::TControlKind::Edit &&
      Control.Kind() != UToolkit::TControlKind::Memo)
    return nullptr;
  // GW_HWNDPREV is the sibling directly above in the z-order. It counts only when it is a toolkit
  // Label.
  HWND Above = GetWindow(HandleOf(Control), GW_HWNDPREV);
  TControl* Label = ControlOf(Above);
  return Label && Label->Kind() == UToolkit::TControlKind::Label ? Label : nullptr;
}

bool CaptionShownWhole(const TControl& Label) {
  HWND Window = HandleOf(Label);
  const std::wstring Caption = UToolkit::NativeWin32::Wide(Label.Caption());
  RECT Area;
  GetClientRect(Window, &Area);
  POINT Origin{0, 0};
  ClientToScreen(Window, &Origin);
  // Compares the label as shown with the caption drawn on one line, unclipped, in the label's font
  // over the button face colour. Any cut or wrap changes pixels, so the two differ. A zero-sized
  // label gives an empty capture and returns false.
  const std::vector<BYTE> Shown = Capture(Area.right, Area.bottom, Origin, nullptr);
  const std::vector<BYTE> Whole =
      Capture(Area.right, Area.bottom, Origin, [&](HDC Dc, const RECT& Canvas) {
        FillRect(Dc, &Canvas, GetSysColorBrush(COLOR_BTNFACE));
        // WM_GETFONT gives the font the window was given, so both pictures use the same glyphs.
        SelectObject(Dc, reinterpret_cast<HGDIOBJ>(SendMessageW(Window, WM_GETFONT, 0, 0)));
        SetTextColor(Dc, GetSysColor(COLOR_WINDOWTEXT));
        SetBkMode(Dc, TRANSPARENT);
        RECT Line = Canvas;
        DrawTextW(Dc, Caption.c_str(), int(Caption.size()), &Line,
                  DT_LEFT | DT_TOP | DT_SINGLELINE | DT_NOPREFIX);
      });
  return !Shown.empty() && Shown == Whole;
}

void Repaint(TForm& Form) {
  // RDW_UPDATENOW paints the form, its frame and all children before returning. Pump then handles
  // anything the painting posted.
  RedrawWindow(HandleOf(Form), nullptr, nullptr,
               RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN | RDW_UPDATENOW);
  Pump();
}

UToolkit::TRect WindowRect(const TForm& Form) {
  RECT Area;
  GetWindowRect(HandleOf(Form), &Area);
  return RectOf(Area);
}

UToolkit::TRect DesktopRect() {
  // The virtual screen spans all monitors, and its origin can be negative. ScreenRect below is the
  // primary monitor only, always at 0,0.
  return {GetSystemMetrics(SM_XVIRTUALSCREEN), GetSystemMetrics(SM_YVIRTUALSCREEN),
          GetSystemMetrics(SM_CXVIRTUALSCREEN), GetSystemMetrics(SM_CYVIRTUALSCREEN)};
}

UToolkit::TRect ScreenRect() {
  return {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
}

std::optional<TMessageBoxView> OpenMessageBox() {
  HWND Box = OpenBox();
  if (!Box) return std::nullopt;
  wchar_t Caption[256] = {};
  // Caption text beyond 255 characters is cut.
  GetWindowTextW(Box, Caption, 256);
  RECT Area;
  GetWindowRect(Box, &Area);
  // The caption in the title bar's font, beside the close button, inside the frame.
  NONCLIENTMETRICSW Metrics{};
  Metrics.cbSize = sizeof Metrics;
  SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof Metrics, &Metrics, 0);
  HFONT Font = CreateFontIndirectW(&Metrics.lfCaptionFont);
  HDC Dc = GetDC(Box);
  HGDIOBJ Old = SelectObject(Dc, Font);
  SIZE Size{};
  GetTextExtentPoint32W(Dc, Caption, lstrlenW(Caption), &Size);
  SelectObject(Dc, Old);
  ReleaseDC(Box, Dc);
  DeleteObject(Font);
  // Needed is the caption's width in the title font, plus one caption button, both fixed frames,
  // and 8. For example, text 120, button 36 and frames 3 each give 170.
  const int Needed =
      Size.cx + GetSystemMetrics(SM_CXSIZE) + 2 * GetSystemMetrics(SM_CXFIXEDFRAME) + 8;
  return TMessageBoxView{UToolkit::NativeWin32::Narrow(Caption), RectOf(Area), Needed};
}

void DismissMessageBox() {
  // Posted rather than sent, so the box's own modal loop handles it and closes as if OK was
  // pressed.
  if (HWND Box = OpenBox()) PostMessageW(Box, WM_COMMAND, IDOK, 0);
}

namespace {

// A PNG of 24-bit rows, compressed with stored deflate blocks: no library needed.
std::uint32_t Crc(const std::vector<unsigned char>& Bytes, std::size_t From) {
  // Bitwise CRC-32 as PNG uses it, taken from From to the end. Chunk passes the offset of the
  // type, so the length field is left out.
  std::uint32_t Value = 0xFFFFFFFFu;
  for (std::size_t Index = From; Index < Bytes.size(); ++Index) {
    Value ^= Bytes[Index];
    for (int Bit = 0; Bit < 8; ++Bit) Value = (Value >> 1) ^ (0xEDB88320u & (0u - (Value & 1)));
  }
  return ~Value;
}

void Put32(std::vector<unsigned char>& Out, std::uint32_t Value) {
  // Writes four bytes, big-endian, as PNG requires.
  for (int Shift = 24; Shift >= 0; Shift -= 8) Out.push_back((Value >> Shift) & 0xFF);
}

void Chunk(std::vector<unsigned char>& Out, const char* Type,
           const std::vector<unsigned char>& Data) {
  Put32(Out, std::uint32_t(Data.size()));
  const std::size_t Start = Out.size();
  Out.insert(Out.end(), Type, Type + 4);
  Out.insert(Out.end(), Data.begin(), Data.end());
  Put32(Out, Crc(Out, Start));
}

bool WritePng(const std::string& Path, int Width, int Height, const std::vector<BYTE>& Bgr) {
  std::vector<unsigned char> Raw;
  for (int Y = 0; Y < Height; ++Y) {
    // Each row starts with filter byte 0 (none), followed by the pixel as R, G, B taken from the
    // B, G, R order. For example, a 2×1 image gives 7 raw bytes.
    Raw.push_back(0);
    for (int X = 0; X < Width; ++X) {
      const BYTE* Pixel = &Bgr[(std::size_t(Y) * Width + X) * 4];
      Raw.insert(Raw.end(), {Pixel[2], Pixel[1], Pixel[0]});
    }
  }
  // This is a zlib stream. It starts with a two-byte header, followed by stored blocks, and ends
  // with the Adler-32 of the raw bytes.
  std::vector<unsigned char> Deflate = {0x78, 0x01};
  std::uint32_t A = 1, B = 0;
  for (unsigned char Byte : Raw) {
    A = (A + Byte) % 65521;
    B = (B + A) % 65521;
  }
  for (std::size_t Offset = 0; Offset < Raw.size(); Offset += 65535) {
    const std::size_t Length = std::min<std::size_t>(65535, Raw.size() - Offset);
    // The header byte sets the final bit on the last block, and type 00 means stored. LEN and NLEN
    // follow, little-endian. For example, 70000 raw bytes give a 65535-byte block and then a final
    // 4465-byte block.
    Deflate.push_back(Offset + Length == Raw.size() ? 1 : 0);
    Deflate.insert(Deflate.end(), {BYTE(Length & 0xFF), BYTE(Length >> 8), BYTE(~Length & 0xFF),
                                   BYTE((~Length >> 8) & 0xFF)});
    Deflate.insert(Deflate.end(), Raw.begin() + Offset, Raw.begin() + Offset + Length);
  }
  Put32(Deflate, (B << 16) | A);
  std::vector<unsigned char> Png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<unsigned char> Header;
  Put32(Header, std::uint32_t(Width));
  Put32(Header, std::uint32_t(Height));
  // Bit depth 8, colour type 2 (RGB), standard compression and filter, no interlace.
  Header.insert(Header.end(), {8, 2, 0, 0, 0});
  Chunk(Png, "IHDR", Header);
  Chunk(Png, "IDAT", Deflate);
  Chunk(Png, "IEND", {});
  FILE* File = _wfopen(UToolkit::NativeWin32::Wide(Path).c_str(), L"wb");
  if (!File) return false;
  const bool Written = std::fwrite(Png.data(), 1, Png.size(), File) == Png.size();
  // True only if every byte was written and the file then closed without error.
  return std::fclose(File) == 0 && Written;
}

}  // namespace

bool SaveWindowPicture(const TForm& Form, const std::string& Path) {
  RECT Area;
  // Copies the screen under the window rectangle, frame included. Anything covering the window at
  // that moment is captured too.
  if (!GetWindowRect(HandleOf(Form), &Area)) return false;
  const int Width = Area.right - Area.left, Height = Area.bottom - Area.top;
  const std::vector<BYTE> Pixels = Capture(Width, Height, {Area.left, Area.top}, nullptr);
  return !Pixels.empty() && WritePng(Path, Width, Height, Pixels);
}

}  // namespace UWindowDriver
