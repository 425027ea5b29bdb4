// The system's dialogs: message boxes and the file dialogs (user32, comdlg32).
#include <algorithm>

#include "UNativeWin32.h"
// After windows.h.
#include <commdlg.h>

#include "UNative.h"

namespace UToolkit::Native {

using NativeWin32::HandleOf;
using NativeWin32::Narrow;
using NativeWin32::Wide;

void MessageBox(TMessageKind Kind, const std::string& Caption, const std::string& Text) {
  // Owned by the active window, which takes no input while the box is open.
  MessageBoxW(GetActiveWindow(), Wide(Text).c_str(), Wide(Caption).c_str(),
              MB_OK | (Kind == TMessageKind::Error ? MB_ICONERROR : 0) | MB_SETFOREGROUND);
}

std::optional<std::string> FileDialog(const TFileDialogRequest& Request) {
  // A long path fits: the dialog's buffer holds the longest path the system accepts.
  std::wstring Buffer(32768, L'\0');
  const std::wstring Initial = Wide(Request.FileName);
  std::copy_n(Initial.begin(), std::min(Initial.size(), Buffer.size() - 1), Buffer.begin());
  // A filter with no separator is its own description and pattern.
  std::wstring Filter;
  if (!Request.Filter.empty()) {
    const std::wstring Pattern = Wide(Request.Filter);
    Filter = Pattern + L'\0' + Pattern + L'\0' + L'\0';
  }
  OPENFILENAMEW Dialog{};
  Dialog.lStructSize = sizeof Dialog;
  Dialog.hwndOwner = Request.Parent ? HandleOf(*Request.Parent) : GetActiveWindow();
  Dialog.lpstrFilter = Filter.empty() ? nullptr : Filter.c_str();
  Dialog.lpstrFile = Buffer.data();
  Dialog.nMaxFile = DWORD(Buffer.size());
  Dialog.Flags = OFN_EXPLORER | OFN_HIDEREADONLY | OFN_ENABLESIZING | OFN_DONTADDTORECENT;
  const BOOL Confirmed =
      Request.Kind == TFileDialogKind::Save ? GetSaveFileNameW(&Dialog) : GetOpenFileNameW(&Dialog);
  if (!Confirmed) return std::nullopt;
  Buffer.resize(wcsnlen(Buffer.c_str(), Buffer.size()));
  if (Buffer.empty()) return std::nullopt;
  return Narrow(Buffer);
}

}  // namespace UToolkit::Native
