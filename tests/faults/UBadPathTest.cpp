// Paths that cannot serve, given to tradulo-cli: the exit status, what it says, and that
// nothing it was not asked to replace is touched.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include "UFaultSupport.h"
#include "USystemErrors.h"
#include "USystemText.h"
#include "UTextFile.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

using namespace UFaultSupport;
using USystemText::PathText;
using USystemText::SystemReason;

namespace {

const std::string LoadFailure = UConversionRun::LoadFailureMessage;
const std::string SameFile = UConversionRun::SameFileMessage;
const std::string CannotDo = "N\xc3\xa3o foi poss\xc3\xadvel ";

// The reason after `Não foi possível criar "Path": ` (Verb "criar", a file that was not
// there) or `Não foi possível abrir "Path" para gravação: ` (Verb "abrir", one that was) on
// the first line of Err: what the system said (its words differ between systems and
// languages). Empty when the line is not that.
std::string ReasonFor(const std::string& Err, const std::string& Verb,
                      const std::filesystem::path& Path) {
  const std::string Line = FirstLine(Err);
  const std::string Lead = CannotDo + Verb + " \"" + PathText(Path) + "\"" +
                           (Verb == "abrir" ? " para grava\xc3\xa7\xc3\xa3o" : "") + ": ";
  if (Line.compare(0, Lead.size(), Lead) != 0) return {};
  return Line.substr(Lead.size());
}

#ifndef _WIN32

// Makes a file or folder read-only in a way that holds against root (the immutable flag)
// and puts it back on destruction. Ok() is false when the file system refuses the flag.
class TReadOnly {
 public:
  explicit TReadOnly(std::filesystem::path Path) : Path(std::move(Path)) {
    if (::geteuid() != 0) {
      Done =
          ::chmod(this->Path.c_str(), std::filesystem::is_directory(this->Path) ? 0555 : 0444) == 0;
      Error = errno;
      return;
    }
    Done = SetImmutable(true);
  }
  ~TReadOnly() {
    if (!Done) return;
    if (::geteuid() != 0)
      ::chmod(Path.c_str(), std::filesystem::is_directory(Path) ? 0755 : 0644);
    else
      SetImmutable(false);
  }
  bool Ok() const { return Done; }
  std::string Why() const { return Path.string() + ": " + std::strerror(Error); }

 private:
  bool SetImmutable(bool On) {
    const int Fd = ::open(Path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (Fd < 0) {
      Error = errno;
      return false;
    }
    int Flags = 0;
    bool Set = ::ioctl(Fd, FS_IOC_GETFLAGS, &Flags) == 0;
    if (Set) {
      Flags = On ? (Flags | FS_IMMUTABLE_FL) : (Flags & ~FS_IMMUTABLE_FL);
      Set = ::ioctl(Fd, FS_IOC_SETFLAGS, &Flags) == 0;
    }
    Error = errno;
    ::close(Fd);
    return Set;
  }

  std::filesystem::path Path;
  bool Done = false;
  int Error = 0;
};

#endif

}  // namespace

TEST(BadPaths, OutputsThatCannotBeCreatedLeaveEverythingAsItWas) {
  TScratchDir Dir;
  const std::filesystem::path Input = Dir / "entrada.xml";
  WriteBytes(Input, Packet(2));
  std::filesystem::create_directory(Dir / "pasta");
  WriteBytes(Dir / "pasta" / "dentro.txt", "keep");
  struct TCase {
    const char* Name;
    std::filesystem::path Output;
    const char* Verb;  // "criar" where nothing was there
    int Error;         // the reason expected on Linux
  } const Cases[] = {
      {"a directory", Dir / "pasta", "abrir", EISDIR},
      {"a name too long", Dir / std::string(300, 'n'), "criar", ENAMETOOLONG},
      {"a path under a file", Dir / "entrada.xml" / "saida.txt", "criar", ENOTDIR},
#ifdef _WIN32
      {"a pipe nobody serves", "\\\\.\\pipe\\tradulo-nobody-serves-this", "criar", 0},
#endif
  };
  {
    SCOPED_TRACE("an empty path");
    const TProcessResult Result = RunCli({Input, ""});
    EXPECT_EQ(Result.ExitCode, 1);
    EXPECT_EQ(FirstLine(Result.Err),
              "Nenhum arquivo de sa\xc3\xad"
              "da foi indicado (o caminho est\xc3\xa1 vazio)");
  }
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    const TProcessResult Result = RunCli({Input, Case.Output});
    EXPECT_EQ(Result.ExitCode, 1);
    const std::string Reason = ReasonFor(Result.Err, Case.Verb, Case.Output);
    EXPECT_GT(Reason.size(), 1u) << Result.Err;
#ifndef _WIN32
    EXPECT_EQ(Reason, ReportText(SystemReason(Case.Error))) << Result.Err;
#endif
  }
  EXPECT_EQ(ReadBytes(Input), Packet(2));
  EXPECT_EQ(ReadBytes(Dir / "pasta" / "dentro.txt"), "keep");
}

