// The rows read again from the file (URowScanner) and handed out as records in the dataset's
// order (URowStream), however the file is read, and a file that changed under the reader.
#include <algorithm>
#include <fstream>

#include "UDataSetTestKit.h"
#include "URecordOrderCases.h"
#include "URowStream.h"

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

class ChangedFile : public testing::Test {
 protected:
  void SetUp() override {
    UTestSupport::WriteBytes(Path, BigPacket());
    DataSet.SetReadOptions({UClientDataSet::TReadPath::Streaming, 4096, false});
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

#ifndef _WIN32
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
#else
TEST_F(ChangedFile, NoOtherProgramCanWriteItWhileItIsRead) {
  {
    std::ofstream Writer(Path, std::ios::binary | std::ios::trunc);
    EXPECT_FALSE(Writer.is_open()) << "another program could open the packet to write it";
  }
  EXPECT_EQ(ReadToTheEnd(), "");
}
#endif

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
