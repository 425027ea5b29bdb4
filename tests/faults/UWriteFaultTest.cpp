// The output failing while it is written: at the first flush, on the bytes of a line end,
// at the final write-out, and the same seen from tradulo-cli with a file-size limit and with
// a pipe whose reader goes away.

#include <cerrno>

#include "UFaultSupport.h"
#include "USystemErrors.h"
#include "USystemText.h"

#ifdef _WIN32
#include <windows.h>
#endif

using namespace UFaultSupport;
using ::testing::AllOf;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;

TEST(WriteFaults, DiskFullOnAFlushFailsThatRecord) {
  struct TCase {
    const char* Name;
    std::size_t Buffer, FullAfter;
    int Records;
    std::size_t BytesKept;
    std::string CauseStarts;
  } const Cases[] = {
      // Byte 128 lies in the eighth column.
      {"the very first flush", 128, 0, 0, 0, "Registro 1, campo CO_PALTIR4: "},
      {"on the CR of the first line end", 172, 171, 0, 171, "Registro 1: "},
      {"on the LF of the first line end", 173, 172, 0, 172, "Registro 1: "},
      {"on the LF of the second line end", 173, 173 + 172, 1, 173 + 172, "Registro 2: "},
  };
  TScratchDir Dir(TScratchPlace::Memory);
  WriteBytes(Dir / "entrada.xml", Packet(3));
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    TFailingTextFile Writer(Case.Buffer, Case.FullAfter);
    const TRun Run = RunFile(Dir, Dir / "entrada.xml", &Writer);
    ExpectClean(Run);
    EXPECT_EQ(Run.Outcome, TRunOutcome::RecordFailed);
    EXPECT_EQ(Run.Records, Case.Records);
    EXPECT_EQ(Run.Output, Lines(3).substr(0, Case.BytesKept));
    ASSERT_EQ(Run.Causes.size(), 1u);
    EXPECT_THAT(Run.Causes[0], AllOf(StartsWith(Case.CauseStarts),
                                     HasSubstr(USystemText::SystemReason(DiskFullError))));
  }
}

TEST(WriteFaults, DiskFullAtTheFinalWriteOutIsNoSuccess) {
  TScratchDir Dir(TScratchPlace::Memory);
  WriteBytes(Dir / "entrada.xml", Packet(2));
  TRecordingHost Host;
  Host.Input = Dir / "entrada.xml";
  Host.Output = Dir / "saida.txt";
  UClientDataSet::TClientDataSet DataSet;
  TFailingTextFile Writer(64 * 1024, 200);
  // An error, not the run ending as if every record had been written.
  EXPECT_THAT(ThrownBy<UTextFile::EInOutError>(
                  [&] { UConversionRun::RunConversion(Host, DataSet, Writer); }),
              InOutError(DiskFullError));
  EXPECT_THAT(Host.Messages, IsEmpty());
  EXPECT_TRUE(Host.GivenBack());
  EXPECT_FALSE(Writer.IsOpen());
  EXPECT_EQ(ReadBytes(Host.Output), Lines(2).substr(0, 200));
}

#ifndef _WIN32

// The program is started as a shell starts it, with SIGXFSZ at its default (which would end
// it without a word): the limit must surface as the write's error.
TEST(WriteFaults, CommandLineAtAFileSizeLimit) {
  TScratchDir Dir;
  WriteBytes(Dir / "grande.xml", Packet(1000));
  WriteBytes(Dir / "pequeno.xml", Packet(10));
  struct TCase {
    const char* Name;
    const char* Input;
    int Rows;
    std::size_t Limit;
    std::string FirstLineHas, ErrHas;
  } const Cases[] = {
      // Past the first buffer: the record being written fails.
      {"mid-run", "grande.xml", 1000, 100000, UConversionRun::RecordFailureMessage,
       "\nCausa: Registro "},
      // Everything still buffered when the run closes the file.
      {"at the close", "pequeno.xml", 10, 1000, "N\xc3\xa3o foi poss\xc3\xadvel gravar", ""},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    TProcessOptions Options;
    Options.FileSizeLimit = Case.Limit;
    const TProcessResult Result = RunCli({Dir / Case.Input, Dir / "saida.txt"}, Options);
    EXPECT_EQ(Result.ExitCode, 1) << Result.Err;
    EXPECT_THAT(FirstLine(Result.Err), HasSubstr(Case.FirstLineHas));
    EXPECT_THAT(Result.Err, HasSubstr(Case.ErrHas));
    EXPECT_EQ(Result.Signal, 0);
    EXPECT_THAT(Result.Err, HasSubstr(USystemText::SystemReason(EFBIG)));
    EXPECT_EQ(ReadBytes(Dir / "saida.txt"), Lines(Case.Rows).substr(0, Case.Limit));
  }
}