// Two runs on one output: the second fails before it changes anything, whether the first is
// still being written or not; the output never mixes the two.
TEST(BadPaths, OutputHeldByAnotherRun) {
  TScratchDir Dir;
  WriteBytes(Dir / "entrada.xml", Packet(2));
  UTextFile::TTextFile FirstRun;
  FirstRun.Rewrite(Dir / "saida.txt");
  FirstRun.Write("what the first run has written so far");
  FirstRun.Close();
  FirstRun.Append(Dir / "saida.txt");
  const TProcessResult Result = RunCli({Dir / "entrada.xml", Dir / "saida.txt"});
  EXPECT_EQ(Result.ExitCode, 1);
  EXPECT_EQ(ReasonFor(Result.Err, "abrir", Dir / "saida.txt"),
            "o arquivo est\xc3\xa1 em uso por outro programa.")
      << Result.Err;
  EXPECT_EQ(ReadBytes(Dir / "saida.txt"), "what the first run has written so far");
  FirstRun.Close();
}

TEST(BadPaths, TwoRunsStartedTogether) {
  TScratchDir Dir;
  constexpr int Records = 20000;
  WriteBytes(Dir / "entrada.xml", Packet(Records));
  const std::string Expected = Lines(Records);
  for (int Try = 0; Try < 3; ++Try) {
    SCOPED_TRACE("try " + std::to_string(Try));
    const auto First = StartCli({Dir / "entrada.xml", Dir / "saida.txt"});
    const auto Second = StartCli({Dir / "entrada.xml", Dir / "saida.txt"});
    for (const TProcessResult& Result : {First->Wait(), Second->Wait()}) {
      EXPECT_FALSE(Result.TimedOut);
      if (Result.ExitCode != 0) {
        EXPECT_EQ(Result.ExitCode, 1);
        EXPECT_EQ(ReasonFor(Result.Err, "abrir", Dir / "saida.txt"),
                  "o arquivo est\xc3\xa1 em uso por outro programa.")
            << Result.Err;
      }
    }
    EXPECT_TRUE(ReadBytes(Dir / "saida.txt") == Expected) << "the output mixes the two runs";
  }
}

#ifndef _WIN32

// A link is written through, as a shell redirection does: the link stays, its target (made
// when missing) gets the lines. A link to the program's stdout, as /dev/stdout is, writes
// where stdout goes.
TEST(BadPaths, OutputThatIsALinkIsWrittenThrough) {
  TScratchDir Dir;
  WriteBytes(Dir / "entrada.xml", Packet(2));
  WriteBytes(Dir / "alvo.txt", "an earlier file");
  std::filesystem::create_symlink(Dir / "alvo.txt", Dir / "link.txt");
  std::filesystem::create_symlink(Dir / "nada.txt", Dir / "solto.txt");
  std::filesystem::create_symlink("/proc/self/fd/1", Dir / "saida-padrao");
  const struct {
    const char* Link;
    const char* Written;
  } Cases[] = {{"link.txt", "alvo.txt"}, {"solto.txt", "nada.txt"}, {"saida-padrao", nullptr}};
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Link);
    const TProcessResult Result = RunCli({Dir / "entrada.xml", Dir / Case.Link});
    EXPECT_EQ(Result.ExitCode, 0) << Result.Err;
    EXPECT_TRUE(std::filesystem::is_symlink(Dir / Case.Link));
    EXPECT_EQ(Case.Written ? ReadBytes(Dir / Case.Written) : Result.Out, Lines(2));
  }
}

