/*
 * Runs a program as a child process with standard input read from the null device and standard
 * output and error written to files in a scratch folder that the TProcess owns. It then waits for
 * the child under a deadline and gathers its exit code and both streams. The constructor starts
 * the child and Wait reaps it. Wait disarms itself, so the destructor's own call does nothing
 * after an explicit one but still reaps a child nobody waited for. On POSIX, when CloseStdoutAfter
 * is set, standard output goes to a pipe instead. RunCli and StartCli put this build's tradulo-cli
 * before the given arguments.
 */
#include "URunProcess.h"

#include <thread>

#include "USystemText.h"
#include "UTestSupport.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace UTestSupport {

// A path argument becomes text through USystemText::PathText.
TArgument::TArgument(const std::filesystem::path& Path) : Text(USystemText::PathText(Path)) {}

#ifdef _WIN32

namespace {

// Converts in two passes: the first call only measures the wide length, and the second fills a
// string of exactly that length.
std::wstring Wide(const std::string& Utf8) {
  if (Utf8.empty()) return {};
  const int Size =
      ::MultiByteToWideChar(CP_UTF8, 0, Utf8.data(), static_cast<int>(Utf8.size()), nullptr, 0);
  std::wstring Text(static_cast<std::size_t>(Size), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, Utf8.data(), static_cast<int>(Utf8.size()), Text.data(), Size);
  return Text;
}

// The command line the C runtime splits back into the same arguments.
std::wstring Quoted(const std::wstring& Arg) {
  // A nonempty argument with no blank, tab or quote goes as it is; any other is quoted so that the
  // runtime splits it back unchanged, and an empty one becomes a pair of quotes.
  if (!Arg.empty() && Arg.find_first_of(L" \t\"") == std::wstring::npos) return Arg;
  std::wstring Text = L"\"";
  std::size_t Backslashes = 0;
  for (const wchar_t C : Arg) {
    if (C == L'\\') {
      ++Backslashes;
      continue;
    }
    // Backslashes matter only before a quote: each pending one is doubled and one more escapes the
    // quote. So a\"b becomes a\\\"b inside the quotes, while a\b keeps its single backslash.
    Text.append(C == L'"' ? Backslashes * 2 + 1 : Backslashes, L'\\');
    Backslashes = 0;
    Text.push_back(C);
  }
  // A trailing run is doubled so that the closing quote is not escaped.
  Text.append(Backslashes * 2, L'\\');
  return Text + L"\"";
}

}  // namespace

struct TProcess::TState {
  TScratchDir Streams;
  TProcessOptions Options;
  PROCESS_INFORMATION Process{};
  bool Started = false;
};

TProcess::TProcess(const std::vector<TArgument>& Argv, const TProcessOptions& Options)
    : State(std::make_unique<TState>()) {
  State->Options = Options;
  // With no program nothing is started, and Wait gives back the default result.
  if (Argv.empty()) return;
  std::wstring CommandLine;
  for (const TArgument& Arg : Argv)
    CommandLine += (CommandLine.empty() ? L"" : L" ") + Quoted(Wide(Arg.Text));
  // The three handles are inheritable so the child, started with inheritance on, receives them as
  // its standard streams; the parent closes its copies whether or not the start succeeded.
  SECURITY_ATTRIBUTES Inherit{sizeof Inherit, nullptr, TRUE};
  const HANDLE In = ::CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  &Inherit, OPEN_EXISTING, 0, nullptr);
  const HANDLE Out = ::CreateFileW((State->Streams / "stdout").c_str(), GENERIC_WRITE,
                                   FILE_SHARE_READ, &Inherit, CREATE_ALWAYS, 0, nullptr);
  const HANDLE Err = ::CreateFileW((State->Streams / "stderr").c_str(), GENERIC_WRITE,
                                   FILE_SHARE_READ, &Inherit, CREATE_ALWAYS, 0, nullptr);
  STARTUPINFOW Startup{};
  Startup.cb = sizeof Startup;
  Startup.dwFlags = STARTF_USESTDHANDLES;
  Startup.hStdInput = In;
  Startup.hStdOutput = Out;
  Startup.hStdError = Err;
  const std::wstring Program = Wide(Argv[0].Text);
  const std::wstring WorkDir = Options.WorkDir.wstring();
  // The program is Argv[0] as given, with no search of PATH. CommandLine is passed as a writable
  // buffer because CreateProcessW may change it. An empty WorkDir keeps the parent's current
  // folder.
  State->Started =
      ::CreateProcessW(Program.c_str(), CommandLine.data(), nullptr, nullptr, TRUE, 0, nullptr,
                       WorkDir.empty() ? nullptr : WorkDir.c_str(), &Startup, &State->Process) != 0;
  if (!State->Started) ADD_FAILURE() << "cannot start " << Argv[0].Text << ": " << ::GetLastError();
  for (const HANDLE Handle : {In, Out, Err})
    if (Handle != INVALID_HANDLE_VALUE) ::CloseHandle(Handle);
}

