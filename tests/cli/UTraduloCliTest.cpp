// tradulo-cli end to end: exit status, what it says on stderr, what it leaves on disk.
#include "UPacketBuilder.h"
#include "URunProcess.h"
#include "USystemErrors.h"
#include "USystemText.h"
#include "UTestSupport.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <locale.h>
#endif

using namespace UTestSupport;
using ::testing::HasSubstr;
using USystemText::PathText;

namespace {

std::filesystem::path Example() {
  return std::filesystem::path(TRADULO_EXAMPLES_DIR) / "unidades.xml";
}

}  // namespace

TEST(TraduloCli, ConvertsTheExamplePacketSilently) {
  TScratchDir Dir;
  const TProcessResult Result = RunCli({Example(), Dir / "saida.txt"});
  ASSERT_EQ(Result.ExitCode, 0) << Result.Err;
  EXPECT_EQ(Result.Out, "");
  EXPECT_EQ(Result.Err, "");
  const std::string Bytes = ReadBytes(Dir / "saida.txt");
  ASSERT_EQ(Bytes.size(), 5u * 173u);
  // UTF-8 in the packet, Windows-1252 in the file; the tab and blanks at the ends trimmed.
  EXPECT_EQ(Bytes.substr(31, 24),
            "Centro de Sa\xfa"
            "de S\xe3o Jo\xe3o");
  EXPECT_EQ(Bytes.substr(173 + 31, 29), std::string("Policl\xednica Padre Eust\xe1quio") + "  ");
  EXPECT_EQ(Bytes.substr(2 * 173 + 153, 11), "12345678909");
  EXPECT_EQ(Bytes.substr(171, 2), "\r\n");
}

TEST(TraduloCli, FailuresSayTheMessageThenTheCause) {
  TScratchDir Dir;
  WriteBytes(Dir / "texto.xml", "isto n\xe3o \xe9 um pacote");
  WriteBytes(Dir / "sem-cpf.xml",
             "<DATAPACKET Version=\"2.0\"><METADATA><FIELDS>"
             "<FIELD attrname=\"CO_UNIDADE\" fieldtype=\"string\" WIDTH=\"31\"/>"
             "</FIELDS></METADATA><ROWDATA><ROW CO_UNIDADE=\"1\"/></ROWDATA></DATAPACKET>");
  struct TCase {
    std::filesystem::path Input, Output;
    std::string Message, CauseHas;
  };
  const TCase Cases[] = {
      {(Dir / "texto.xml"), (Dir / "a.txt"), "Problemas na Base ", "texto.xml"},
      {(Dir / "nada.xml"), (Dir / "b.txt"), "Problemas na Base ", "nada.xml"},
      {"", (Dir / "c.txt"), "Problemas na Base ", ""},
      {(Dir / "sem-cpf.xml"), (Dir / "d.txt"),
       "S\xc3\xb3 \xc3\xa9 poss\xc3\xadvel converter XML Gerado pelo QUILAR", "NO_FANTASIA"},
      {(Dir / "sem-cpf.xml"), (Dir / "sem-cpf.xml"),
       "O arquivo de sa\xc3\xad"
       "da n\xc3\xa3o pode ser o mesmo arquivo de entrada.",
       "mesmo"},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(PathText(Case.Input) + " -> " + PathText(Case.Output));
    const TProcessResult Result = RunCli({Case.Input, Case.Output});
    EXPECT_EQ(Result.ExitCode, 1);
    EXPECT_EQ(FirstLine(Result.Err), Case.Message);
    EXPECT_THAT(Result.Err, HasSubstr("\nCausa: "));
    EXPECT_THAT(Result.Err, HasSubstr(Case.CauseHas));
  }
  // What each failure leaves: an empty output after a load failure, the first column of the
  // failing record after a missing field, the input untouched when it was named as output.
  EXPECT_EQ(ReadBytes(Dir / "a.txt"), "");
  EXPECT_TRUE(std::filesystem::exists(Dir / "c.txt"));
  EXPECT_EQ(ReadBytes(Dir / "d.txt"), "1" + std::string(30, ' '));
  EXPECT_THAT(ReadBytes(Dir / "sem-cpf.xml"), HasSubstr("CO_UNIDADE=\"1\""));
}

