// A program run as a child process under a watchdog: arguments passed as they are (no shell),
// stdin from the null device, stdout and stderr caught in files. fork and exec on Linux,
// CreateProcessW on Windows.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "UTestSupport.h"

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#else
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace UTestSupport {

// Read by TChild's constructor; Wait uses Timeout. The Linux TChild keeps a copy of the options,
// while the Windows one keeps only Timeout.
struct TChildOptions {
  std::filesystem::path WorkDir;         // the child's current folder; the test's when empty
  std::chrono::seconds Timeout{20};      // then the child is killed
  std::vector<std::string> Environment;  // NAME=value entries added to the test's own
#ifndef _WIN32
  // Applied with setrlimit as both soft and hard limit; because SIGXFSZ is reset to its default, a
  // write past it ends the child with that signal.
  rlim_t FileSizeLimit = RLIM_INFINITY;  // the largest file the child may write
  // stdout is a pipe whose reading end is closed once this many bytes have come through;
  // -1: stdout goes to its file.
  long CloseStdoutAfter = -1;
#endif
};

struct TChildResult {
  // It also stays -1 when the child never started or ended by a signal.
  int ExitCode = -1;  // -1 when killed (by the watchdog or a signal)
  bool TimedOut = false;
  int Signal = 0;  // the signal that ended it (Linux)
  std::string Out, Err;
};

#ifdef _WIN32

// The command line the C runtime splits back into Args.
inline std::wstring QuoteArgument(const std::wstring& Arg) {
  // The argument is left bare only when it is non-empty and has no blank, tab or quote.
  // Backslashes are doubled only before a quote or the closing quote. For example, a\"b becomes
  // "a\\\"b", which the runtime splits back into a\"b.
  if (!Arg.empty() && Arg.find_first_of(L" \t\"") == std::wstring::npos) return Arg;
  std::wstring Quoted = L"\"";
  std::size_t Backslashes = 0;
  for (const wchar_t C : Arg) {
    if (C == L'\\') {
      ++Backslashes;
      continue;
    }
    Quoted.append(C == L'"' ? Backslashes * 2 + 1 : Backslashes, L'\\');
    Backslashes = 0;
    Quoted.push_back(C);
  }
  Quoted.append(Backslashes * 2, L'\\');
  return Quoted + L"\"";
}

class TChild {
 public:
  TChild(const std::filesystem::path& Program, const std::vector<std::filesystem::path>& Args,
         const std::filesystem::path& OutPath, const std::filesystem::path& ErrPath,
         const TChildOptions& Options = {})
      : OutPath(OutPath), ErrPath(ErrPath), Timeout(Options.Timeout) {
    std::wstring CommandLine = QuoteArgument(Program.wstring());
    for (const std::filesystem::path& Arg : Args)
      CommandLine += L" " + QuoteArgument(Arg.wstring());
    // The handles are made inheritable, and CreateProcessW is called with bInheritHandles TRUE, so
    // the child receives them as its standard handles.
    SECURITY_ATTRIBUTES Inherit{sizeof Inherit, nullptr, TRUE};
    const HANDLE In = ::CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    &Inherit, OPEN_EXISTING, 0, nullptr);
    // CREATE_ALWAYS truncates output left by an earlier run; FILE_SHARE_READ lets the file be read
    // while the child still writes.
    const HANDLE Out = ::CreateFileW(OutPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &Inherit,
                                     CREATE_ALWAYS, 0, nullptr);
    const HANDLE Err = ::CreateFileW(ErrPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &Inherit,
                                     CREATE_ALWAYS, 0, nullptr);
    std::wstring Environment;
    // With no extra entries a null block is passed and the child inherits the test's environment.
    // Otherwise a wide block is built: the inherited entries, then the added ones, each ending in
    // NUL, and a final NUL.
    if (!Options.Environment.empty()) {
      const wchar_t* Block = ::GetEnvironmentStringsW();
      for (const wchar_t* Entry = Block; *Entry != L'\0'; Entry += std::wcslen(Entry) + 1)
        Environment.append(Entry).push_back(L'\0');
      ::FreeEnvironmentStringsW(const_cast<wchar_t*>(Block));
      for (const std::string& Entry : Options.Environment)
        Environment.append(std::filesystem::path(Entry).wstring()).push_back(L'\0');
      Environment.push_back(L'\0');
    }
    STARTUPINFOW Startup{};
    Startup.cb = sizeof Startup;
    Startup.dwFlags = STARTF_USESTDHANDLES;
    Startup.hStdInput = In;
    Startup.hStdOutput = Out;
    Startup.hStdError = Err;
    const std::wstring WorkDir = Options.WorkDir.wstring();
    // The command line is passed through data() because CreateProcessW needs a writable buffer.
    Started = ::CreateProcessW(
                  Program.c_str(), CommandLine.data(), nullptr, nullptr, TRUE,
                  CREATE_UNICODE_ENVIRONMENT, Environment.empty() ? nullptr : Environment.data(),
                  WorkDir.empty() ? nullptr : WorkDir.c_str(), &Startup, &Process) != 0;
    // The parent's copies are closed whether or not the process started; the child holds its own.
    for (const HANDLE Handle : {In, Out, Err})
      if (Handle != INVALID_HANDLE_VALUE) ::CloseHandle(Handle);
  }
  TChild(const TChild&) = delete;
  TChild& operator=(const TChild&) = delete;
  ~TChild() {
    if (Started) Wait();
  }

  // Started is cleared first, so a second Wait and the destructor return a default result. On
  // timeout the process is terminated and waited for before its handles are closed and its files
  // read.
  TChildResult Wait() {
    TChildResult Result;
    if (!Started) return Result;
    Started = false;
    const DWORD Milliseconds = static_cast<DWORD>(Timeout.count() * 1000);
    if (::WaitForSingleObject(Process.hProcess, Milliseconds) != WAIT_OBJECT_0) {
      ::TerminateProcess(Process.hProcess, 255);
      ::WaitForSingleObject(Process.hProcess, INFINITE);
      Result.TimedOut = true;
    } else {
      DWORD Code = 0;
      ::GetExitCodeProcess(Process.hProcess, &Code);
      Result.ExitCode = static_cast<int>(Code);
    }
    ::CloseHandle(Process.hProcess);
    ::CloseHandle(Process.hThread);
    Result.Out = ReadBytes(OutPath);
    Result.Err = ReadBytes(ErrPath);
    return Result;
  }

 private:
  std::filesystem::path OutPath, ErrPath;
  std::chrono::seconds Timeout;
  PROCESS_INFORMATION Process{};
  bool Started = false;
};

