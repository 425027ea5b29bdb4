// The run through a recording host: bytes written, messages, what is left on disk and what
// the host is given back on every way out.
#include <cerrno>
#include <cwctype>
#include <fstream>
#include <vector>

#include "UConversionRun.h"
#include "UFailingTextFile.h"
#include "UPacketBuilder.h"
#include "URecordingHost.h"
#include "USystemErrors.h"
#include "UTestSupport.h"

#ifdef _WIN32
#include <windows.h>
#endif

using namespace UConversionRun;
using namespace UTestSupport;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Not;

namespace {

class ConversionRun : public ::testing::Test {
 protected:
  void SetUp() override {
    UAlgumasFuncoes::ResetEstimator();
    UAlgumasFuncoes::SetClock([] { return 46000.5; });
    Host.Input = Dir / "entrada.xml";
    Host.Output = Dir / "saida.txt";
  }
  void TearDown() override { UAlgumasFuncoes::SetClock(nullptr); }

  TRunResult Run() { return RunConversion(Host, DataSet, Output); }
  TRunResult Run(UTextFile::TTextFile& Writer) { return RunConversion(Host, DataSet, Writer); }

  void ExpectGivenBack() {
    ASSERT_THAT(Host.BusyStates, Not(IsEmpty()));
    EXPECT_TRUE(Host.GivenBack());
  }

  TScratchDir Dir;
  TRecordingHost Host;
  UClientDataSet::TClientDataSet DataSet;
  UTextFile::TTextFile Output;
};

}  // namespace

TEST_F(ConversionRun, WritesEveryRecordAndGivesTheHostBack) {
  // An unused field before the twelve, which the lines leave out.
  WriteBytes(Host.Input, Packet(3, TPacketShape().WithExtraField()));
  WriteBytes(Host.Output, "old contents that must go");

  const TRunResult Result = Run();

  EXPECT_EQ(Result.Outcome, TRunOutcome::Converted);
  EXPECT_EQ(Result.RecordsWritten, 3);
  EXPECT_EQ(ReadBytes(Host.Output), Line(1) + Line(2) + Line(3));
  EXPECT_EQ(Line(1).size(), 173u);
  EXPECT_THAT(Host.Messages, IsEmpty());
  EXPECT_EQ(Host.MaxSeen, 3);
  EXPECT_EQ(Host.Pumps, 3);
  EXPECT_EQ(Host.BusyStates, (std::vector<bool>{true, false}));
  EXPECT_EQ(Host.Bar.Position, 0);
  // The clock stands still: the first record restarts the measurement, the others estimate 0.
  EXPECT_THAT(Host.StatusTexts,
              ElementsAre("Tempo Restante Indefinido", "0 Minuto(s) 0 Segundo(s) Restante(s)",
                          "0 Minuto(s) 0 Segundo(s) Restante(s)"));
}

TEST_F(ConversionRun, ValuesAreFittedNotCut) {
  const std::string Long35(35, 'U');
  // Names in lower case; an over-long first column, a line break inside a value, a trailing
  // no-break space, blanks.
  const TPacketShape Shape = TPacketShape().InLowerCase().WithExtraField();
  const std::string RowText = Row(
      1, {{"CO_UNIDADE", Long35}, {"NO_FANTASIA", " &#009;Sa&#250;de&#013;&#010;Centro&#160;  "}},
      Shape);
  WriteBytes(Host.Input, PacketWithRowData("<ROW " + RowText + "/>", Shape));

  ASSERT_EQ(Run().Outcome, TRunOutcome::Converted);

  const std::string Bytes = ReadBytes(Host.Output);
  const std::string Fantasia =
      "Sa\xfa"
      "de\r\nCentro\xa0";
  EXPECT_EQ(Bytes.substr(0, 35), Long35);
  EXPECT_EQ(Bytes.substr(35, 60), Fantasia + std::string(60 - Fantasia.size(), ' '));
  EXPECT_EQ(Bytes.size(), 173u + 4u);
}