TEST(TraduloCli, OutputThatCannotBeOpenedNamesTheSystemsReason) {
  TScratchDir Dir;
  const std::filesystem::path Output = Dir / "falta" / "saida.txt";
  const TProcessResult Result = RunCli({Example(), Output});
  EXPECT_EQ(Result.ExitCode, 1);
  EXPECT_EQ(Result.Err, ReportText("n\xc3\xa3o foi poss\xc3\xadvel criar \"" + PathText(Output) +
                                   "\": " + USystemText::SystemReason(PathNotFoundError)) +
                            "\n");
}

// The system's reason in the user's language: Brazilian Portuguese here, where the system
// has that language.
TEST(TraduloCli, SystemReasonInTheUsersLanguage) {
  TProcessOptions Options;
#ifdef _WIN32
  // Windows speaks the user's language, which a process cannot choose for its children; Wine
  // takes it from LANG when a program starts (CTest runs this test once with LANG set).
  if (::GetUserDefaultUILanguage() != MAKELANGID(LANG_PORTUGUESE, SUBLANG_PORTUGUESE_BRAZILIAN))
    GTEST_SKIP() << "the user's language is not Brazilian Portuguese";
  const char* Reason = "Caminho n\xc3\xa3o encontrado.";  // ERROR_PATH_NOT_FOUND
#else
  const locale_t Portuguese = ::newlocale(LC_MESSAGES_MASK, "pt_BR.UTF-8", locale_t(0));
  if (Portuguese == locale_t(0)) GTEST_SKIP() << "the locale pt_BR.UTF-8 is not installed";
  ::freelocale(Portuguese);
  Options.Environment = {"LC_ALL=pt_BR.UTF-8", "LANGUAGE="};
  const char* Reason = "Arquivo ou diret\xc3\xb3rio inexistente.";  // glibc's ENOENT
#endif
  TScratchDir Dir;
  const TProcessResult Result = RunCli({Example(), Dir / "falta" / "saida.txt"}, Options);
  EXPECT_EQ(Result.ExitCode, 1);
  EXPECT_NE(Result.Err.find(std::string("saida.txt\": ") + Reason + "\n"), std::string::npos)
      << Result.Err;
}

// Names with characters outside the Windows ANSI code page (Greek; and \u20ac \u2019 \u201c \u201d,
// which lie in 0x80-0x9F there) reach the files they name, and messages show them in UTF-8.
TEST(TraduloCli, FileNamesOutsideTheAnsiCodePage) {
  TScratchDir Dir;
  const std::filesystem::path Input =
      Dir / std::filesystem::path(
                u8"entrada \u03a9\u03bc\u03ad\u03b3\u03b1 \u20ac\u2019\u201c\u201d.xml");
  const std::filesystem::path Output =
      Dir / std::filesystem::path(
                u8"sa\u00edda \u03a9\u03bc\u03ad\u03b3\u03b1 \u20ac\u2019\u201c\u201d.txt");
  WriteBytes(Input, Packet(2));
  TProcessResult Result = RunCli({Input, Output});
  EXPECT_EQ(Result.ExitCode, 0) << Result.Err;
  EXPECT_EQ(ReadBytes(Output), Lines(2));
  // The two files and nothing else: no other name was made.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Dir.Path),
                          std::filesystem::directory_iterator()),
            2);

  const std::filesystem::path Missing =
      Dir / std::filesystem::path(u8"falta \u03a9\u20ac\u201d.xml");
  Result = RunCli({Missing, Output});
  EXPECT_EQ(Result.ExitCode, 1);
  EXPECT_THAT(Result.Err, HasSubstr(PathText(Missing)));
}

