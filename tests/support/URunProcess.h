// A program run as a child process under a watchdog, its standard input empty and its
// standard output and error caught; tradulo-cli is the program most tests run. fork and exec
// on Linux, CreateProcessW on Windows (the arguments, UTF-8 here, are passed as UTF-16).
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace UTestSupport {

// One argument, as UTF-8 text; a path is taken as its text (USystemText::PathText).
struct TArgument {
  TArgument(const char* Text) : Text(Text) {}
  TArgument(std::string Text) : Text(std::move(Text)) {}
  TArgument(const std::filesystem::path& Path);
  std::string Text;
};

struct TProcessOptions {
  std::filesystem::path WorkDir;  // the child's current folder; the test's when empty
  // The largest file the child may write (Linux). The child meets the limit as a shell would
  // start it: with SIGXFSZ (and SIGPIPE) at their defaults.
  std::optional<std::uint64_t> FileSizeLimit;
  std::chrono::seconds Timeout{20};      // then the child is killed
  std::vector<std::string> Environment;  // NAME=value entries added to the test's own (Linux)
  // stdout is a pipe whose reading end is closed once this many bytes have come through
  // (Linux); Out is then what came through.
  std::optional<std::size_t> CloseStdoutAfter;
};

struct TProcessResult {
  int ExitCode = -1;  // -1 when the child did not exit by itself
  bool TimedOut = false;
  int Signal = 0;  // the signal that ended the child (Linux)
  std::string Out, Err;
};

// A child started at construction; Wait (or the destructor) waits for its end.
class TProcess {
 public:
  explicit TProcess(const std::vector<TArgument>& Argv, const TProcessOptions& Options = {});
  ~TProcess();
  TProcess(const TProcess&) = delete;
  TProcess& operator=(const TProcess&) = delete;
  TProcessResult Wait();

 private:
  struct TState;
  std::unique_ptr<TState> State;
};

// Runs Argv[0] with the arguments after it (no shell in between).
TProcessResult RunProcess(const std::vector<TArgument>& Argv, const TProcessOptions& Options = {});

// The tradulo-cli of this build.
std::filesystem::path CliPath();
TProcessResult RunCli(const std::vector<TArgument>& Args, const TProcessOptions& Options = {});
// tradulo-cli started, not waited for.
std::unique_ptr<TProcess> StartCli(const std::vector<TArgument>& Args,
                                   const TProcessOptions& Options = {});

}  // namespace UTestSupport