// A record is put into the output's buffer whole when there is room for it, and column by
// column when there is not (or when a value does not fit): the bytes are the same, and the
// buffer is written out only when full, wherever it fills.
TEST_F(ConversionRun, RecordsAreTheSameWhereverTheBufferFills) {
  const std::string TooLong(35, 'U');
  std::string RowData, Expected;
  for (int N = 1; N <= 40; ++N) {
    const std::string Fantasia(static_cast<std::size_t>(N * 3 % 61), 'f');
    TValues InRow{{"NO_FANTASIA", Fantasia}}, InLine{{"NO_FANTASIA", Fantasia}};
    if (N == 7) InRow = InLine = {{"CO_UNIDADE", TooLong}};  // longer than its column
    if (N == 13) InRow = {{"NU_CNPJ", " a&amp;b&#009;"}}, InLine = {{"NU_CNPJ", "a&b"}};
    if (N == 21) InRow = InLine = {{"CO_DUMARE", "1234567"}};  // exactly its width
    RowData.append("<ROW ").append(Row(N, InRow)).append("/>");
    Expected += Line(N, InLine);
  }
  WriteBytes(Host.Input, PacketWithRowData(RowData));
  for (const std::size_t BufferSize : {64, 172, 173, 188, 189, 190, 256, 347, 1000, 65536}) {
    TFailingTextFile Writer(BufferSize);
    ASSERT_EQ(Run(Writer).Outcome, TRunOutcome::Converted) << BufferSize;
    EXPECT_EQ(ReadBytes(Host.Output), Expected) << "buffer of " << BufferSize;
    EXPECT_EQ(static_cast<std::size_t>(Writer.Writes),
              (Expected.size() + BufferSize - 1) / BufferSize)
        << "buffer of " << BufferSize;
  }
}

// A value that cannot be read fails its record at its column, after the columns before it.
TEST_F(ConversionRun, UnreadableValueFailsItsRecordAtItsColumn) {
  std::string RowData, Expected;
  for (int N = 1; N <= 5; ++N) {
    const std::string Cnpj = N == 5 ? "12.345" : std::to_string(N * 1000);
    RowData.append("<ROW ").append(Row(N, "NU_CNPJ", Cnpj)).append("/>");
    Expected += Line(N, "NU_CNPJ", Cnpj);
  }
  std::string Bytes = PacketWithRowData(RowData);
  const std::string Cnpj = "attrname=\"NU_CNPJ\" fieldtype=\"string\"";
  Bytes.replace(Bytes.find(Cnpj), Cnpj.size(), "attrname=\"NU_CNPJ\" fieldtype=\"i8\"");
  WriteBytes(Host.Input, Bytes);
  const TRunResult Result = Run();
  EXPECT_EQ(Result.Outcome, TRunOutcome::RecordFailed);
  EXPECT_EQ(Result.RecordsWritten, 4);
  ASSERT_EQ(Host.Causes.size(), 1u);
  EXPECT_THAT(Host.Causes[0], ::testing::StartsWith("Registro 5, campo NU_CNPJ: "));
  EXPECT_EQ(ReadBytes(Host.Output), Expected.substr(0, 4 * 173) + Line(5).substr(0, 139));
}

TEST_F(ConversionRun, EmptyDatasetGivesEmptyFileAndNoMessage) {
  WriteBytes(Host.Input, Packet(0));
  WriteBytes(Host.Output, "old");
  EXPECT_EQ(Run().Outcome, TRunOutcome::Converted);
  EXPECT_TRUE(std::filesystem::exists(Host.Output));
  EXPECT_EQ(std::filesystem::file_size(Host.Output), 0u);
  EXPECT_THAT(Host.Messages, IsEmpty());
  EXPECT_THAT(Host.StatusTexts, IsEmpty());
  ExpectGivenBack();
}