TEST(TraduloCli, UsageHelpAndVersion) {
  struct TCase {
    const char* Name;
    std::vector<TArgument> Args;
    int ExitCode;
    std::string OutHas, ErrHas;
  };
  const TCase Cases[] = {
      {"no arguments", {}, 2, "", "Uso: tradulo-cli ENTRADA SAIDA"},
      {"one argument", {"a.xml"}, 2, "", "faltam argumentos"},
      {"three arguments", {"a.xml", "b.txt", "c.txt"}, 2, "", "argumentos demais"},
      {"an unknown option", {"--frobnicate", "a", "b"}, 2, "", "--frobnicate"},
      {"help",
       {"--help"},
       0,
       "C\xc3\xb3"
       "digos de sa\xc3\xad"
       "da",
       ""},
      {"version", {"--version"}, 0, "tradulo-cli ", ""},
#ifdef _WIN32
      // Windows' own way of asking: no file name can be "/?" there.
      {"help asked as on Windows",
       {"/?"},
       0,
       "C\xc3\xb3"
       "digos de sa\xc3\xad"
       "da",
       ""},
#endif
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    const TProcessResult Result = RunCli(Case.Args);
    EXPECT_EQ(Result.ExitCode, Case.ExitCode) << Result.Err;
    EXPECT_THAT(Result.Out, HasSubstr(Case.OutHas));
    EXPECT_THAT(Result.Err, HasSubstr(Case.ErrHas));
    // The program's own text ends its lines with LF alone, on every system.
    EXPECT_THAT(Result.Out + Result.Err, ::testing::Not(HasSubstr("\r")));
  }
}

TEST(TraduloCli, RealPackets) {
  TRADULO_REQUIRE_REAL_PACKETS();
  TScratchDir Dir;
  // None of them carries the twelve fields: the first record fails, an empty one converts.
  struct TCase {
    const char* File;
    int ExitCode;
    std::string Message;
  };
  const TCase Cases[] = {
      {"xmlmapper-tablecountry-skeleton.xml", 0, ""},
      {"jvdbgrid-country.cds", 1, "Problemas na Base "},
      {"demos-country.xml", 1,
       "S\xc3\xb3 \xc3\xa9 poss\xc3\xadvel converter XML Gerado pelo QUILAR"},
      {"bart-dados-cp1252.xml", 1,
       "S\xc3\xb3 \xc3\xa9 poss\xc3\xadvel converter XML Gerado pelo QUILAR"},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.File);
    const TProcessResult Result = RunCli({RealPacketsDir() / Case.File, Dir / "saida.txt"});
    EXPECT_EQ(Result.ExitCode, Case.ExitCode) << Result.Err;
    EXPECT_EQ(FirstLine(Result.Err), Case.Message);
    EXPECT_EQ(ReadBytes(Dir / "saida.txt"), "");
  }
}

#ifdef _WIN32

// What a console shows once tradulo-cli, started in it, has ended.
struct TConsoleRun {
  bool Made = false;  // false: no console screen that a test can read (Wine without a display)
  DWORD ExitCode = 255;
  std::wstring Shown;
};

TConsoleRun RunInAConsole(const std::wstring& Arguments) {
  TConsoleRun Run;
  ::FreeConsole();
  if (!::AllocConsole()) return Run;
  const HANDLE Screen =
      ::CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
  CONSOLE_SCREEN_BUFFER_INFO Info;
  if (Screen == INVALID_HANDLE_VALUE || !::GetConsoleScreenBufferInfo(Screen, &Info)) {
    if (Screen != INVALID_HANDLE_VALUE) ::CloseHandle(Screen);
    ::FreeConsole();
    return Run;
  }
  Run.Made = true;
  std::wstring CommandLine = L"tradulo-cli " + Arguments;
  STARTUPINFOW Startup{};
  Startup.cb = sizeof Startup;
  PROCESS_INFORMATION Process{};
  if (::CreateProcessW(CliPath().c_str(), CommandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                       nullptr, &Startup, &Process)) {
    ::WaitForSingleObject(Process.hProcess, 20000);
    ::GetExitCodeProcess(Process.hProcess, &Run.ExitCode);
    ::CloseHandle(Process.hProcess);
    ::CloseHandle(Process.hThread);
  }
  Run.Shown.assign(static_cast<std::size_t>(Info.dwSize.X) * Info.dwSize.Y, L' ');
  DWORD Read = 0;
  ::ReadConsoleOutputCharacterW(Screen, Run.Shown.data(), static_cast<DWORD>(Run.Shown.size()),
                                {0, 0}, &Read);
  Run.Shown.resize(Read);
  ::CloseHandle(Screen);
  ::FreeConsole();
  return Run;
}

