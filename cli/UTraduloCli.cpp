// tradulo-cli: the conversion run of the window, from the command line.
//
//   tradulo-cli ENTRADA SAIDA
//
// Exit status 0 when every record was written, 1 on any failure, 2 on wrong usage.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "UConversionRun.h"
#include "UErrorReport.h"
#include "USystemText.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <signal.h>
#include <unistd.h>
#endif

#ifndef TRADULO_VERSION
#define TRADULO_VERSION "0"
#endif

namespace {

constexpr const char* UsageText =
    "Uso: tradulo-cli ENTRADA SAIDA\n"
    "Converte o pacote de dados XML ENTRADA no arquivo texto de colunas fixas SAIDA.\n";

constexpr const char* HelpText =
    "\n"
    "Argumentos:\n"
    "  ENTRADA        o pacote de dados XML a converter\n"
    "  SAIDA          o arquivo texto a gerar; um arquivo existente com esse nome\n"
    "                 \u00e9 esvaziado e reescrito (um link, no arquivo a que leva)\n"
    "\n"
    "Op\u00e7\u00f5es:\n"
    "  -h, --help     mostra esta ajuda e sai\n"
#ifdef _WIN32
    "  /?             o mesmo que --help\n"
#endif
    "  -V, --version  mostra a vers\u00e3o e sai\n"
    "\n"
    "Cada registro vira uma linha de doze colunas alinhadas \u00e0 esquerda e completadas\n"
    "com brancos (171 caracteres quando todos os valores cabem), em Windows-1252,\n"
    "terminada por CR LF.\n"
    "\n"
    "C\u00f3digos de sa\u00edda:\n"
    "  0  todos os registros foram gravados\n"
    "  1  a convers\u00e3o falhou (a mensagem e a causa v\u00e3o para a sa\u00edda de erros)\n"
    "  2  uso incorreto\n";

// The program's own text (UTF-8), as it stands, on stdout or stderr. A Windows console is
// written in UTF-16 so that it shows the accents; a file or a pipe gets the UTF-8 bytes, with
// LF line ends on every system.
#ifdef _WIN32

HANDLE ConsoleOf(std::FILE* Stream) {
  const HANDLE Handle = reinterpret_cast<HANDLE>(::_get_osfhandle(::_fileno(Stream)));
  DWORD Mode;
  return Handle != INVALID_HANDLE_VALUE && ::GetConsoleMode(Handle, &Mode) ? Handle : nullptr;
}

void Put(std::FILE* Stream, std::string_view Text) {
  if (Text.empty()) return;
  if (const HANDLE Console = ConsoleOf(Stream)) {
    const int Size =
        ::MultiByteToWideChar(CP_UTF8, 0, Text.data(), static_cast<int>(Text.size()), nullptr, 0);
    std::wstring Wide(static_cast<std::size_t>(Size), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, Text.data(), static_cast<int>(Text.size()), Wide.data(),
                          Size);
    DWORD Written;
    std::fflush(Stream);
    ::WriteConsoleW(Console, Wide.data(), static_cast<DWORD>(Wide.size()), &Written, nullptr);
    return;
  }
  std::fwrite(Text.data(), 1, Text.size(), Stream);
}

bool IsTerminal(std::FILE* Stream) { return ConsoleOf(Stream) != nullptr; }

// A Windows console is drawn without escape sequences: not every console takes them (Wine's
// shows ESC [ K as text even once the mode is set), and blanks over the rest of the line
// draw the same everywhere.
bool EnableEscapes(std::FILE*) { return false; }

std::string Utf8(const wchar_t* Text) {
  const int Size = ::WideCharToMultiByte(CP_UTF8, 0, Text, -1, nullptr, 0, nullptr, nullptr);
  if (Size <= 1) return {};
  std::string Result(static_cast<std::size_t>(Size - 1), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, Text, -1, Result.data(), Size, nullptr, nullptr);
  return Result;
}

#else

void Put(std::FILE* Stream, std::string_view Text) {
  std::fwrite(Text.data(), 1, Text.size(), Stream);
}

bool IsTerminal(std::FILE* Stream) { return ::isatty(::fileno(Stream)) != 0; }

bool EnableEscapes(std::FILE*) { return true; }

#endif

// The host of a run on the command line: messages and their causes go to stderr, and a
// progress line is drawn there while it is a terminal.
class TCliHost final : public UConversionRun::TConversionHost {
 public:
  TCliHost(std::filesystem::path Input, std::filesystem::path Output)
      : Input(std::move(Input)),
        Output(std::move(Output)),
        Terminal(IsTerminal(stderr)),
        Escapes(Terminal && EnableEscapes(stderr)) {}

  std::filesystem::path OutputPath() override { return Output; }
  std::filesystem::path InputPath() override { return Input; }
  UAlgumasFuncoes::TProgressBar& ProgressBar() override { return Bar; }
  void ProgressChanged() override {}
  void SetStatusText(const std::string& Text) override {
    if (Terminal && RedrawDue()) DrawProgress(Text);
  }
  void SetBusy(bool Busy) override {
    if (!Busy) EndProgressLine();
  }
  void ProcessMessages() override {}
  void ShowMessage(const std::string& Text) override {
    EndProgressLine();
    Put(stderr, Text + "\n");
  }
  void ReportCause(const std::string& Cause) override {
    Put(stderr, "Causa: " + UErrorReport::PrintableText(Cause) + "\n");
  }

