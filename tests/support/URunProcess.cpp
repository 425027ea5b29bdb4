#include "URunProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include "UTestSupport.h"

namespace UTestSupport {

TProcessResult RunProcess(const std::vector<std::string>& Argv, const TProcessOptions& Options) {
  TProcessResult Result;
  if (Argv.empty()) return Result;
  // Everything the child needs is made before the fork: after it, until exec, the child
  // makes only async-signal-safe calls.
  const TScratchDir Streams;
  const std::string OutPath = (Streams / "stdout").string();
  const std::string ErrPath = (Streams / "stderr").string();
  std::vector<std::string> Words = Argv;
  std::vector<char*> Pointers;
  for (std::string& Word : Words) Pointers.push_back(Word.data());
  Pointers.push_back(nullptr);
  const std::string WorkDir = Options.WorkDir.string();
  const rlim_t Limit =
      Options.FileSizeLimit ? static_cast<rlim_t>(*Options.FileSizeLimit) : RLIM_INFINITY;

  const pid_t Child = ::fork();
  if (Child == 0) {
    if (!WorkDir.empty() && ::chdir(WorkDir.c_str()) != 0) ::_exit(126);
    const int In = ::open("/dev/null", O_RDONLY);
    const int Out = ::open(OutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int Err = ::open(ErrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (In < 0 || Out < 0 || Err < 0) ::_exit(126);
    ::dup2(In, 0);
    ::dup2(Out, 1);
    ::dup2(Err, 2);
    if (Limit != RLIM_INFINITY) {
      // Past the limit a write fails with EFBIG, as on a full disk, instead of killing.
      ::signal(SIGXFSZ, SIG_IGN);
      const rlimit Limits{Limit, Limit};
      if (::setrlimit(RLIMIT_FSIZE, &Limits) != 0) ::_exit(126);
    }
    ::execv(Pointers[0], Pointers.data());
    ::_exit(127);
  }
  if (Child < 0) {
    ADD_FAILURE() << "cannot start " << Argv[0];
    return Result;
  }
  const auto Deadline = std::chrono::steady_clock::now() + Options.Timeout;
  int Status = 0;
  while (::waitpid(Child, &Status, WNOHANG) != Child) {
    if (std::chrono::steady_clock::now() > Deadline) {
      ::kill(Child, SIGKILL);
      ::waitpid(Child, &Status, 0);
      Result.TimedOut = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (!Result.TimedOut && WIFEXITED(Status)) Result.ExitCode = WEXITSTATUS(Status);
  Result.Out = ReadBytes(OutPath);
  Result.Err = ReadBytes(ErrPath);
  return Result;
}

std::filesystem::path CliPath() { return TRADULO_CLI; }

TProcessResult RunCli(const std::vector<std::string>& Args, const TProcessOptions& Options) {
  std::vector<std::string> Argv{CliPath().string()};
  Argv.insert(Argv.end(), Args.begin(), Args.end());
  return RunProcess(Argv, Options);
}

}  // namespace UTestSupport