TProcessResult TProcess::Wait() {
  TProcessResult Result;
  if (!State->Started) return Result;
  // Cleared first so that a second Wait, such as the destructor's, returns the default result at
  // once.
  State->Started = false;
  const HANDLE Child = State->Process.hProcess;
  // Timeout is in seconds: the default 20 becomes 20000 milliseconds.
  const auto Milliseconds = static_cast<DWORD>(State->Options.Timeout.count() * 1000);
  // On timeout or a failed wait the child is ended with code 255 and waited for, and ExitCode
  // stays -1.
  if (::WaitForSingleObject(Child, Milliseconds) != WAIT_OBJECT_0) {
    ::TerminateProcess(Child, 255);
    ::WaitForSingleObject(Child, INFINITE);
    Result.TimedOut = true;
  } else {
    DWORD Code = 0;
    ::GetExitCodeProcess(Child, &Code);
    Result.ExitCode = static_cast<int>(Code);
  }
  ::CloseHandle(State->Process.hProcess);
  ::CloseHandle(State->Process.hThread);
  // Read only after the child is gone, so the files hold all it wrote.
  Result.Out = ReadBytes(State->Streams / "stdout");
  Result.Err = ReadBytes(State->Streams / "stderr");
  return Result;
}

#else

struct TProcess::TState {
  TScratchDir Streams;
  TProcessOptions Options;
  pid_t Child = -1;
  int Reader = -1;  // the reading end of the stdout pipe, when there is one
};

