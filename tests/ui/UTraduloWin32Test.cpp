// The program itself on Windows, started as Explorer's "Open with" starts it: the file named
// on its wide command line fills Edit1, and nothing runs.
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <thread>

#include "URunProcess.h"
#include "UTestSupport.h"

namespace {

// Reads a window's text with WM_GETTEXT under a five-second timeout, so a hung program cannot
// block the test; Length stays 0 when the call fails, which yields an empty string.
std::wstring TextOf(HWND Window) {
  wchar_t Text[1024] = {};
  DWORD_PTR Length = 0;
  SendMessageTimeoutW(Window, WM_GETTEXT, 1024, reinterpret_cast<LPARAM>(Text), SMTO_BLOCK, 5000,
                      &Length);
  return std::wstring(Text, Length);
}

std::wstring ClassOf(HWND Window) {
  wchar_t Class[64] = {};
  GetClassNameW(Window, Class, 64);
  return Class;
}

// The program's visible main window, once another process shows it.
HWND ProgramWindow() {
  // Found reaches the callback through the LPARAM. Windows of this test process, hidden windows
  // and windows of other classes are skipped, and returning FALSE stops the enumeration at the
  // first match.
  HWND Found = nullptr;
  EnumWindows(
      [](HWND Window, LPARAM Found) -> BOOL {
        DWORD Process = 0;
        GetWindowThreadProcessId(Window, &Process);
        if (Process == GetCurrentProcessId() || !IsWindowVisible(Window) ||
            ClassOf(Window) != L"TraduloForm")
          return TRUE;
        *reinterpret_cast<HWND*>(Found) = Window;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&Found));
  return Found;
}

// EnumChildWindows visits every descendant, not only direct children, so edits that sit inside
// panels are found too.
std::vector<HWND> Descendants(HWND Window) {
  std::vector<HWND> Found;
  EnumChildWindows(
      Window,
      [](HWND Child, LPARAM Found) -> BOOL {
        reinterpret_cast<std::vector<HWND>*>(Found)->push_back(Child);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&Found));
  return Found;
}

TEST(TTraduloProgramTest, TheFileNamedOnTheWideCommandLineFillsEdit1AndNothingRuns) {
  UTestSupport::TScratchDir Scratch;
  // Relative to the folder it starts in, with a letter the ANSI code page lacks.
  const std::string Name = "entrada a\u00e7\u00e3o \u03a9.xml";
  UTestSupport::TProcessOptions Options;
  Options.WorkDir = Scratch.Path;
  Options.Timeout = std::chrono::seconds(60);
  UTestSupport::TProcess Program({std::filesystem::path(TRADULO_PROGRAM), Name}, Options);

  HWND Window = nullptr;
  // Polls every 50 ms for up to 400 rounds, about 20 seconds, while the program starts and shows
  // its window.
  for (int Round = 0; Round < 400 && !Window; ++Round) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    Window = ProgramWindow();
  }
  ASSERT_NE(Window, nullptr) << "the program showed no window";
  std::wstring Edit1;
  bool StatusAsStarted = false;
  // Edit1 is told apart as the single-line read-only edit. The starting status is recognised by
  // its caption alone.
  for (HWND Child : Descendants(Window)) {
    const LONG Style = GetWindowLongW(Child, GWL_STYLE);
    if (ClassOf(Child) == L"Edit" && (Style & ES_READONLY) && !(Style & ES_MULTILINE))
      Edit1 = TextOf(Child);
    if (TextOf(Child) == L"Evolu\u00e7\u00e3o do Processo") StatusAsStarted = true;
  }
  // A normal close through WM_CLOSE is what the exit code of 0 checks.
  PostMessageW(Window, WM_CLOSE, 0, 0);
  const UTestSupport::TProcessResult Result = Program.Wait();

  // The relative name is expected back resolved against the working folder; u8path keeps the
  // letter outside the ANSI code page intact in the wide comparison.
  EXPECT_EQ(Edit1, (Scratch.Path / std::filesystem::u8path(Name)).wstring());
  EXPECT_TRUE(StatusAsStarted);
  EXPECT_EQ(Result.ExitCode, 0);
  // An empty folder shows that nothing was converted or written.
  EXPECT_TRUE(std::filesystem::is_empty(Scratch.Path));
}

}  // namespace
