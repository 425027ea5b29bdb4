// The rows read again from the file (URecordScan) and handed out as records in the dataset's
// order (URecordStream), however the file is read, and a file that changed under the reader.
#include <algorithm>
#include <fstream>

#include "UDataSetTestKit.h"
#include "ULoadScan.h"
#include "UPacketProlog.h"
#include "URecordOrderCases.h"
#include "URecordStream.h"

namespace {

using testing::HasSubstr;
using UClientDataSet::EDatabaseError;
using UClientDataSet::TClientDataSet;
using UDataSetTestKit::Column;
using UDataSetTestKit::Packet;
using URecordOrderCases::TOrderCase;

class StreamOrder : public testing::TestWithParam<TOrderCase> {};

// Each row's Id is its position; the records must come in the change log's order.
TEST_P(StreamOrder, EveryWayOfReadingGivesTheChangeLogsOrder) {
  const TOrderCase& Case = GetParam();
  std::string Rows;
  for (std::size_t Row = 1; Row <= Case.RowStates.size(); ++Row)
    Rows += "<ROW RowState=\"" + std::to_string(Case.RowStates[Row - 1]) + "\" Id=\"" +
            std::to_string(Row) + "\"/><!-- between rows -->";
  std::string Expected;
  for (const std::uint32_t Row : Case.Expected)
    Expected += (Expected.empty() ? "" : "|") + std::to_string(Row);
  const std::string Bytes = Packet("<FIELD attrname=\"Id\" fieldtype=\"i4\"/>", Rows,
                                   " CHANGE_LOG=\"" + Case.ChangeLog + "\"");
  for (const auto& Options : UDataSetTestKit::EveryWayOfReading()) {
    auto DataSet = UDataSetTestKit::Load(Bytes, Options);
    EXPECT_EQ(Column(*DataSet, "Id"), Expected) << Options.ChunkSize;
    EXPECT_EQ(DataSet->RecordCount(), static_cast<std::int32_t>(Case.Expected.size()));
  }
}

INSTANTIATE_TEST_SUITE_P(RowStream, StreamOrder, testing::ValuesIn(URecordOrderCases::Cases()),
                         UTestSupport::TCaseName());

// A packet of a few megabytes whose rows vary in length, order of attributes, escapes,
// absent values and nested rows, with an edit chain across it (or no change log at all,
// which lets the load read its second half on another thread).
std::string BigPacket(bool WithChangeLog = true) {
  std::string Rows;
  for (int Row = 1; Row <= 30000; ++Row) {
    const std::string Id = std::to_string(Row);
    const std::string Name = "Jos\xe9 &amp; filhos " + std::string(Row % 37, 'x') + Id;
    if (Row % 5 == 0)
      Rows += "<ROW OBS=\"linha&#013;&#010;" + Id + "\" NOME=\"" + Name + "\" ID=\"" + Id + "\"/>";
    else if (Row % 7 == 0)
      Rows += "<ROW ID=\"" + Id + "\"><!-- coment\xe1rio --><ROW NOME=\"aninhado\"/></ROW>";
    else
      Rows += "<ROW ID=\"" + Id + "\" NOME=\"" + Name + "\" VALOR=\"" + Id + ".25\"/>";
  }
  return Packet(
      "<FIELD attrname=\"ID\" fieldtype=\"i4\"/><FIELD attrname=\"NOME\" fieldtype=\"string\" "
      "WIDTH=\"80\"/><FIELD attrname=\"VALOR\" fieldtype=\"r8\"/><FIELD attrname=\"OBS\" "
      "fieldtype=\"string\" WIDTH=\"200\"/>",
      Rows, WithChangeLog ? " CHANGE_LOG=\"29999 3 8 3 0 4\"" : "");
}

// Every way of reading gives the same values; returns them.
std::vector<std::string> ReadEveryWay(const std::string& Bytes) {
  std::vector<std::vector<std::string>> Results;
  for (auto Options : UDataSetTestKit::EveryWayOfReading()) {
    if (Options.ChunkSize == 7) Options.ChunkSize = 4093;  // many pieces, in reasonable time
    auto DataSet = UDataSetTestKit::Load(Bytes, Options);
    EXPECT_EQ(DataSet->RecordCount(), 30000);
    Results.push_back(UDataSetTestKit::AllValues(*DataSet));
  }
  for (std::size_t I = 1; I < Results.size(); ++I) EXPECT_EQ(Results[I], Results[0]) << I;
  return Results[0];
}

TEST(RowStream, ALargePacketReadsTheSameEveryWay) {
  const std::string Bytes = BigPacket();
  ASSERT_GT(Bytes.size(), 2u << 20);
  const std::vector<std::string> Values = ReadEveryWay(Bytes);
  ASSERT_EQ(Values.size(), 30000u * 4);
  EXPECT_EQ(Values[2 * 4], "3");
  EXPECT_EQ(Values[3 * 4], "29999");  // row 29999 stands where its first version, row 3, stood
  EXPECT_EQ(Values[5 * 4 + 3], "linha\r\n5");
  EXPECT_EQ(Values[7 * 4 + 1], "");  // row 7 has only its ID; the nested row is none
  EXPECT_EQ(Values[29998 * 4 + 2], "29998,25");
  // Without a change log the load reads its halves on two threads; the records are the same
  // but for the one the log moved.
  std::vector<std::string> InFileOrder = ReadEveryWay(BigPacket(false));
  std::rotate(InFileOrder.begin() + 3 * 4, InFileOrder.begin() + 29998 * 4,
              InFileOrder.begin() + 29999 * 4);
  EXPECT_EQ(InFileOrder, Values);
}

// The values of the fields looked up by name are decoded by the threads that read the rows
// (before the first record, or from a record on when the field is looked up later); they read
// just as values decoded when they are read, and one whose reference does not resolve fails
// its record with the same reason.
TEST(RowStream, ValuesDecodedWhereTheRowsAreReadReadAsTheOthers) {
  using UDataSetTestKit::AllValues;
  const std::string Accent[] = {"\xe9", "\xc3\xa9"};  // as Windows-1252, as UTF-8
  for (const bool Utf8 : {false, true}) {
    std::string Rows;
    for (int Row = 1; Row <= 3000; ++Row) {
      const std::string Id = std::to_string(Row);
      const std::string Name = Row == 1777 ? "Jos" + Accent[Utf8] + " & bogus &x " + Id
                                           : "S&#227;o Jos" + Accent[Utf8] + "\t&amp; filhos" +
                                                 std::string(Row % 23, 'x') +
                                                 (Row % 3 == 0 ? " linha\r\nnova " : " ") + Id;
      Rows +=
          "<ROW ID=\"" + Id + "\" NOME=\"" + Name + "\" OBS=\"" + Accent[Utf8] + Id + "&lt;\"/>";
    }
    const std::string Bytes = Packet(
        "<FIELD attrname=\"ID\" fieldtype=\"i4\"/><FIELD attrname=\"NOME\" fieldtype=\"string\" "
        "WIDTH=\"80\"/><FIELD attrname=\"OBS\" fieldtype=\"string\" WIDTH=\"20\"/>",
        Rows, "", Utf8 ? UDataSetTestKit::Utf8Declaration : UDataSetTestKit::PlainDeclaration);
    auto Whole = UDataSetTestKit::Load(Bytes, UDataSetTestKit::WholeDocument());
    const std::vector<std::string> Expected = AllValues(*Whole);
    ASSERT_EQ(Expected.size(), 3u * 3000);
    EXPECT_EQ(Expected[1 * 3 + 1], "S\xe3o Jos\xe9 & filhosxx 2");
    EXPECT_EQ(Expected[2 * 3 + 1], "S\xe3o Jos\xe9 & filhosxxx linha nova 3");
    EXPECT_THAT(Expected[1776 * 3 + 1], HasSubstr("& bogus &x"));
    for (auto Options : UDataSetTestKit::EveryWayOfReading()) {
      if (Options.WholeDocument) continue;
      if (Options.ChunkSize == 7) Options.ChunkSize = 1021;  // many segments
      // Looked up at record 1500; then the records read again, by a stream that decodes the
      // two fields from its start.
      auto DataSet = UDataSetTestKit::Load(Bytes, Options);
      for (const int Pass : {1, 2}) {
        std::vector<std::string> Values;
        for (DataSet->First(); !DataSet->Eof(); DataSet->Next()) {
          if (DataSet->RecNo() == 1500) {
            DataSet->FieldByName("nome");
            DataSet->FieldByName("OBS");
          }
          for (int Index = 0; Index < 3; ++Index) {
            try {
              Values.emplace_back(DataSet->Fields(Index).AsString());
            } catch (const EDatabaseError& Error) {
              Values.push_back(std::string("!") + Error.what());
            }
          }
        }
        EXPECT_EQ(Values, Expected) << Utf8 << " " << Options.ChunkSize << " " << Pass;
      }
    }
  }
}

// The values of the fields kept come with each record, decoded once, from rows of any layout;
// the others come with the record read whole, as they stand in the file.
TEST(RowStream, TheFieldsKeptComeDecodedTheOthersWithTheWholeRecordAsTheyStand) {
  std::string Rows;
  for (int Row = 1; Row <= 400; ++Row) {
    const std::string Id = std::to_string(Row);
    const std::string Value = (Row % 50 == 0 ? "a & b" : "&amp;lt;&#227;") + Id;
    Rows += "<ROW A=\"" + Value + "\" B=\"" + Value +
            (Row % 3 == 0 ? "\"\n C='" + Id + "' />" : "\" C=\"" + Id + "\"/>");
  }
  const std::string Bytes = Packet(
      "<FIELD attrname=\"A\" fieldtype=\"string\" WIDTH=\"20\"/><FIELD attrname=\"B\" "
      "fieldtype=\"string\" WIDTH=\"20\"/><FIELD attrname=\"C\" fieldtype=\"i4\"/>",
      Rows);
  auto Source = UPacketFile::FromBytes(Bytes, "s.xml");
  UClientDataSet::TReadOptions Options;
  Options.ChunkSize = 512;  // many segments
  const ULoadScan::TPacketLayout Layout = ULoadScan::ScanPacket(
      *Source, UPacketProlog::ReadPrologue(Bytes, Bytes.size(), "s.xml"), Options);
  const auto Text = [](const UPacketFields::TValueSpan& Value) {
    return (Value.NeedsDecoding ? "raw " : "") + std::string(Value.Data, Value.Length);
  };
  for (const std::size_t Workers : {0, 2}) {
    Options.Parallel = Workers != 0;
    Options.RowWorkers = Workers;
    URecordStream::TRecordStream Stream(*Source, Layout, Options, {0, 1});
    for (int Row = 1; Row <= 400; ++Row) {
      ASSERT_TRUE(Stream.Next());
      const std::string Id = std::to_string(Row);
      const std::string Raw = (Row % 50 == 0 ? "raw a & b" : "raw &amp;lt;&#227;") + Id;
      ASSERT_EQ(Stream.ValueCount(), 1u);
      EXPECT_EQ(Stream.Values()[0].Field, 1u);
      EXPECT_EQ(Text(Stream.Values()[0]), Row % 50 == 0 ? "a & b" + Id : "&lt;\xe3" + Id) << Row;
      const UPacketFields::TValueSpan* Whole = nullptr;
      std::size_t Count = 0;
      Stream.WholeRecord(Whole, Count);
      ASSERT_EQ(Count, 3u);
      for (std::size_t Field = 0; Field < 3; ++Field) EXPECT_EQ(Whole[Field].Field, Field);
      EXPECT_EQ(Text(Whole[0]), Raw) << Row;
      EXPECT_EQ(Text(Whole[1]), Raw) << Row;
      EXPECT_EQ(Text(Whole[2]), Id) << Row;
    }
    EXPECT_FALSE(Stream.Next());
  }
}

class ChangedFile : public testing::Test {
 protected:
  void SetUp() override {
    UTestSupport::WriteBytes(Path, BigPacket());
    DataSet.SetReadOptions({nullptr, 4096, false});
    DataSet.LoadFromFile(Path);
  }
  // Reads to the end; the failure's text, if any.
  std::string ReadToTheEnd() {
    const auto Error = UTestSupport::ThrownBy<EDatabaseError>([this] {
      for (; !DataSet.Eof(); DataSet.Next()) DataSet.FieldByName("NOME").AsString();
    });
    return Error ? Error->what() : "";
  }
  UTestSupport::TScratchDir Scratch;
  std::filesystem::path Path = Scratch / "grande.xml";
  TClientDataSet DataSet;
};

// Other programs may write the packet while it is read (a spreadsheet that exported it may
// hold it open): what they change fails the records, however they change it.
TEST_F(ChangedFile, ACutFileFailsTheRecordsInsteadOfEndingThemEarly) {
  std::string Cut = BigPacket();
  Cut.resize(Cut.size() / 2);
  UTestSupport::WriteBytes(Path, Cut);
  EXPECT_THAT(ReadToTheEnd(), HasSubstr("mudou depois de carregado"));
}

TEST_F(ChangedFile, ALongerFileFailsAtTheEnd) {
  UTestSupport::WriteBytes(Path, BigPacket() + "\n");
  EXPECT_THAT(ReadToTheEnd(), HasSubstr("mudou depois de carregado"));
}

// One letter of a value changed in place, the file's size and modification time as they
// were: the rows read the same, but the file has changed.
TEST_F(ChangedFile, ASameSizeRewriteWithItsTimePutBackFailsAtTheEnd) {
  const auto Modified = std::filesystem::last_write_time(Path);
  std::string Bytes = BigPacket();
  const std::size_t Value = Bytes.rfind("NOME=\"") + 6;
  Bytes[Value] = Bytes[Value] == 'X' ? 'Y' : 'X';
  UTestSupport::WriteBytes(Path, Bytes);
  std::filesystem::last_write_time(Path, Modified);
  EXPECT_THAT(ReadToTheEnd(), HasSubstr("mudou depois de carregado"));
}

TEST_F(ChangedFile, TheFileIsLetGoOfAndReadAgainOnlyAsItWas) {
  EXPECT_EQ(ReadToTheEnd(), "");
  // At the end the file is let go of: another program may change it, and a new pass over
  // the records reads it again, if it is still what was loaded.
  DataSet.First();
  EXPECT_EQ(DataSet.FieldByName("ID").AsString(), "1");
  DataSet.ReleaseFile();
  EXPECT_TRUE(DataSet.Eof());
  EXPECT_EQ(DataSet.RecordCount(), 30000);
  UTestSupport::WriteBytes(Path, "<DATAPACKET/>");
  const auto Error = UTestSupport::ThrownBy<EDatabaseError>([this] { DataSet.First(); });
  ASSERT_TRUE(Error);
  EXPECT_THAT(Error->what(), HasSubstr("mudou depois de carregado"));
}

}  // namespace