std::string Printed(const std::wstring& Shown) {
  return std::filesystem::path(Shown.substr(0, 400)).string();
}

// A console shows what the program writes as the characters it means: the text goes to the
// console in UTF-16, not as UTF-8 bytes that the console's code page would garble.
TEST(TraduloCli, ConsoleShowsTheAccents) {
  const TConsoleRun Run = RunInAConsole(L"--help");
  if (!Run.Made) GTEST_SKIP() << "no console screen that a test can read (Wine without a display)";
  EXPECT_EQ(Run.ExitCode, 0u);
  EXPECT_NE(Run.Shown.find(L"C\u00f3digos de sa\u00edda"), std::wstring::npos)
      << Printed(Run.Shown);
}

// The progress line is drawn and, at the end, wiped with the console's own characters: no
// escape sequence, which not every console takes (Wine's shows ESC [ K as text), and nothing
// of the line left behind.
TEST(TraduloCli, ConsoleProgressLineLeavesNothingBehind) {
  TScratchDir Dir;
  WriteBytes(Dir / "entrada.xml", Packet(2000));
  const TConsoleRun Run = RunInAConsole(L"\"" + (Dir / "entrada.xml").wstring() + L"\" \"" +
                                        (Dir / "saida.txt").wstring() + L"\"");
  if (!Run.Made) GTEST_SKIP() << "no console screen that a test can read (Wine without a display)";
  EXPECT_EQ(Run.ExitCode, 0u);
  EXPECT_EQ(ReadBytes(Dir / "saida.txt"), Lines(2000));
  for (const wchar_t* Left : {L"\x1b", L"[K", L"registros", L"Restante"})
    EXPECT_EQ(Run.Shown.find(Left), std::wstring::npos) << Printed(Run.Shown);
}

// Explorer's properties show the program's version, and Windows reads its manifest: long
// paths, run as the user who starts it.
TEST(TraduloCli, CarriesItsVersionAndItsManifest) {
  const std::wstring Path = CliPath().wstring();
  DWORD Ignored = 0;
  std::vector<char> Version(::GetFileVersionInfoSizeW(Path.c_str(), &Ignored));
  ASSERT_FALSE(Version.empty());
  ASSERT_TRUE(::GetFileVersionInfoW(Path.c_str(), 0, DWORD(Version.size()), Version.data()));
  for (const auto& [Key, Expected] :
       {std::pair<const wchar_t*, std::wstring>{L"OriginalFilename", L"tradulo-cli.exe"},
        {L"ProductName", L"Tradulo"},
        {L"FileVersion", std::filesystem::path(TRADULO_VERSION).wstring()}}) {
    wchar_t* Value = nullptr;
    UINT Length = 0;
    const std::wstring Query = std::wstring(L"\\StringFileInfo\\041604B0\\") + Key;
    ASSERT_TRUE(
        ::VerQueryValueW(Version.data(), Query.c_str(), reinterpret_cast<void**>(&Value), &Length))
        << std::filesystem::path(Key).string();
    EXPECT_EQ(std::wstring(Value), Expected);
  }

  const HMODULE Program = ::LoadLibraryExW(Path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_NE(Program, nullptr);
  const HRSRC Found = ::FindResourceW(Program, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
  ASSERT_NE(Found, nullptr) << "no manifest";
  const std::string Manifest(
      static_cast<const char*>(::LockResource(::LoadResource(Program, Found))),
      ::SizeofResource(Program, Found));
  ::FreeLibrary(Program);
  EXPECT_THAT(Manifest, HasSubstr("<longPathAware"));
  EXPECT_THAT(Manifest, HasSubstr(">true</longPathAware>"));
  EXPECT_THAT(Manifest, HasSubstr("level=\"asInvoker\""));
}

#endif
