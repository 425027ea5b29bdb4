/*
 * Tests TTextFile: exact bytes through buffers of every size, replacing and appending, one open
 * file at a time, and the EInOutError it raises. Each expected message is built the way the code
 * builds it, from the system's codes and reasons. TFailingTextFile is used where a test sets a
 * buffer size, a quota of bytes or a close error, or counts the writes that reach the system.
 * Every test works in a scratch folder of its own.
 */
#include <cerrno>
#include <functional>
#include <ostream>
#include <string>
#include <system_error>

#include "UFailingTextFile.h"
#include "USystemErrors.h"
#include "USystemText.h"
#include "UTestSupport.h"
#include "UTextFile.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

using namespace UTextFile;
using namespace UTestSupport;

namespace {

namespace fs = std::filesystem;

// The path in double quotes, as the messages show it.
std::string Quoted(const fs::path& Path) { return "\"" + USystemText::PathText(Path) + "\""; }

std::string Reason(int Error) { return USystemText::SystemReason(Error); }

// The message of a failed operation on the file at Path.
// "criar" a file that was not there; "abrir" one that was, to write it; "gravar" and "fechar".
std::string Failure(const std::string& Operation, const fs::path& Path, int Error) {
  // Only "abrir" gets " para gravação". For example, Failure("gravar", P, E) gives "não foi
  // possível gravar", then the quoted P, a colon and the system's reason for E.
  return "n\u00e3o foi poss\u00edvel " + Operation + " " + Quoted(Path) +
         (Operation == "abrir" ? " para grava\u00e7\u00e3o" : "") + ": " + Reason(Error);
}

class TTextFileTest : public ::testing::Test {
 protected:
  TScratchDir Scratch;
};

struct TBufferCase {
  const char* Name;
  std::size_t Size;
};
void PrintTo(const TBufferCase& Case, std::ostream* Out) { *Out << Case.Name; }

class TBufferSizeTest : public TTextFileTest, public ::testing::WithParamInterface<TBufferCase> {};

// WritePadded fills to the width and never cuts: "ab" padded to 5, "" to 3 and "longer" to 4 give
// "ab", six blanks, then "longer".
TEST_P(TBufferSizeTest, WritesExactBytesThroughTheSystemSeam) {
  const fs::path Path = Scratch / "out.txt";
  const std::size_t BufferSize = GetParam().Size;
  TFailingTextFile File(BufferSize);
  File.Rewrite(Path);
  File.Write("abc");
  File.WriteBlanks(6);
  File.WriteLn();
  File.Write("0123456789");
  File.Write("");
  File.WriteBlanks(0);
  File.WriteLn();
  File.WriteBlanks(9);
  File.Write("S\xF3 \xE9");  // Windows-1252 bytes pass unchanged
  File.WriteLn();
  File.WritePadded("ab", 5);
  File.WritePadded("", 3);
  File.WritePadded("longer", 4);  // never cut
  File.WritePadded("w", 70);
  File.WriteLn();
  // The four lines come to 124 bytes, so only the 64 KiB case holds them all until Close, which
  // then makes one system write.
  if (BufferSize > 64) {
    EXPECT_EQ(ReadBytes(Path), "") << "nothing written before the close";
  }
  File.Close();

  const std::string Expected = "abc      \r\n0123456789\r\n         S\xF3 \xE9\r\nab      longerw" +
                               std::string(69, ' ') + "\r\n";
  EXPECT_EQ(ReadBytes(Path), Expected);
  EXPECT_EQ(File.Written, Expected);
  if (BufferSize > 64) {
    EXPECT_EQ(File.Writes, 1);
  }
  EXPECT_FALSE(File.IsOpen());
}

// Buffers of 0 to 7 bytes make writes split inside strings, blanks and line ends.
INSTANTIATE_TEST_SUITE_P(Sizes, TBufferSizeTest,
                         ::testing::Values(TBufferCase{"Unbuffered", 0}, TBufferCase{"OneByte", 1},
                                           TBufferCase{"FourBytes", 4},
                                           TBufferCase{"SevenBytes", 7},
                                           TBufferCase{"SixtyFourKilobytes", 64 * 1024}),
                         TCaseName());

// Each piece, of 100000 or 150000 bytes, is larger than any buffer tried above.
TEST_F(TTextFileTest, LargeWritesKeepEveryByte) {
  std::string Text(100000, '\0');
  for (std::size_t Index = 0; Index < Text.size(); ++Index)
    Text[Index] = static_cast<char>('a' + Index % 26);
  const fs::path Path = Scratch / "big.txt";
  TFailingTextFile File;
  File.Rewrite(Path);
  File.Write("x");
  File.Write(Text);
  File.WriteBlanks(150000);
  File.Write(Text);
  File.WriteLn();
  File.Close();

  const std::string Expected = "x" + Text + std::string(150000, ' ') + Text + "\r\n";
  EXPECT_EQ(ReadBytes(Path), Expected);
  EXPECT_EQ(File.Written, Expected);
}

TEST_F(TTextFileTest, RewriteReplacesAndAppendAppends) {
  const fs::path Path = Scratch / "out.txt";
  WriteBytes(Path, "old content\r\n");
  TTextFile File;
  File.Rewrite(Path);
  EXPECT_TRUE(File.IsOpen());
  EXPECT_EQ(File.Path(), Path);
  // Rewrite empties an existing file as it opens it, before anything is written.
  EXPECT_EQ(ReadBytes(Path), "") << "created empty at once";
  File.Write("new");
  File.Close();
  EXPECT_EQ(ReadBytes(Path), "new");

  // Append keeps the content and writes after it.
  File.Append(Path);
  File.Write("er");
  File.WriteLn();
  File.Close();
  EXPECT_EQ(ReadBytes(Path), "newer\r\n");
}

TEST_F(TTextFileTest, OpeningClosesTheOpenFileFirst) {
  const fs::path First = Scratch / "first.txt";
  const fs::path Second = Scratch / "second.txt";
  const fs::path Third = Scratch / "third.txt";
  WriteBytes(Second, "2:");
  TTextFile File;
  File.Rewrite(First);
  File.Write("one");
  File.Append(Second);
  // Opening Second wrote out and closed First.
  EXPECT_EQ(ReadBytes(First), "one");
  File.Write("two");
  File.Rewrite(Third);
  EXPECT_EQ(ReadBytes(Second), "2:two");
  File.Write("three");
  File.Close();
  EXPECT_EQ(ReadBytes(Third), "three");
}

TEST_F(TTextFileTest, DestructorWritesOutAndCloses) {
  const fs::path Path = Scratch / "out.txt";
  {
    TTextFile File;
    File.Rewrite(Path);
    File.Write("kept");
  }
  // Leaving the scope wrote out the buffered bytes without a Close.
  EXPECT_EQ(ReadBytes(Path), "kept");
}

TEST_F(TTextFileTest, AppendRequiresAnExistingFile) {
  const fs::path Path = Scratch / "missing.txt";
  TTextFile File;
  EXPECT_THAT(ThrownBy<EInOutError>([&] { File.Append(Path); }),
              InOutError(FileNotFoundError, Failure("abrir", Path, FileNotFoundError)));
  // A failed Append leaves the writer closed and creates nothing.
  EXPECT_FALSE(File.IsOpen());
  EXPECT_FALSE(fs::exists(Path));
}

struct TOpenFailureCase {
  const char* Name;
  const char* RelativePath;
  int Error;
  bool Missing;  // Rewrite tried to create the file
};
void PrintTo(const TOpenFailureCase& Case, std::ostream* Out) { *Out << Case.Name; }

class TOpenFailureTest : public TTextFileTest,
                         public ::testing::WithParamInterface<TOpenFailureCase> {};

TEST_P(TOpenFailureTest, FailsWithTheSystemsReason) {
  const TOpenFailureCase& Case = GetParam();
  fs::create_directory(Scratch / "folder");
  const fs::path Path = Scratch / Case.RelativePath;
  // Both ways of opening are tried. Append never creates, so it reports "abrir" where Rewrite of a
  // missing file reports "criar".
  for (const bool Truncate : {true, false}) {
    SCOPED_TRACE(Truncate ? "Rewrite" : "Append");
    TTextFile File;
    EXPECT_THAT(ThrownBy<EInOutError>([&] {
                  if (Truncate)
                    File.Rewrite(Path);
                  else
                    File.Append(Path);
                }),
                InOutError(Case.Error, Failure(Truncate && Case.Missing ? "criar" : "abrir", Path,
                                               Case.Error)));
    EXPECT_FALSE(File.IsOpen());
  }
  // A failed open leaves the folder it named in place.
  EXPECT_TRUE(fs::is_directory(Scratch / "folder"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TOpenFailureTest,
    ::testing::Values(TOpenFailureCase{"MissingFolder", "nowhere/out.txt", PathNotFoundError, true},
                      TOpenFailureCase{"Directory", "folder", DirectoryAsFileError, false}),
    TCaseName());

// An empty path fails with NoPath and a message of its own, with no system reason.
TEST_F(TTextFileTest, AnEmptyPathNamesNoFile) {
  for (const bool Truncate : {true, false}) {
    TTextFile File;
    EXPECT_THAT(ThrownBy<EInOutError>([&] { Truncate ? File.Rewrite({}) : File.Append({}); }),
                InOutError(NoPath,
                           "nenhum arquivo de sa\u00edda foi indicado (o caminho "
                           "est\u00e1 vazio)"));
    EXPECT_FALSE(File.IsOpen());
  }
}

struct TDiskFullCase {
  const char* Name;
  std::size_t BufferSize;
  std::size_t Quota;
  bool FailsInWrite;  // else only the close reports it
};
void PrintTo(const TDiskFullCase& Case, std::ostream* Out) { *Out << Case.Name; }

class TDiskFullTest : public TTextFileTest, public ::testing::WithParamInterface<TDiskFullCase> {};

TEST_P(TDiskFullTest, ReportsTheFailureAtTheLatestOnClose) {
  const TDiskFullCase& Case = GetParam();
  const fs::path Path = Scratch / "out.txt";
  TFailingTextFile File(Case.BufferSize);
  // Quota is the number of bytes the file takes before writes fail with disk full.
  File.Quota = Case.Quota;
  File.Rewrite(Path);

  const std::optional<EInOutError> WriteError = ThrownBy<EInOutError>([&] {
    for (int Line = 0; Line < 3; ++Line) {
      File.Write("0123456789");
      File.WriteLn();
    }
  });
  const std::optional<EInOutError> CloseError = ThrownBy<EInOutError>([&] { File.Close(); });

  EXPECT_EQ(WriteError.has_value(), Case.FailsInWrite);
  // Whichever call threw carries the disk-full code under "gravar", and the writer ends closed
  // either way.
  EXPECT_THAT(WriteError ? WriteError : CloseError,
              InOutError(DiskFullError, Failure("gravar", Path, DiskFullError)));
  EXPECT_FALSE(File.IsOpen());
  // The file holds exactly the bytes that fit: a quota of 10 leaves "0123456789", and a quota of 0
  // an empty file.
  EXPECT_EQ(ReadBytes(Path), std::string("0123456789\r\n0123456789\r\n").substr(0, Case.Quota));
}

// A 64 KiB buffer keeps all 36 bytes until Close, so only Close fails; buffers of 8 and 5 bytes
// reach the quota while writing.
INSTANTIATE_TEST_SUITE_P(
    Cases, TDiskFullTest,
    ::testing::Values(TDiskFullCase{"AllAtCloseTenBytesFit", 64 * 1024, 10, false},
                      TDiskFullCase{"AllAtCloseNothingFits", 64 * 1024, 0, false},
                      TDiskFullCase{"EightByteBufferTenBytesFit", 8, 10, true},
                      TDiskFullCase{"FiveByteBufferTwentyBytesFit", 5, 20, true}),
    TCaseName());

TEST_F(TTextFileTest, FailingCloseIsReportedAndLeavesTheFileClosed) {
  const fs::path Path = Scratch / "out.txt";
  TFailingTextFile File;
  // The close fails with DeviceError, yet the bytes reach the file and the writer is left closed.
  File.CloseError = DeviceError;
  File.Rewrite(Path);
  File.Write("abc");
  EXPECT_THAT(ThrownBy<EInOutError>([&] { File.Close(); }),
              InOutError(DeviceError, Failure("fechar", Path, DeviceError)));
  EXPECT_FALSE(File.IsOpen());
  EXPECT_EQ(ReadBytes(Path), "abc");
  // A second Close finds nothing open.
  EXPECT_THAT(ThrownBy<EInOutError>([&] { File.Close(); }), InOutError(FileNotOpen));

  // Both failing: the lost bytes are what is reported.
  File.Quota = 0;
  File.Written.clear();
  File.Rewrite(Path);
  File.Write("abc");
  // CloseError is still set, yet the disk-full error is the one raised.
  EXPECT_THAT(ThrownBy<EInOutError>([&] { File.Close(); }), InOutError(DiskFullError));
  EXPECT_FALSE(File.IsOpen());
}

TEST_F(TTextFileTest, OperationsOnAFileNotOpenFail) {
  TTextFile File;
  const std::function<void()> Operations[] = {
      [&] { File.Write("x"); }, [&] { File.Write(""); }, [&] { File.WriteBlanks(0); },
      [&] { File.WriteLn(); },  [&] { File.Close(); },
  };
  // The second round runs after a Rewrite and Close, checking that the writer is back to not open;
  // writes of nothing fail too.
  for (int Round = 0; Round < 2; ++Round) {
    for (const auto& Operation : Operations)
      EXPECT_THAT(ThrownBy<EInOutError>(Operation), InOutError(FileNotOpen));
    File.Rewrite(Scratch / "out.txt");
    File.Close();
  }
  EXPECT_THAT(
      ThrownBy<EInOutError>([&] { File.Close(); }),
      InOutError(FileNotOpen, "n\u00e3o foi poss\u00edvel fechar: arquivo n\u00e3o aberto"));
}

TEST_F(TTextFileTest, HoldsTheFileAgainstASecondWriterUntilClosed) {
  const fs::path Path = Scratch / "out.txt";
  TTextFile First;
  First.Rewrite(Path);
  First.Write("first run's line\r\n");
  First.Close();
  First.Append(Path);
  First.Write("more");
  // Both ways of opening fail while First holds the file, and neither empties it.
  for (const bool Truncate : {true, false}) {
    SCOPED_TRACE(Truncate ? "Rewrite" : "Append");
    TTextFile Second;
    EXPECT_THAT(
        ThrownBy<EInOutError>([&] { Truncate ? Second.Rewrite(Path) : Second.Append(Path); }),
        InOutError(FileInUse, "n\u00e3o foi poss\u00edvel abrir " + Quoted(Path) +
                                  " para grava\u00e7\u00e3o: o arquivo est\u00e1 em uso por "
                                  "outro programa"));
    EXPECT_FALSE(Second.IsOpen());
    // Readers are let in, and see the first writer's file untouched.
    EXPECT_EQ(ReadBytes(Path), "first run's line\r\n");
  }
  First.Close();
  // "more" reached the file only at First's Close; after that, a new writer may open the file and
  // empty it.
  EXPECT_EQ(ReadBytes(Path), "first run's line\r\nmore");
  TTextFile Third;
  Third.Rewrite(Path);
  Third.Close();
  EXPECT_EQ(ReadBytes(Path), "");
}

// A file marked read-only is refused on every system, even when the system would let the
// user (root) write it; the file stays as it was.
TEST_F(TTextFileTest, ReadOnlyFileIsRefused) {
  const fs::path Path = Scratch / "fixed.txt";
  WriteBytes(Path, "kept");
  // Write permission is taken from everyone.
  fs::permissions(Path, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  for (const bool Truncate : {true, false}) {
    SCOPED_TRACE(Truncate ? "Rewrite" : "Append");
    TTextFile File;
    EXPECT_THAT(ThrownBy<EInOutError>([&] { Truncate ? File.Rewrite(Path) : File.Append(Path); }),
                InOutError(AccessDeniedError, Failure("abrir", Path, AccessDeniedError)));
  }
  EXPECT_EQ(ReadBytes(Path), "kept");
  // Write permission goes back to the owner, so the file is an ordinary one again when the scratch
  // folder is removed.
  fs::permissions(Path, fs::perms::owner_write, fs::perm_options::add);
}

#ifndef _WIN32

// Every kind of entry an output path can name: nothing is ever deleted or replaced; a link is
// written through, to its target (made when missing); what cannot be written fails at once.
TEST_F(TTextFileTest, RewriteWritesThroughLinksAndNeverDeletes) {
  WriteBytes(Scratch / "file", "content");
  fs::create_directory(Scratch / "dir");
  fs::create_symlink(Scratch / "file", Scratch / "link-to-file");
  fs::create_symlink(Scratch / "target", Scratch / "dangling");
  fs::create_directory_symlink(Scratch / "dir", Scratch / "link-to-dir");
  // The FIFO has no reader at any time during the test.
  ASSERT_EQ(::mkfifo((Scratch / "fifo").c_str(), 0600), 0);
  fs::create_symlink(Scratch / "fifo", Scratch / "link-to-fifo");
  const struct {
    const char* Name;
    int Error;            // 0: written
    const char* Written;  // where the bytes land
  } Cases[] = {
      {"file", 0, "file"},
      {"link-to-file", 0, "file"},
      {"dangling", 0, "target"},
      {"dir", EISDIR, nullptr},
      {"link-to-dir", EISDIR, nullptr},
      {"fifo", ENXIO, nullptr},  // nobody reads it
      {"link-to-fifo", ENXIO, nullptr},
  };
  // Each case writes its own name, so the file holding it shows where the bytes went; "dangling"
  // makes "target".
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    TTextFile File;
    const auto Error = ThrownBy<EInOutError>([&] {
      File.Rewrite(Scratch / Case.Name);
      File.Write(Case.Name);
      File.Close();
    });
    if (Case.Written != nullptr) {
      EXPECT_FALSE(Error.has_value());
      EXPECT_EQ(ReadBytes(Scratch / Case.Written), Case.Name);
    } else {
      EXPECT_THAT(Error, InOutError(Case.Error));
    }
  }
  // Every link is still a link afterwards, so none was replaced by a file.
  for (const char* Link : {"link-to-file", "dangling", "link-to-dir", "link-to-fifo"})
    EXPECT_TRUE(fs::is_symlink(Scratch / Link)) << Link;
  EXPECT_EQ(fs::status(Scratch / "fifo").type(), fs::file_type::fifo);
  EXPECT_TRUE(fs::is_directory(Scratch / "dir"));
}

// A device is written as it is, never emptied or replaced.
TEST_F(TTextFileTest, DeviceIsWrittenAsItIs) {
  TTextFile File;
  // Rewrite, Write and Close on /dev/null must all pass without an error.
  File.Rewrite("/dev/null");
  File.Write("nothing");
  File.Close();
  // The device is still a character device after the run.
  EXPECT_TRUE(fs::is_character_file("/dev/null"));
}

#endif

}  // namespace