// The output is the program's stdout (a link to the descriptor, as /dev/stdout is), a pipe
// whose reader closes after the first bytes: the write fails with EPIPE and the run says so,
// rather than SIGPIPE ending it without a word.
TEST(WriteFaults, CommandLineWritingIntoAClosedPipe) {
  TScratchDir Dir;
  WriteBytes(Dir / "grande.xml", Packet(2000));
  std::filesystem::create_symlink("/proc/self/fd/1", Dir / "stdout");
  TProcessOptions Options;
  Options.CloseStdoutAfter = 1000;
  const TProcessResult Result = RunCli({Dir / "grande.xml", Dir / "stdout"}, Options);
  EXPECT_EQ(Result.Signal, 0);
  EXPECT_EQ(Result.ExitCode, 1);
  EXPECT_EQ(FirstLine(Result.Err), UConversionRun::RecordFailureMessage);
  EXPECT_NE(Result.Err.find(USystemText::SystemReason(EPIPE)), std::string::npos) << Result.Err;
  EXPECT_EQ(Result.Out.substr(0, 1000), Lines(2000).substr(0, 1000));
}

#else

// A named pipe as the output, whose server reads a little and then goes away: the write
// fails and the run says so.
TEST(WriteFaults, CommandLineWritingIntoAClosedPipe) {
  TScratchDir Dir;
  WriteBytes(Dir / "grande.xml", Packet(2000));
  const std::wstring Name =
      L"\\\\.\\pipe\\tradulo-test-" + std::to_wstring(::GetCurrentProcessId());
  // Overlapped, so that a child that never connects cannot hang the test.
  const HANDLE Pipe = ::CreateNamedPipeW(Name.c_str(), PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED,
                                         PIPE_TYPE_BYTE | PIPE_WAIT, 1, 4096, 4096, 0, nullptr);
  ASSERT_NE(Pipe, INVALID_HANDLE_VALUE);
  OVERLAPPED Overlapped{};
  Overlapped.hEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  bool Connected =
      ::ConnectNamedPipe(Pipe, &Overlapped) || ::GetLastError() == ERROR_PIPE_CONNECTED;
  const auto Child = StartCli({Dir / "grande.xml", std::filesystem::path(Name)});
  if (!Connected) Connected = ::WaitForSingleObject(Overlapped.hEvent, 20000) == WAIT_OBJECT_0;
  std::string Got(1000, '\0');
  DWORD Total = 0;
  while (Connected && Total < Got.size()) {
    DWORD Read = 0;
    ::ResetEvent(Overlapped.hEvent);
    if (!::ReadFile(Pipe, Got.data() + Total, static_cast<DWORD>(Got.size() - Total), nullptr,
                    &Overlapped) &&
        ::GetLastError() != ERROR_IO_PENDING)
      break;
    if (!::GetOverlappedResult(Pipe, &Overlapped, &Read, TRUE) || Read == 0) break;
    Total += Read;
  }
  ::CloseHandle(Pipe);
  ::CloseHandle(Overlapped.hEvent);
  const TProcessResult Result = Child->Wait();
  EXPECT_TRUE(Connected) << Result.Err;
  EXPECT_FALSE(Result.TimedOut);
  EXPECT_EQ(Result.ExitCode, 1);
  EXPECT_EQ(FirstLine(Result.Err), UConversionRun::RecordFailureMessage);
  EXPECT_NE(Result.Err.find("\nCausa: Registro "), std::string::npos) << Result.Err;
  EXPECT_EQ(Got.substr(0, Total), Lines(2000).substr(0, Total));
}

#endif