// A packet written by another program while its records are read: the run fails as a record
// that cannot be converted, saying why, and the lines before stay.
TEST_F(ConversionRun, AnInputChangedDuringTheRunFailsItsRecords) {
  class TWriterMeanwhile : public TRecordingHost {
   public:
    void ProcessMessages() override {
      TRecordingHost::ProcessMessages();
      if (Bar.Position == 1 && !Written) {
        std::ofstream(Input, std::ios::binary | std::ios::app) << "<!-- 20 bytes more -->";
        Written = true;
      }
    }
    bool Written = false;
  } Writer;
  Writer.Input = Host.Input;
  Writer.Output = Host.Output;
  WriteBytes(Host.Input, Packet(3));
  const TRunResult Result = RunConversion(Writer, DataSet, Output);
  EXPECT_EQ(Result.Outcome, TRunOutcome::RecordFailed);
  EXPECT_THAT(Writer.Messages, ElementsAre(RecordFailureMessage));
  ASSERT_EQ(Writer.Causes.size(), 1u);
  EXPECT_THAT(Writer.Causes[0], ::testing::HasSubstr("mudou depois de carregado"));
  EXPECT_EQ(ReadBytes(Host.Output), Lines(Result.RecordsWritten));
  EXPECT_TRUE(Writer.GivenBack());
}

TEST_F(ConversionRun, MissingFieldKeepsTheColumnsBeforeIt) {
  WriteBytes(Host.Input, Packet(2, TPacketShape().WithExtraField().Without("NU_CPF")));
  const TRunResult Result = Run();
  EXPECT_EQ(Result.Outcome, TRunOutcome::RecordFailed);
  EXPECT_THAT(Host.Messages, ElementsAre(RecordFailureMessage));
  EXPECT_EQ(ReadBytes(Host.Output), Line(1).substr(0, 153));
  EXPECT_THAT(Host.StatusTexts, IsEmpty());
  ExpectGivenBack();
}

TEST_F(ConversionRun, LoadFailureLeavesAnEmptyOutput) {
  struct TCase {
    const char* Name;
    std::string Bytes;
    bool Write;
  };
  const TCase Cases[] = {{"not a packet", "just text", true},
                         {"empty file", "", true},
                         {"truncated", Packet(1).substr(0, 300), true},
                         {"missing file", "", false}};
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    std::filesystem::remove(Host.Input);
    if (Case.Write) WriteBytes(Host.Input, Case.Bytes);
    WriteBytes(Host.Output, "earlier file");
    Host.Messages.clear();
    EXPECT_EQ(Run().Outcome, TRunOutcome::LoadFailed);
    EXPECT_THAT(Host.Messages, ElementsAre(LoadFailureMessage));
    EXPECT_EQ(ReadBytes(Host.Output), "");
    EXPECT_TRUE(std::filesystem::exists(Host.Output));
    ExpectGivenBack();
  }
}

TEST_F(ConversionRun, RefusesTheInputAsOutputWhateverTheSpelling) {
  const std::string Input = Packet(1);
  WriteBytes(Host.Input, Input);
  std::filesystem::create_directory(Dir / "sub");
  std::filesystem::create_hard_link(Host.Input, Dir / "hard.xml");
  std::vector<std::filesystem::path> Outputs = {Host.Input, Dir.Path / "sub" / ".." / "entrada.xml",
                                                Dir / "hard.xml"};
#ifndef _WIN32
  // MinGW's library cannot make symbolic links.
  std::filesystem::create_symlink(Host.Input, Dir / "link.xml");
  Outputs.push_back(Dir / "link.xml");
#endif
  for (const std::filesystem::path& Output : Outputs) {
    SCOPED_TRACE(Output.string());
    Host.Output = Output;
    Host.Messages.clear();
    EXPECT_EQ(Run().Outcome, TRunOutcome::SameFile);
    EXPECT_THAT(Host.Messages, ElementsAre(SameFileMessage));
    EXPECT_EQ(ReadBytes(Host.Input), Input);
  }
  EXPECT_THAT(Host.BusyStates, IsEmpty());
}

TEST_F(ConversionRun, OutputThatCannotBeCreatedReportsItsOwnCause) {
  WriteBytes(Host.Input, Packet(1));
  Host.Output = Dir / "no-such-folder" / "saida.txt";
  EXPECT_THAT(ThrownBy<UTextFile::EInOutError>([&] { Run(); }), InOutError(PathNotFoundError));
  EXPECT_THAT(Host.Messages, IsEmpty());
  ExpectGivenBack();
  EXPECT_FALSE(DataSet.Active());  // the input was never read
}

