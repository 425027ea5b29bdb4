// The run through a recording host: bytes written, messages, what is left on disk and what
// the host is given back on every way out.
#include <cerrno>
#include <vector>

#include "UConversionRun.h"
#include "UFailingTextFile.h"
#include "UPacketBuilder.h"
#include "URecordingHost.h"
#include "UTestSupport.h"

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
  std::filesystem::create_symlink(Host.Input, Dir / "link.xml");
  std::filesystem::create_hard_link(Host.Input, Dir / "hard.xml");
  for (const std::filesystem::path& Output :
       {Host.Input, Dir.Path / "sub" / ".." / "entrada.xml", Dir / "link.xml", Dir / "hard.xml"}) {
    SCOPED_TRACE(Output.string());
    Host.Output = Output;
    Host.Messages.clear();
    EXPECT_EQ(Run().Outcome, TRunOutcome::SameFile);
    EXPECT_THAT(Host.Messages, ElementsAre(SameFileMessage));
    EXPECT_EQ(ReadBytes(Host.Input), Input);
    EXPECT_TRUE(std::filesystem::is_symlink(Dir / "link.xml"));
  }
  EXPECT_THAT(Host.BusyStates, IsEmpty());
}

TEST_F(ConversionRun, OutputThatCannotBeCreatedReportsItsOwnCause) {
  WriteBytes(Host.Input, Packet(1));
  Host.Output = Dir / "no-such-folder" / "saida.txt";
  EXPECT_THAT(ThrownBy<UTextFile::EInOutError>([&] { Run(); }), InOutError(ENOENT));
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
  Writer.CloseError = EIO;
  EXPECT_THAT(ThrownBy<UTextFile::EInOutError>([&] { Run(Writer); }), InOutError(EIO));
  ExpectGivenBack();
  EXPECT_FALSE(Writer.IsOpen());
}