TEST(BadPaths, ReadOnlyOutputs) {
  TScratchDir Dir;
  WriteBytes(Dir / "entrada.xml", Packet(2));
  std::filesystem::create_directory(Dir / "fixa");
  WriteBytes(Dir / "fixa" / "fixo.txt", "read-only file");
  WriteBytes(Dir / "fixa" / "velho.txt", "old file ");
  WriteBytes(Dir / "marcado.txt", "marked read-only");
  ASSERT_EQ(::chmod((Dir / "marcado.txt").c_str(), 0444), 0);
  const TReadOnly File(Dir / "fixa" / "fixo.txt");
  if (!File.Ok()) GTEST_SKIP() << "cannot make a file read-only here: " << File.Why();
  const TReadOnly Folder(Dir / "fixa");
  if (!Folder.Ok()) GTEST_SKIP() << "cannot make a folder read-only here: " << Folder.Why();
  const int Refused = ::geteuid() == 0 ? EPERM : EACCES;

  struct TCase {
    const char* Name;
    std::filesystem::path Output;
    int Error;          // 0: converted
    const char* Holds;  // what the file holds afterwards; nullptr: it does not exist
  } const Cases[] = {
      {"a read-only file", Dir / "fixa" / "fixo.txt", Refused, "read-only file"},
      {"a new file in a read-only folder", Dir / "fixa" / "novo.txt", Refused, nullptr},
      // It cannot be deleted but it can be written: it is emptied, then holds the new lines.
      {"a writable file in a read-only folder", Dir / "fixa" / "velho.txt", 0, ""},
      // Refused as Windows refuses it, even to root.
      {"a file without write permission", Dir / "marcado.txt", EACCES, "marked read-only"},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    const TProcessResult Result = RunCli({Dir / "entrada.xml", Case.Output});
    EXPECT_EQ(Result.ExitCode, Case.Error == 0 ? 0 : 1) << Result.Err;
    if (Case.Error != 0) {
      EXPECT_EQ(ReasonFor(Result.Err, Case.Holds ? "abrir" : "criar", Case.Output),
                ReportText(SystemReason(Case.Error)))
          << Result.Err;
    }
    if (Case.Holds == nullptr) {
      EXPECT_FALSE(std::filesystem::exists(Case.Output));
    } else {
      EXPECT_EQ(ReadBytes(Case.Output), Case.Holds + (Case.Error == 0 ? Lines(2) : ""));
    }
  }
}

TEST(BadPaths, InputsThatAreNoPacketFailToLoadWithoutHanging) {
  TScratchDir Dir;
  std::filesystem::create_directory(Dir / "pasta.xml");
  ASSERT_EQ(::mkfifo((Dir / "fila.xml").c_str(), 0644), 0) << std::strerror(errno);
  std::filesystem::create_symlink(Dir / "laco.xml", Dir / "laco.xml");
  for (const char* Input : {"pasta.xml", "fila.xml", "laco.xml"}) {
    SCOPED_TRACE(Input);
    WriteBytes(Dir / "saida.txt", "an earlier file");
    TProcessOptions Options;
    Options.Timeout = std::chrono::seconds(10);
    const TProcessResult Result = RunCli({Dir / Input, Dir / "saida.txt"}, Options);
    ASSERT_FALSE(Result.TimedOut) << "tradulo-cli hung on the input";
    EXPECT_EQ(Result.ExitCode, 1);
    EXPECT_EQ(FirstLine(Result.Err), LoadFailure);
    EXPECT_NE(Result.Err.find("\nCausa: "), std::string::npos) << Result.Err;
    EXPECT_NE(Result.Err.find(Input), std::string::npos) << Result.Err;
    EXPECT_TRUE(std::filesystem::exists(Dir / "saida.txt"));
    EXPECT_EQ(ReadBytes(Dir / "saida.txt"), "");
  }
}

// A FIFO output is opened for writing only and without waiting: with nobody reading it the
// run fails at once instead of blocking for good.
TEST(BadPaths, OutputFifoWithoutAReaderFailsWithoutHanging) {
  TScratchDir Dir;
  WriteBytes(Dir / "entrada.xml", Packet(1000));
  ASSERT_EQ(::mkfifo((Dir / "fila.txt").c_str(), 0644), 0) << std::strerror(errno);
  TProcessOptions Options;
  Options.Timeout = std::chrono::seconds(10);
  const TProcessResult Result = RunCli({Dir / "entrada.xml", Dir / "fila.txt"}, Options);
  ASSERT_FALSE(Result.TimedOut) << "tradulo-cli hung on the output";
  EXPECT_EQ(Result.ExitCode, 1);
  EXPECT_EQ(ReasonFor(Result.Err, "abrir", Dir / "fila.txt"), ReportText(SystemReason(ENXIO)))
      << Result.Err;
}

#else

// A file with the read-only attribute is refused and kept; so is a folder named as output.
TEST(BadPaths, ReadOnlyOutputs) {
  TScratchDir Dir;
  WriteBytes(Dir / "entrada.xml", Packet(2));
  WriteBytes(Dir / "fixo.txt", "read-only file");
  ASSERT_TRUE(::SetFileAttributesW((Dir / "fixo.txt").c_str(), FILE_ATTRIBUTE_READONLY));
  const TProcessResult Result = RunCli({Dir / "entrada.xml", Dir / "fixo.txt"});
  EXPECT_EQ(Result.ExitCode, 1);
  EXPECT_EQ(ReasonFor(Result.Err, "abrir", Dir / "fixo.txt"),
            ReportText(SystemReason(AccessDeniedError)))
      << Result.Err;
  EXPECT_EQ(ReadBytes(Dir / "fixo.txt"), "read-only file");
  ::SetFileAttributesW((Dir / "fixo.txt").c_str(), FILE_ATTRIBUTE_NORMAL);
}