TEST_F(ConversionRun, DiskFullMidRunFailsTheRecord) {
  WriteBytes(Host.Input, Packet(3));
  TFailingTextFile Writer(128, 200);
  const TRunResult Result = Run(Writer);
  EXPECT_EQ(Result.Outcome, TRunOutcome::RecordFailed);
  EXPECT_EQ(Result.RecordsWritten, 1);  // the flush in the second record fails
  EXPECT_THAT(Host.Messages, ElementsAre(RecordFailureMessage));
  EXPECT_EQ(ReadBytes(Host.Output), (Line(1) + Line(2)).substr(0, 200));
  ExpectGivenBack();
}

TEST_F(ConversionRun, FailingCloseIsReportedAfterTheHostIsGivenBack) {
  WriteBytes(Host.Input, Packet(1));
  TFailingTextFile Writer;
  Writer.CloseError = DeviceError;
  EXPECT_THAT(ThrownBy<UTextFile::EInOutError>([&] { Run(Writer); }), InOutError(DeviceError));
  ExpectGivenBack();
  EXPECT_FALSE(Writer.IsOpen());
}

// A second run on an output that a first run is writing fails before it reads its input or
// changes anything of the first run's file; once the first has closed it, a run goes through.
TEST_F(ConversionRun, OutputHeldByAnotherRunIsLeftAlone) {
  WriteBytes(Host.Input, Packet(2));
  UTextFile::TTextFile FirstRun;
  FirstRun.Rewrite(Host.Output);
  FirstRun.Write("first run, half a line");
  FirstRun.Close();
  FirstRun.Append(Host.Output);
  const auto Error = ThrownBy<UTextFile::EInOutError>([&] { Run(); });
  EXPECT_THAT(Error, InOutError(UTextFile::FileInUse));
  EXPECT_THAT(Host.Messages, IsEmpty());
  ExpectGivenBack();
  EXPECT_FALSE(DataSet.Active());
  EXPECT_EQ(ReadBytes(Host.Output), "first run, half a line");
  FirstRun.Close();
  EXPECT_EQ(Run().Outcome, TRunOutcome::Converted);
  EXPECT_EQ(ReadBytes(Host.Output), Line(1) + Line(2));
}

#ifdef _WIN32

// The spellings Windows gives one file: the \\?\ prefix, another case, the short name, and
// the same folder through another drive (under Wine, the host's root is the drive Z:).
TEST_F(ConversionRun, RefusesTheInputAsOutputInWindowsSpellings) {
  const std::string Input = Packet(1);
  const std::filesystem::path Long = Dir / "entrada com nome longo.xml";
  WriteBytes(Long, Input);
  Host.Input = Long;
  std::vector<std::wstring> Outputs = {L"\\\\?\\" + Long.wstring()};
  std::wstring Upper = Long.wstring();
  for (wchar_t& C : Upper) C = static_cast<wchar_t>(std::towupper(C));
  Outputs.push_back(Upper);
  wchar_t Short[MAX_PATH];
  if (const DWORD Size = ::GetShortPathNameW(Long.c_str(), Short, MAX_PATH);
      Size > 0 && Size < MAX_PATH && Long.wstring() != Short)
    Outputs.push_back(Short);
  using TUnixName = char*(__cdecl*)(const wchar_t*);
  if (const auto UnixName = reinterpret_cast<TUnixName>(reinterpret_cast<void*>(
          ::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")))) {
    if (char* Name = UnixName(Long.c_str())) {
      Outputs.push_back(L"Z:" + std::filesystem::path(Name).wstring());
      ::HeapFree(::GetProcessHeap(), 0, Name);
    }
  }
  for (const std::wstring& Output : Outputs) {
    SCOPED_TRACE(std::filesystem::path(Output).string());
    Host.Output = Output;
    Host.Messages.clear();
    EXPECT_EQ(Run().Outcome, TRunOutcome::SameFile);
    EXPECT_THAT(Host.Messages, ElementsAre(SameFileMessage));
    EXPECT_EQ(ReadBytes(Long), Input);
  }
}

#endif
