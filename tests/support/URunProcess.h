// A program run as a child process under a watchdog, its standard input empty and its
// standard output and error caught; tradulo-cli is the program most tests run.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace UTestSupport {

struct TProcessOptions {
  std::filesystem::path WorkDir;               // the child's current folder; the test's when empty
  std::optional<std::uint64_t> FileSizeLimit;  // the largest file the child may write
  std::chrono::seconds Timeout{20};            // then the child is killed
};

struct TProcessResult {
  int ExitCode = -1;  // -1 when the child did not exit by itself
  bool TimedOut = false;
  std::string Out, Err;
};

// Runs Argv[0] with the arguments after it (no shell in between).
TProcessResult RunProcess(const std::vector<std::string>& Argv,
                          const TProcessOptions& Options = {});

// The tradulo-cli of this build.
std::filesystem::path CliPath();
TProcessResult RunCli(const std::vector<std::string>& Args, const TProcessOptions& Options = {});

}  // namespace UTestSupport