TProcess::TProcess(const std::vector<TArgument>& Argv, const TProcessOptions& Options)
    : State(std::make_unique<TState>()) {
  State->Options = Options;
  if (Argv.empty()) return;
  // Everything the child needs is made before the fork: after it, until exec, the child
  // makes only async-signal-safe calls.
  const std::string OutPath = (State->Streams / "stdout").string();
  const std::string ErrPath = (State->Streams / "stderr").string();
  std::vector<std::string> Words;
  for (const TArgument& Arg : Argv) Words.push_back(Arg.Text);
  std::vector<char*> Pointers;
  for (std::string& Word : Words) Pointers.push_back(Word.data());
  Pointers.push_back(nullptr);
  std::vector<std::string> Variables;
  // The child's environment is the parent's, followed by the entries of Options.Environment.
  for (char** Entry = environ; *Entry != nullptr; ++Entry) Variables.push_back(*Entry);
  Variables.insert(Variables.end(), Options.Environment.begin(), Options.Environment.end());
  std::vector<char*> Environment;
  for (std::string& Variable : Variables) Environment.push_back(Variable.data());
  Environment.push_back(nullptr);
  const std::string WorkDir = Options.WorkDir.string();
  // Without FileSizeLimit no limit is set in the child.
  const rlim_t Limit =
      Options.FileSizeLimit ? static_cast<rlim_t>(*Options.FileSizeLimit) : RLIM_INFINITY;
  int Pipe[2] = {-1, -1};
  // O_CLOEXEC keeps both pipe ends from outliving the exec; the write end survives only as the
  // child's descriptor 1, which dup2 makes without that flag.
  if (Options.CloseStdoutAfter && ::pipe2(Pipe, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "cannot make a pipe";
    return;
  }

  State->Child = ::fork();
  if (State->Child == 0) {
    // Exit code 126 marks a failure before exec (folder, streams or limit) and 127 a failed
    // execve; execve takes Pointers[0] as a path and does not search PATH.
    if (!WorkDir.empty() && ::chdir(WorkDir.c_str()) != 0) ::_exit(126);
    const int In = ::open("/dev/null", O_RDONLY);
    const int Out =
        Pipe[1] >= 0 ? Pipe[1] : ::open(OutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int Err = ::open(ErrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // After the dups, SIGPIPE and SIGXFSZ are reset to their defaults, so a write to the closed
    // pipe or past the size limit ends the child by that signal, whatever dispositions it
    // inherited.
    if (In < 0 || Out < 0 || Err < 0) ::_exit(126);
    ::dup2(In, 0);
    ::dup2(Out, 1);
    ::dup2(Err, 2);
    ::signal(SIGPIPE, SIG_DFL);
    ::signal(SIGXFSZ, SIG_DFL);
    if (Limit != RLIM_INFINITY) {
      const rlimit Limits{Limit, Limit};
      if (::setrlimit(RLIMIT_FSIZE, &Limits) != 0) ::_exit(126);
    }
    ::execve(Pointers[0], Pointers.data(), Environment.data());
    ::_exit(127);
  }
  // The parent closes its write end so that a read sees end of file once the child has closed its
  // own. The read end is nonblocking so that Wait can poll it between checks on the child.
  if (Pipe[1] >= 0) ::close(Pipe[1]);
  State->Reader = Pipe[0];
  if (State->Reader >= 0) ::fcntl(State->Reader, F_SETFL, O_NONBLOCK);
  // A failed fork leaves Child at -1, and Wait then returns the default result.
  if (State->Child < 0) ADD_FAILURE() << "cannot start " << Words[0];
}

TProcessResult TProcess::Wait() {
  TProcessResult Result;
  if (State->Child <= 0) return Result;
  // The deadline counts from the first Wait call, not from the start.
  const auto Deadline = std::chrono::steady_clock::now() + State->Options.Timeout;
  int Status = 0;
  std::string Piped;
  for (;;) {
    // Reader is open only when CloseStdoutAfter holds a value. Each round reads at most one
    // 4096-byte block, and a read with nothing ready is passed over. Piped can pass the count by
    // less than a block: with 10 and a first read of 4096 bytes, all 4096 are kept.
    if (State->Reader >= 0) {
      char Block[4096];
      const ssize_t Got = ::read(State->Reader, Block, sizeof Block);
      if (Got > 0) Piped.append(Block, static_cast<std::size_t>(Got));
      // Closing the reading end here makes any further write by the child raise SIGPIPE.
      if (Got == 0 || Piped.size() >= *State->Options.CloseStdoutAfter) {
        ::close(State->Reader);
        State->Reader = -1;
      }
    }
    // The child is polled about every 2 ms; past the deadline it gets SIGKILL and is reaped, so
    // Signal reports SIGKILL and ExitCode stays -1.
    if (::waitpid(State->Child, &Status, WNOHANG) == State->Child) break;
    if (std::chrono::steady_clock::now() > Deadline) {
      ::kill(State->Child, SIGKILL);
      ::waitpid(State->Child, &Status, 0);
      Result.TimedOut = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  // Reset so that a later Wait returns the default result.
  State->Child = -1;
  if (State->Reader >= 0) ::close(State->Reader);
  State->Reader = -1;
  // ExitCode is set only for a child that exited by itself, and Signal only for one that a signal
  // ended.
  if (!Result.TimedOut && WIFEXITED(Status)) Result.ExitCode = WEXITSTATUS(Status);
  if (WIFSIGNALED(Status)) Result.Signal = WTERMSIG(Status);
  // With a pipe, Out is what was read from it; otherwise it is the stdout file.
  Result.Out = State->Options.CloseStdoutAfter ? Piped : ReadBytes(State->Streams / "stdout");
  Result.Err = ReadBytes(State->Streams / "stderr");
  return Result;
}

#endif

// Reaps any child still running, waiting up to its timeout.
TProcess::~TProcess() { Wait(); }

TProcessResult RunProcess(const std::vector<TArgument>& Argv, const TProcessOptions& Options) {
  return TProcess(Argv, Options).Wait();
}

// TRADULO_CLI is the path the build defines.
std::filesystem::path CliPath() { return TRADULO_CLI; }

TProcessResult RunCli(const std::vector<TArgument>& Args, const TProcessOptions& Options) {
  return StartCli(Args, Options)->Wait();
}

std::unique_ptr<TProcess> StartCli(const std::vector<TArgument>& Args,
                                   const TProcessOptions& Options) {
  // The CLI's path becomes Argv[0] through TArgument's path constructor.
  std::vector<TArgument> Argv{CliPath()};
  Argv.insert(Argv.end(), Args.begin(), Args.end());
  return std::make_unique<TProcess>(Argv, Options);
}

}  // namespace UTestSupport