// The spreadsheet that exported a packet may keep it open for writing: it is read all the
// same (a change it makes meanwhile fails the run, as any change does).
TEST(BadPaths, AnInputHeldOpenForWritingIsRead) {
  TScratchDir Dir;
  WriteBytes(Dir / "entrada.xml", Packet(3));
  const HANDLE Writer = ::CreateFileW((Dir / "entrada.xml").c_str(), GENERIC_WRITE, FILE_SHARE_READ,
                                      nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(Writer, INVALID_HANDLE_VALUE);
  const TProcessResult Result = RunCli({Dir / "entrada.xml", Dir / "saida.txt"});
  ::CloseHandle(Writer);
  EXPECT_EQ(Result.ExitCode, 0) << Result.Err;
  EXPECT_EQ(ReadBytes(Dir / "saida.txt"), Lines(3));
}

TEST(BadPaths, InputsThatAreNoPacketFailToLoadWithoutHanging) {
  TScratchDir Dir;
  std::filesystem::create_directory(Dir / "pasta.xml");
  WriteBytes(Dir / "saida.txt", "an earlier file");
  const TProcessResult Result = RunCli({Dir / "pasta.xml", Dir / "saida.txt"});
  ASSERT_FALSE(Result.TimedOut) << "tradulo-cli hung on the input";
  EXPECT_EQ(Result.ExitCode, 1);
  EXPECT_EQ(FirstLine(Result.Err), LoadFailure);
  EXPECT_NE(Result.Err.find("pasta.xml"), std::string::npos) << Result.Err;
  EXPECT_EQ(ReadBytes(Dir / "saida.txt"), "");
}

#endif

TEST(BadPaths, InputNamedAgainAsOutputInOtherSpellings) {
  TScratchDir Dir;
  WriteBytes(Dir / "entrada.xml", Packet(1));
  std::filesystem::create_directory(Dir / "sub");
  TProcessOptions InDir;
  InDir.WorkDir = Dir.Path;
  std::vector<std::pair<std::filesystem::path, std::filesystem::path>> Cases = {
      {"entrada.xml", "./entrada.xml"},
      {"entrada.xml", "sub/../entrada.xml"},
      {"./sub/../entrada.xml", "entrada.xml"},
      {"entrada.xml", "sub//..//./entrada.xml"},
  };
#ifdef _WIN32
  // Judged two files by the library's own comparison, which emptied the input.
  Cases.push_back({Dir / "entrada.xml", L"\\\\?\\" + (Dir / "entrada.xml").wstring()});
  Cases.push_back({"entrada.xml", L"SUB\\..\\ENTRADA.XML"});
  // The device namespace: once taken for "never a file", and the input was emptied.
  Cases.push_back({Dir / "entrada.xml", L"\\\\.\\" + (Dir / "entrada.xml").wstring()});
#endif
  for (const auto& [Input, Output] : Cases) {
    SCOPED_TRACE(PathText(Input) + " -> " + PathText(Output));
    const TProcessResult Result = RunCli({Input, Output}, InDir);
    EXPECT_EQ(Result.ExitCode, 1);
    EXPECT_EQ(FirstLine(Result.Err), SameFile);
    EXPECT_EQ(ReadBytes(Dir / "entrada.xml"), Packet(1));
  }
}

// A device is written as it is, never taken for the input: the null device makes a dry run.
TEST(BadPaths, DevicesAreWrittenAsTheyAre) {
  TScratchDir Dir;
  WriteBytes(Dir / "entrada.xml", Packet(3));
#ifdef _WIN32
  const std::filesystem::path Devices[] = {"NUL", "nul.txt", L"\\\\.\\NUL"};
#else
  const std::filesystem::path Devices[] = {"/dev/null"};
#endif
  for (const std::filesystem::path& Device : Devices) {
    SCOPED_TRACE(PathText(Device));
    const TProcessResult Result = RunCli({Dir / "entrada.xml", Device});
    EXPECT_EQ(Result.ExitCode, 0) << Result.Err;
    EXPECT_EQ(Result.Err, "");
    EXPECT_EQ(ReadBytes(Dir / "entrada.xml"), Packet(3));
  }
}