#else

class TChild {
 public:
  TChild(const std::filesystem::path& Program, const std::vector<std::filesystem::path>& Args,
         const std::filesystem::path& OutPath, const std::filesystem::path& ErrPath,
         const TChildOptions& Options = {})
      : OutPath(OutPath), ErrPath(ErrPath), Options(Options) {
    // Argv and Envp are built before fork, because the child may make only async-signal-safe calls
    // and cannot allocate. They point into Words and EnvironmentWords, which live until exec.
    std::vector<std::string> Words{Program.string()};
    for (const std::filesystem::path& Arg : Args) Words.push_back(Arg.string());
    std::vector<char*> Argv;
    for (std::string& Word : Words) Argv.push_back(Word.data());
    Argv.push_back(nullptr);
    std::vector<std::string> EnvironmentWords;
    for (char** Entry = environ; *Entry != nullptr; ++Entry) EnvironmentWords.push_back(*Entry);
    EnvironmentWords.insert(EnvironmentWords.end(), Options.Environment.begin(),
                            Options.Environment.end());
    std::vector<char*> Envp;
    for (std::string& Word : EnvironmentWords) Envp.push_back(Word.data());
    Envp.push_back(nullptr);
    const std::string Out = OutPath.string(), Err = ErrPath.string();
    const std::string WorkDir = Options.WorkDir.string();
    int Pipe[2] = {-1, -1};
    // O_CLOEXEC keeps both pipe ends out of the executed program; dup2 onto descriptor 1 gives a
    // copy without that flag. If pipe2 fails, no child is forked and Wait returns a default
    // result.
    if (Options.CloseStdoutAfter >= 0 && ::pipe2(Pipe, O_CLOEXEC) != 0) return;

    Child = ::fork();
    if (Child == 0) {
      // Only async-signal-safe calls until exec.
      if (!WorkDir.empty() && ::chdir(WorkDir.c_str()) != 0) ::_exit(126);
      const int In = ::open("/dev/null", O_RDONLY);
      const int OutFd =
          Pipe[1] >= 0 ? Pipe[1] : ::open(Out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      const int ErrFd = ::open(Err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (In < 0 || OutFd < 0 || ErrFd < 0) ::_exit(126);
      ::dup2(In, 0);
      ::dup2(OutFd, 1);
      ::dup2(ErrFd, 2);
      // The program meets the signals as a shell would start it.
      ::signal(SIGPIPE, SIG_DFL);
      ::signal(SIGXFSZ, SIG_DFL);
      if (Options.FileSizeLimit != RLIM_INFINITY) {
        const rlimit Limit{Options.FileSizeLimit, Options.FileSizeLimit};
        if (::setrlimit(RLIMIT_FSIZE, &Limit) != 0) ::_exit(126);
      }
      ::execve(Argv[0], Argv.data(), Envp.data());
      ::_exit(127);
    }
    // Closing the parent's write end lets read return 0 once the child's stdout is gone.
    if (Pipe[1] >= 0) ::close(Pipe[1]);
    Reader = Pipe[0];
    // Non-blocking, so an empty pipe makes read return -1 and Wait goes on to poll the child and
    // the deadline.
    if (Reader >= 0) ::fcntl(Reader, F_SETFL, O_NONBLOCK);
  }
  TChild(const TChild&) = delete;
  TChild& operator=(const TChild&) = delete;
  ~TChild() {
    if (Child > 0) Wait();
  }

  // Wait polls every 2 ms, reading the pipe as it goes. With CloseStdoutAfter 10000 and full
  // 4096-byte reads, the reader closes after the third read with 12288 bytes, so Piped can exceed
  // the limit by less than one block.
  TChildResult Wait() {
    TChildResult Result;
    if (Child <= 0) return Result;
    const auto Deadline = std::chrono::steady_clock::now() + Options.Timeout;
    int Status = 0;
    std::string Piped;
    for (;;) {
      if (Reader >= 0) {
        char Block[4096];
        const ssize_t Got = ::read(Reader, Block, sizeof Block);
        if (Got > 0) Piped.append(Block, static_cast<std::size_t>(Got));
        if (static_cast<long>(Piped.size()) >= Options.CloseStdoutAfter || Got == 0) {
          ::close(Reader);
          Reader = -1;
        }
      }
      if (::waitpid(Child, &Status, WNOHANG) == Child) break;
      // SIGKILL, then a blocking waitpid reaps the child; Status then records SIGKILL as the
      // ending signal.
      if (std::chrono::steady_clock::now() > Deadline) {
        ::kill(Child, SIGKILL);
        ::waitpid(Child, &Status, 0);
        Result.TimedOut = true;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // Clearing Child stops the destructor from waiting again.
    Child = -1;
    if (Reader >= 0) ::close(Reader);
    Reader = -1;
    if (!Result.TimedOut && WIFEXITED(Status)) Result.ExitCode = WEXITSTATUS(Status);
    if (WIFSIGNALED(Status)) Result.Signal = WTERMSIG(Status);
    // In pipe mode the stdout file is never written, so the text read before closing is the
    // result.
    Result.Out = Options.CloseStdoutAfter >= 0 ? Piped : ReadBytes(OutPath);
    Result.Err = ReadBytes(ErrPath);
    return Result;
  }

 private:
  std::filesystem::path OutPath, ErrPath;
  TChildOptions Options;
  pid_t Child = -1;
  int Reader = -1;
};

#endif

// Runs Program to its end (or the timeout), its output caught in Dir.
inline TChildResult RunChild(const std::filesystem::path& Program,
                             const std::vector<std::filesystem::path>& Args,
                             const std::filesystem::path& Dir, const TChildOptions& Options = {}) {
  // The output goes to child-stdout and child-stderr in Dir and overwrites earlier runs. Wait
  // clears the child first, so the temporary's destructor does nothing.
  return TChild(Program, Args, Dir / "child-stdout", Dir / "child-stderr", Options).Wait();
}

}  // namespace UTestSupport