 private:
  bool RedrawDue() {
    const auto Now = std::chrono::steady_clock::now();
    if (Drawn && Now - LastDraw < std::chrono::milliseconds(250)) return false;
    LastDraw = Now;
    return true;
  }
  void DrawProgress(const std::string& Text) {
    const std::string Line =
        std::to_string(Bar.Position) + "/" + std::to_string(Bar.Max) + " registros  " + Text;
    // Over the line drawn before: cleared first with ESC [ K, or overwritten and the rest of
    // it covered with blanks.
    if (Escapes)
      Put(stderr, "\r\033[K" + Line);
    else
      Put(stderr,
          "\r" + Line +
              std::string(Drawn && DrawnWidth > Line.size() ? DrawnWidth - Line.size() : 0, ' '));
    std::fflush(stderr);
    DrawnWidth = Line.size();
    Drawn = true;
  }
  void EndProgressLine() {
    if (!Drawn) return;
    // Back to the start of a blank line.
    Put(stderr, Escapes ? std::string("\r\033[K") : "\r" + std::string(DrawnWidth, ' ') + "\r");
    std::fflush(stderr);
    Drawn = false;
  }

  std::filesystem::path Input;
  std::filesystem::path Output;
  bool Terminal;
  bool Escapes;
  bool Drawn = false;
  std::size_t DrawnWidth = 0;
  std::chrono::steady_clock::time_point LastDraw;
  UAlgumasFuncoes::TProgressBar Bar;
};

// "/?", Windows' own way of asking for help; no file on Windows can have that name.
bool IsWindowsHelp(std::string_view Arg) {
#ifdef _WIN32
  return Arg == "/?";
#else
  (void)Arg;
  return false;
#endif
}

int UsageError(const std::string& Problem) {
  Put(stderr, "tradulo-cli: " + Problem + "\n" + UsageText);
  return 2;
}

// One argument: its text (UTF-8) for options and messages, and the path it names.
struct TArgument {
  std::string Text;
  std::filesystem::path Path;
};

int Run(const std::vector<TArgument>& Args) {
  const TArgument* Paths[2] = {};
  int PathCount = 0;
  bool OptionsEnded = false;
  for (const TArgument& Argument : Args) {
    const std::string_view Arg = Argument.Text;
    if (!OptionsEnded && ((Arg.size() > 1 && Arg[0] == '-') || IsWindowsHelp(Arg))) {
      if (Arg == "-h" || Arg == "--help" || IsWindowsHelp(Arg)) {
        Put(stdout, std::string(UsageText) + HelpText);
        return 0;
      }
      if (Arg == "-V" || Arg == "--version") {
        Put(stdout, std::string("tradulo-cli ") + TRADULO_VERSION + "\n");
        return 0;
      }
      if (Arg == "--") {
        OptionsEnded = true;
        continue;
      }
      return UsageError("op\u00e7\u00e3o desconhecida: " + std::string(Arg));
    }
    if (PathCount == 2) return UsageError("argumentos demais");
    Paths[PathCount++] = &Argument;
  }
  if (PathCount < 2) return UsageError("faltam argumentos");

  TCliHost Host{Paths[0]->Path, Paths[1]->Path};
  UClientDataSet::TClientDataSet DataSet;
  UTextFile::TTextFile Output;
  try {
    const UConversionRun::TRunResult Result = UConversionRun::RunConversion(Host, DataSet, Output);
    return Result.Outcome == UConversionRun::TRunOutcome::Converted ? 0 : 1;
  } catch (const std::exception& Error) {
    Put(stderr, UErrorReport::ErrorReportText(Error.what()) + "\n");
    return 1;
  }
}

}  // namespace

#ifdef _WIN32

// The arguments as Windows holds them (UTF-16), so that any name Windows allows reaches the
// file calls unchanged; the program's text goes out in binary mode (LF, as on Linux).
int wmain(int ArgCount, wchar_t** Args) {
  ::_setmode(::_fileno(stdout), _O_BINARY);
  ::_setmode(::_fileno(stderr), _O_BINARY);
  std::vector<TArgument> Arguments;
  for (int Index = 1; Index < ArgCount; ++Index)
    Arguments.push_back({Utf8(Args[Index]), std::filesystem::path(Args[Index])});
  return Run(Arguments);
}

#else

int main(int ArgCount, char** Args) {
  // A closed pipe or the file-size limit fails the write that meets it (EPIPE, EFBIG), and
  // the run reports it, instead of the signal ending the program without a word.
  ::signal(SIGPIPE, SIG_IGN);
  ::signal(SIGXFSZ, SIG_IGN);
  std::vector<TArgument> Arguments;
  for (int Index = 1; Index < ArgCount; ++Index)
    Arguments.push_back({Args[Index], std::filesystem::path(Args[Index])});
  return Run(Arguments);
}

#endif
