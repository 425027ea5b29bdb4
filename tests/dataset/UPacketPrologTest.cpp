// The first bytes of a packet: is it one, and in which encoding are its values.
#include "UDataSetErrors.h"
#include "UPacketProlog.h"
#include "UTestSupport.h"

namespace {

using testing::HasSubstr;
using UPacketProlog::TEncoding;

struct TPrologCase {
  const char* Name;
  std::string Head;
  TEncoding Encoding;
  bool Bom;
};

class Prolog : public testing::TestWithParam<TPrologCase> {};

TEST_P(Prolog, TellsTheEncoding) {
  // The whole head is passed along with its length, and p.xml names the file in any failure.
  const auto Prologue =
      UPacketProlog::ReadPrologue(GetParam().Head, GetParam().Head.size(), "p.xml");
  EXPECT_EQ(Prologue.Encoding, GetParam().Encoding);
  EXPECT_EQ(Prologue.Bom, GetParam().Bom);
  // Start moves past the three BOM bytes only and not past the blanks after them, as the
  // BomAndBlanks case shows.
  EXPECT_EQ(Prologue.Start, GetParam().Bom ? 3u : 0u);
}

// Encoding names match in any letter case and with either quote; latin1, ISO-8859-1, windows-1252
// and US-ASCII all give Bytes, a head with no encoding stays Undeclared, and when encoding appears
// twice the first one counts.
INSTANTIATE_TEST_SUITE_P(
    PacketProlog, Prolog,
    testing::Values(
        TPrologCase{"Plain", "<?xml version=\"1.0\" standalone=\"yes\"?>  <DATAPACKET/>",
                    TEncoding::Undeclared, false},
        TPrologCase{"NoDeclaration", "<DATAPACKET/>", TEncoding::Undeclared, false},
        TPrologCase{"Utf8", "<?xml version=\"1.0\" encoding=\"UTF-8\"?><D/>", TEncoding::Utf8,
                    false},
        TPrologCase{"Utf8LowerCaseSingleQuotes", "<?xml version = '1.0' encoding = 'utf-8' ?><D/>",
                    TEncoding::Utf8, false},
        TPrologCase{"BomAndBlanks", "\xEF\xBB\xBF \r\n<?xml version=\"1.0\"?><D/>",
                    TEncoding::Undeclared, true},
        TPrologCase{"Latin1", "<?xml version=\"1.0\" encoding=\"latin1\"?><D/>", TEncoding::Bytes,
                    false},
        TPrologCase{"Iso88591", "<?xml version='1.0' ENCODING='ISO-8859-1'?><D/>", TEncoding::Bytes,
                    false},
        TPrologCase{"Windows1252", "<?xml version=\"1.0\" encoding=\"windows-1252\"?><D/>",
                    TEncoding::Bytes, false},
        TPrologCase{"Ascii", "<?xml version=\"1.0\" encoding=\"US-ASCII\"?><D/>", TEncoding::Bytes,
                    false},
        TPrologCase{"InstructionNotDeclaration", "<?xml-stylesheet href=\"a\"?><D/>",
                    TEncoding::Undeclared, false},
        TPrologCase{"TheFirstEncodingCounts",
                    "<?xml version=\"1.0\" encoding=\"UTF-8\" encoding=\"latin1\"?><D/>",
                    TEncoding::Utf8, false}),
    UTestSupport::TCaseName());

struct TNotPacketCase {
  const char* Name;
  std::string Head;
  const char* Reason;
  std::int64_t Offset;
};

class NotAPacket : public testing::TestWithParam<TNotPacketCase> {};

TEST_P(NotAPacket, IsALoadFailure) {
  const auto Error = UTestSupport::ThrownBy<UClientDataSet::EDataSetError>(
      [] { UPacketProlog::ReadPrologue(GetParam().Head, GetParam().Head.size(), "p.xml"); });
  // ReadPrologue must throw, and the test stops here before reading the fields of an error that
  // was never raised.
  ASSERT_TRUE(Error);
  EXPECT_THAT(Error->Reason, HasSubstr(GetParam().Reason));
  // Offset -1 means no position, as for an empty head or one of blanks only; otherwise it is the
  // byte where reading failed: after a BOM and two blanks the "{" is at 5, the UTF-16 value begins
  // at 30, and the quote found where "=" belongs is at 14.
  EXPECT_EQ(Error->Offset, GetParam().Offset);
  // The file name given to ReadPrologue is carried on the error unchanged.
  EXPECT_EQ(Error->FileName, "p.xml");
}

INSTANTIATE_TEST_SUITE_P(
    PacketProlog, NotAPacket,
    testing::Values(TNotPacketCase{"Binary", std::string("\x96\x19\xE0\xBD\x01\x00\x00\x00", 8),
                                   "bin\u00e1rio", 0},
                    TNotPacketCase{"Empty", "", "vazio", -1},
                    TNotPacketCase{"OnlyBlanks", "\xEF\xBB\xBF \r\n\t ", "espa\u00e7os", -1},
                    TNotPacketCase{"OtherText", "Name;Capital\n", "\"<\"", 0},
                    TNotPacketCase{"TextAfterBomAndBlanks", "\xEF\xBB\xBF  {\"a\": 1}", "\"<\"", 5},
                    TNotPacketCase{"UnknownEncoding", "<?xml version='1.0' encoding='UTF-16'?><D/>",
                                   "\"UTF-16\"", 30},
                    TNotPacketCase{"DeclarationWithoutEnd", "<?xml version=\"1.0\" <D/>",
                                   "declara\u00e7\u00e3o", 0},
                    TNotPacketCase{"DeclarationWithoutEquals", "<?xml version \"1.0\"?><D/>",
                                   "\"=\"", 14}),
    UTestSupport::TCaseName());

}  // namespace
