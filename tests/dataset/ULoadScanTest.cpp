// The load's pass over the whole packet: what it finds, whatever the size of the pieces it
// reads, and what it refuses.
#include "UDataSetErrors.h"
#include "UDataSetTestKit.h"
#include "ULoadScan.h"

namespace {

using testing::HasSubstr;
using UDataSetTestKit::Packet;

ULoadScan::TPacketLayout Scan(const std::string& Bytes, std::size_t ChunkSize,
                              int* Progress = nullptr, bool Halves = false) {
  auto Source = UPacketFile::FromBytes(Bytes, "s.xml");
  const auto Prologue = UPacketProlog::ReadPrologue(Bytes.substr(0, 65536), Bytes.size(), "s.xml");
  UClientDataSet::TReadOptions Options;
  Options.ChunkSize = ChunkSize;
  Options.ParallelFrom = Halves ? 0 : Options.ParallelFrom;
  std::function<void()> Count;
  if (Progress) Count = [Progress] { ++*Progress; };
  return ULoadScan::ScanPacket(*Source, Prologue, Options, Count);
}

// Rows with an edit chain, nested rows, comments and instructions among them, and the
// change log before (or, in a second packet, after) the rows.
const std::string Rows =
    "<ROW RowState=\"5\" Id=\"1\"/><!-- c --><ROW RowState=\"4\" Id=\"2\"><N><ROW Id=\"x\"/></N>"
    "</ROW><?pi x?><ROW RowState=\"4\" Id=\"3\"/><OTHER/><ROW RowState=\"12\" Id=\"10\"/>";
const std::string Fields = "<FIELD attrname=\"Id\" fieldtype=\"i4\"/>";

TEST(PacketScan, CountsTheRowsAndNotesWhereLinkedOnesLie) {
  const std::string Bytes = Packet(Fields, Rows, " CHANGE_LOG=\"1 0 4 2 0 4 3 0 4 4 1 8\"");
  const auto Layout = Scan(Bytes, 1 << 20);
  EXPECT_EQ(Layout.RowCount, 4u);
  EXPECT_EQ(Layout.RecordCount, 3u);
  EXPECT_TRUE(Layout.HasRows);
  EXPECT_EQ(Bytes.substr(Layout.RowsBegin - 9, 9), "<ROWDATA>");
  ASSERT_EQ(Layout.LinkedRows.size(), 1u);  // the only visible row with a link
  EXPECT_EQ(Layout.LinkedRows[0].Row, 4u);
  EXPECT_EQ(Bytes.substr(Layout.LinkedRows[0].Offset, 26), "<ROW RowState=\"12\" Id=\"10\"");
  ASSERT_EQ(Layout.Fields.Fields().size(), 1u);
  EXPECT_FALSE(Layout.Utf8);
}

// The rows the change log links are found again, where they lie, in the stretches between
// the marks that hold them (pieces of any size, the load in halves or not).
TEST(PacketScan, AChangeLogAfterTheRowsIsStillFollowed) {
  const std::string Bytes = "<DATAPACKET><ROWDATA>" + Rows + Rows + "</ROWDATA><METADATA><FIELDS>" +
                            Fields +
                            "</FIELDS><PARAMS CHANGE_LOG=\"4 1 8 6 2 8 8 6 8\"/></METADATA>"
                            "</DATAPACKET>";
  for (const std::size_t Chunk : {std::size_t(1) << 20, std::size_t(7), std::size_t(60)})
    for (const bool Halves : {false, true}) {
      const auto Layout = Scan(Bytes, Chunk, nullptr, Halves);
      ASSERT_EQ(Layout.LinkedRows.size(), 3u) << Chunk;
      const std::size_t Second = Bytes.find("<ROW", Bytes.find("Id=\"10\""));
      EXPECT_EQ(Layout.LinkedRows[0].Row, 4u);
      EXPECT_EQ(Layout.LinkedRows[0].Offset, Bytes.find("<ROW RowState=\"12\""));
      EXPECT_EQ(Layout.LinkedRows[1].Row, 6u);
      EXPECT_EQ(Layout.LinkedRows[1].Offset, Bytes.find("<ROW RowState=\"4\" Id=\"2\"", Second));
      EXPECT_EQ(Layout.LinkedRows[2].Row, 8u);
      EXPECT_EQ(Layout.LinkedRows[2].Offset, Bytes.find("<ROW RowState=\"12\"", Second));
    }
}

// Pieces of every size from one byte up find the same.
TEST(PacketScan, ThePiecesItReadsChangeNothing) {
  const std::string Bytes = Packet(Fields, Rows, " CHANGE_LOG=\"1 0 4 2 0 4 3 0 4 4 1 8\"",
                                   UTestSupport::Utf8Declaration);
  const auto Whole = Scan(Bytes, 1 << 20);
  for (std::size_t Chunk = 1; Chunk < 80; ++Chunk) {
    int Pieces = 0;
    const auto Layout = Scan(Bytes, Chunk, &Pieces);
    EXPECT_EQ(Layout.RowCount, Whole.RowCount) << Chunk;
    EXPECT_EQ(Layout.RecordCount, Whole.RecordCount) << Chunk;
    EXPECT_EQ(Layout.RowsBegin, Whole.RowsBegin) << Chunk;
    ASSERT_EQ(Layout.LinkedRows.size(), 1u) << Chunk;
    EXPECT_EQ(Layout.LinkedRows[0].Offset, Whole.LinkedRows[0].Offset) << Chunk;
    EXPECT_EQ(Layout.ChangeLog, Whole.ChangeLog) << Chunk;
    EXPECT_TRUE(Layout.Utf8);
    EXPECT_GT(Pieces, 0) << "no progress reported while reading in pieces";
  }
}

// The marks cut the rows into pieces of a chunk or two, whatever lies between the rows (a
// piece holding all of a long run of blanks would need memory in proportion to it), and
// each knows how many rows come before it; read in halves or not.
TEST(PacketScan, MarksCutTheRowsIntoPiecesOfAChunkOrTwo) {
  const std::string Bytes =
      Packet(Fields, "<ROW Id=\"1\"/>" + std::string(5000, ' ') + "<!-- c --><ROW Id=\"2\"/>" +
                         std::string(3000, '\n') + "<ROW Id=\"3\"/><ROW Id=\"4\"/>");
  for (const bool Halves : {false, true}) {
    const auto Layout = Scan(Bytes, 100, nullptr, Halves);
    ASSERT_EQ(Bytes.substr(Layout.RowsEnd - 10, 10), "</ROWDATA>");
    ASSERT_GT(Layout.RowMarks.size(), 35u) << Halves;
    std::uint64_t From = Layout.RowsBegin;
    for (const ULoadScan::TRowMark& Mark : Layout.RowMarks) {
      EXPECT_LE(Mark.Offset - From, 200u + 20u) << Halves;
      std::uint32_t Rows = 0;
      for (auto At = Bytes.find("<ROW ", Layout.RowsBegin); At < Mark.Offset;
           At = Bytes.find("<ROW ", At + 1))
        ++Rows;
      EXPECT_EQ(Mark.RowsBefore, Rows) << Mark.Offset;
      From = Mark.Offset;
    }
    EXPECT_LE(Layout.RowsEnd - From, 200u + 20u) << Halves;
  }
}

TEST(PacketScan, AnUndeclaredFileIsUtf8OnlyWhenAllOfItIs) {
  const std::string Utf8Row = "<ROW Id=\"\xC3\xA9\"/>";
  EXPECT_TRUE(Scan(Packet(Fields, Utf8Row), 5).Utf8);
  EXPECT_FALSE(Scan(Packet(Fields, Utf8Row + "<ROW Id=\"\xE9\"/>"), 5).Utf8);
  EXPECT_FALSE(Scan(Packet(Fields, "<ROW Id=\"a\"/>"), 5).Utf8);  // ASCII: bytes as they stand
}

struct TFaultCase {
  const char* Name;
  std::string Bytes;
  const char* Reason;
  std::int64_t Offset;  // -2: not checked
};

class ScanFault : public testing::TestWithParam<TFaultCase> {};

// The same failure, at the same place, whatever the size of the pieces; and a failure in
// either half when the rows are read in two halves at once.
TEST_P(ScanFault, IsALoadFailureAtItsPlace) {
  for (const std::size_t Chunk : {std::size_t(1) << 20, std::size_t(3), std::size_t(16)}) {
    const auto Error = UTestSupport::ThrownBy<UClientDataSet::EDataSetError>(
        [&] { Scan(GetParam().Bytes, Chunk); });
    ASSERT_TRUE(Error) << Chunk;
    EXPECT_THAT(Error->Reason, HasSubstr(GetParam().Reason)) << Chunk;
    if (GetParam().Offset != -2) {
      EXPECT_EQ(Error->Offset, GetParam().Offset) << Chunk;
    }
  }
  EXPECT_THROW(Scan(GetParam().Bytes + std::string(256, ' '), 5, nullptr, true),
               UClientDataSet::EDataSetError);
}

const std::string Good = Packet(Fields, "<ROW Id=\"1\"/><ROW Id=\"2\"/>");

INSTANTIATE_TEST_SUITE_P(
    PacketScan, ScanFault,
    testing::Values(
        TFaultCase{"NulBetweenRows",
                   Packet(Fields, std::string("<ROW Id=\"1\"/>\0<ROW Id=\"2\"/>", 27)), "byte nulo",
                   static_cast<std::int64_t>(Good.find("<ROW Id=\"2\"/>"))},
        TFaultCase{"NulAfterRowData", Packet(Fields, std::string("\0<ROW Id=\"1\"/>", 14)),
                   "byte nulo", static_cast<std::int64_t>(Good.find("<ROW Id"))},
        TFaultCase{"TwoPackets", Good + Good, "outro elemento depois do elemento raiz",
                   static_cast<std::int64_t>(Good.size() + Good.find("<DATAPACKET"))},
        TFaultCase{"TextAfterThePacket", Good + " x", "texto depois do elemento raiz",
                   static_cast<std::int64_t>(Good.size())},
        TFaultCase{"TextBeforeTheRoot",
                   "<?xml version=\"1.0\"?> x" + Good.substr(Good.find("<DATA")),
                   "texto fora do elemento raiz", 21},
        TFaultCase{"DoctypeWithEntities",
                   "<!DOCTYPE DATAPACKET [<!ENTITY e \"X\">]>" + Good.substr(Good.find("<DATA")),
                   "DOCTYPE", 21},
        TFaultCase{"CDataAtTheTopLevel", Good + "<![CDATA[x]]>", "CDATA",
                   static_cast<std::int64_t>(Good.size())},
        TFaultCase{"EndTagOfAnother", Packet(Fields, "<ROW Id=\"1\"></ROWS>"), "</ROWS>", -2},
        TFaultCase{"CutInsideARow", Good.substr(0, Good.find("Id=\"2") + 5), "termina no meio", -2},
        TFaultCase{"Unclosed", Good.substr(0, Good.size() - 13), "antes de fechar <DATAPACKET>",
                   -2},
        TFaultCase{"OtherRoot", "<TABLE><ROW a=\"1\"/></TABLE>", "\"TABLE\"", 0},
        TFaultCase{"NoMetadata", "<DATAPACKET><ROWDATA/></DATAPACKET>", "METADATA", 0},
        TFaultCase{"Delta", Packet(Fields, "", " DATASET_DELTA=\"True\""), "delta", -2},
        TFaultCase{"RowStateNotANumber", Packet(Fields, "<ROW RowState=\"x\" Id=\"1\"/>"),
                   "RowState", -2}),
    UTestSupport::TCaseName());

}  // namespace
