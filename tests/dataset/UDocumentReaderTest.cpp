// The whole-document reader on its own: the records in order, their values where the bytes
// hold them, and what it refuses beyond what its parser does.
#include "UDataSetErrors.h"
#include "UDataSetTestKit.h"
#include "UDocumentReader.h"

namespace {

using UDataSetTestKit::Packet;

UDocumentReader::TPacketDocument Read(const std::string& Bytes) {
  auto Source = UPacketFile::FromBytes(Bytes, "d.xml");
  UDocumentReader::TPacketDocument Document;
  UDocumentReader::ReadDocument(*Source, UPacketProlog::ReadPrologue(Bytes, Bytes.size(), "d.xml"),
                                Document);
  return Document;
}

TEST(DocumentReader, RecordsInTheChangeLogsOrderWithTheirRawValues) {
  const auto Document = Read(Packet(
      "<FIELD attrname=\"Id\" fieldtype=\"i4\"/><FIELD attrname=\"S\" fieldtype=\"string\"/>",
      "<ROW RowState=\"5\" Id=\"1\"/><ROW RowState=\"4\" Id=\"2\" S=\"a&amp;b\"/>"
      "<ROW RowState=\"12\" Id=\"10\" S=\"x\ty\"/>",
      " CHANGE_LOG=\"1 0 4 2 0 4 3 1 8\""));
  ASSERT_EQ(Document.Records.size(), 2u);
  const auto Value = [&](std::size_t Record, std::size_t Index) {
    const auto& Span = Document.Values[Document.Records[Record].FirstValue + Index];
    return std::string(Span.Data, Span.Length);
  };
  EXPECT_EQ(Value(0, 0), "10");    // the edited record stands where its first version stood
  EXPECT_EQ(Value(0, 1), "x\ty");  // raw: decoding is the dataset's
  EXPECT_TRUE(Document.Values[Document.Records[0].FirstValue + 1].NeedsDecoding);
  EXPECT_EQ(Value(1, 1), "a&amp;b");
  EXPECT_EQ(Document.Fields.Fields().size(), 2u);
}

TEST(DocumentReader, RefusesWhatItsParserWouldLetThrough) {
  const std::string Fine = Packet("<FIELD attrname=\"S\"/>", "<ROW S=\"a\"/>");
  const std::string Root = Fine.substr(Fine.find("<DATAPACKET"));
  for (const std::string& Bytes :
       {Fine + "x", Fine + ">", Fine + Fine, "<?xml version=\"1.0\"?> x" + Root,
        "<!DOCTYPE DATAPACKET [<!ENTITY e \"X\">]>" + Root, Fine + "<![CDATA[x]]>",
        Fine.substr(0, 50) + std::string(1, '\0') + Fine.substr(50)}) {
    EXPECT_THROW(Read(Bytes), UClientDataSet::EDataSetError) << Bytes;
  }
  EXPECT_NO_THROW(Read(Fine + "<!-- c --><?pi x?>\r\n"));
}

}  // namespace
