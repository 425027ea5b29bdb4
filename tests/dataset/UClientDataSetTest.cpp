// The client dataset: loads and their failures, the cursor, field names, values and records,
// the faults that once lost records or wrote references as data, and every real packet of
// shared/datapackets/real read in place, each the same every way the reader can read it.
#include <cctype>

#include "UClientDataSet.h"
#include "UDataSetTestKit.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace {

using testing::HasSubstr;
using UClientDataSet::EDatabaseError;
using UClientDataSet::EDataSetError;
using UClientDataSet::TClientDataSet;
using UClientDataSet::TField;
using UDataSetTestKit::Column;
using UDataSetTestKit::EveryWayOfReading;
using UDataSetTestKit::Load;
using UDataSetTestKit::OneValue;
using UDataSetTestKit::Packet;
using UDataSetTestKit::PlainDeclaration;
using UDataSetTestKit::Utf8Declaration;
using UTestSupport::ThrownBy;

// The state that a failed load or a Close must leave: no fields, no records, the cursor at its end
// and no field found. Open throws because no packet is held any more.
void ExpectClosedAndEmpty(TClientDataSet& DataSet) {
  EXPECT_FALSE(DataSet.Active());
  EXPECT_EQ(DataSet.RecordCount(), 0);
  EXPECT_EQ(DataSet.FieldCount(), 0);
  EXPECT_TRUE(DataSet.Eof());
  EXPECT_EQ(DataSet.FindField("S"), nullptr);
  EXPECT_THROW(DataSet.Open(), EDatabaseError);
}

// Loads Bytes every way; each must refuse it the same, naming the file. Returns the failure
// of the program's way.
std::optional<EDataSetError> LoadFailure(const std::string& Bytes) {
  std::optional<EDataSetError> First;
  for (const auto& Options : EveryWayOfReading()) {
    TClientDataSet DataSet;
    DataSet.SetReadOptions(Options);
    // A packet is loaded first, so the failing load must also drop what was there.
    // ExpectClosedAndEmpty below then shows that nothing of "earlier" survives.
    DataSet.LoadFromBytes(OneValue(PlainDeclaration, "earlier"), "antes.xml");
    const auto Error = ThrownBy<EDataSetError>([&] { DataSet.LoadFromBytes(Bytes, "teste.xml"); });
    EXPECT_TRUE(Error) << "loaded with pieces of " << Options.ChunkSize;
    // Without a failure there is nothing to check, and dereferencing the empty optional would
    // crash. The other ways are still tried.
    if (!Error) continue;
    EXPECT_EQ(Error->FileName, "teste.xml");
    EXPECT_THAT(Error->what(), HasSubstr("\"teste.xml\""));
    EXPECT_THAT(Error->what(), HasSubstr(Error->Reason));
    // A negative Offset names no byte (the empty file gives -1), so only an offset of zero or more
    // is looked for in the message.
    if (Error->Offset >= 0) {
      EXPECT_THAT(Error->what(), HasSubstr("(byte " + std::to_string(Error->Offset) + ")"));
    }
    ExpectClosedAndEmpty(DataSet);
    // Every way is checked, but only the failure from the first way in EveryWayOfReading is given
    // back.
    if (!First) First = Error;
  }
  return First;
}

// ---------------------------------------------------------------------------------------
// Recognition

struct TBadPacket {
  const char* Name;
  std::string Bytes;
  const char* Reason;   // part of EDataSetError::Reason
  std::int64_t Offset;  // -2: not checked
};

class BadPacket : public testing::TestWithParam<TBadPacket> {};

TEST_P(BadPacket, IsALoadFailureThatLeavesTheDataSetClosedAndEmpty) {
  const auto Error = LoadFailure(GetParam().Bytes);
  ASSERT_TRUE(Error);
  EXPECT_THAT(Error->Reason, HasSubstr(GetParam().Reason));
  if (GetParam().Offset != -2) {
    EXPECT_EQ(Error->Offset, GetParam().Offset);
  }
}

// A well-formed one-row packet whose prefixes serve as the truncated cases below.
const std::string Fine =
    Packet("<FIELD attrname=\"S\" fieldtype=\"string\" WIDTH=\"5\"/>", "<ROW S=\"a\"/>");

// Worked offsets: in OtherRoot, <?xml version="1.0"?> is 21 bytes long, so <TABLE starts at byte
// 21. In UnknownEncoding, the byte at 30 is the U of the encoding's value. CutInsideAValue stops
// just after the a of S="a, before its closing quote.
INSTANTIATE_TEST_SUITE_P(
    Recognition, BadPacket,
    testing::Values(
        TBadPacket{"Binary", std::string("\x96\x19\xE0\xBD\x01\x00\x00\x00\x18\x00", 10),
                   "bin\u00e1rio", 0},
        TBadPacket{"Empty", "", "vazio", -1},
        TBadPacket{"Truncated", Fine.substr(0, Fine.size() - 25), "XML malformado", -2},
        TBadPacket{"CutInsideAValue", Fine.substr(0, Fine.find("S=\"a") + 4), "XML malformado", -2},
        TBadPacket{"NotWellFormed", "<DATAPACKET><METADATA></DATAPACKET>", "XML malformado", -2},
        TBadPacket{"OtherRoot", "<?xml version=\"1.0\"?><TABLE><ROW a=\"1\"/></TABLE>", "\"TABLE\"",
                   21},
        TBadPacket{"NoMetadata", "<DATAPACKET><ROWDATA/></DATAPACKET>", "METADATA", 0},
        TBadPacket{"NoFields", "<DATAPACKET><METADATA><PARAMS/></METADATA></DATAPACKET>",
                   "METADATA/FIELDS", -2},
        TBadPacket{
            "DeltaTRUE",
            Packet("<FIELD attrname=\"S\" fieldtype=\"string\"/>", "", " DATASET_DELTA=\"TRUE\""),
            "delta", -2},
        TBadPacket{
            "Delta1",
            Packet("<FIELD attrname=\"S\" fieldtype=\"string\"/>", "", " DATASET_DELTA=\"1\""),
            "delta", -2},
        TBadPacket{"UnknownEncoding", "<?xml version='1.0' encoding='UTF-16'?><DATAPACKET/>",
                   "\"UTF-16\"", 30},
        TBadPacket{"FieldWithoutAttrname",
                   Packet("<FIELD tagname=\"S\" fieldtype=\"string\"/>", ""), "tagname", -2},
        // A name that no key matches is read a byte at a time, and must be a name.
        TBadPacket{
            "RowAttributeNameStartingWithADigit",
            Packet("<FIELD attrname=\"S\" fieldtype=\"string\"/>", "<ROW S=\"a\" 0S=\"b\"/>"),
            "XML malformado", -2},
        TBadPacket{
            "RowStateNotANumber",
            Packet("<FIELD attrname=\"S\" fieldtype=\"string\"/>", "<ROW RowState=\"x\" S=\"a\"/>"),
            "RowState", -2}),
    UTestSupport::TCaseName());

// The delta packet is refused even with the change log and its flags in other cases.
TEST(Recognition, OnlyTrueOrOneMarksADelta) {
  // FALSE, 0 and an empty flag do not mark a delta, so each of these packets loads with its one
  // record.
  for (const char* Flag : {"FALSE", "0", ""}) {
    auto DataSet = Load(Packet("<FIELD attrname=\"S\" fieldtype=\"string\"/>", "<ROW S=\"a\"/>",
                               std::string(" DATASET_DELTA=\"") + Flag + "\""));
    EXPECT_EQ(DataSet->RecordCount(), 1) << Flag;
  }
  // "true" in lower case still marks a delta, and the packet is refused.
  EXPECT_TRUE(LoadFailure(
      Packet("<FIELD attrname=\"S\" fieldtype=\"string\"/>", "", " DATASET_DELTA=\"true\"")));
}

struct TGoodShape {
  const char* Name;
  std::string Bytes;
  std::int32_t Records;
};

class GoodShape : public testing::TestWithParam<TGoodShape> {};

// The record count must be the same for every way of reading. The value is checked only when there
// is a record to read it from.
TEST_P(GoodShape, LoadsEveryWay) {
  for (const auto& Options : EveryWayOfReading()) {
    auto DataSet = Load(GetParam().Bytes, Options);
    EXPECT_TRUE(DataSet->Active());
    EXPECT_EQ(DataSet->RecordCount(), GetParam().Records);
    ASSERT_EQ(DataSet->FieldCount(), 1);
    if (GetParam().Records > 0) {
      EXPECT_EQ(DataSet->FieldByName("S").AsString(), "a");
    }
  }
}

// In BlanksOtherThanOneSpace, the row with RowState 2 is not a record, so one of its two rows
// counts. Rows before the metadata still load, and rows of a second ROWDATA are not read.
INSTANTIATE_TEST_SUITE_P(
    Recognition, GoodShape,
    testing::Values(
        TGoodShape{"NoDeclaration",
                   "<DATAPACKET Version=\"2.0\"><METADATA><FIELDS><FIELD attrname=\"S\" "
                   "fieldtype=\"string\" WIDTH=\"200\"/></FIELDS><PARAMS/></METADATA>"
                   "<ROWDATA/></DATAPACKET>\n",
                   0},
        TGoodShape{"BomBlanksAndIndentation",
                   "\xEF\xBB\xBF \r\n<?xml version=\"1.0\"?>\r\n<DATAPACKET>\r\n  <METADATA>\r\n"
                   "    <FIELDS>\r\n      <FIELD attrname=\"S\" fieldtype=\"string\"/>\r\n"
                   "    </FIELDS>\r\n  </METADATA>\r\n  <ROWDATA>\r\n    <ROW S=\"a\"/>\r\n"
                   "  </ROWDATA>\r\n</DATAPACKET>\r\n",
                   1},
        TGoodShape{"SingleQuotesAndBlanksAroundEquals",
                   OneValue("<?xml version = '1.0' encoding = 'utf-8' ?>", "a"), 1},
        TGoodShape{"BlanksOtherThanOneSpaceAroundARowsAttributes",
                   Packet("<FIELD attrname=\"S\" fieldtype=\"string\"/>",
                          "<ROW  \r\n S=\"a\"\t/><ROW RowState=\"2\"\rS=\"b\"/>"),
                   1},
        TGoodShape{"EmptyRowDataElement",
                   Packet("<FIELD attrname=\"S\" fieldtype=\"string\"/>", ""), 0},
        TGoodShape{"SelfClosedRowData",
                   "<DATAPACKET><METADATA><FIELDS><FIELD attrname=\"S\"/></FIELDS></METADATA>"
                   "<ROWDATA/></DATAPACKET>",
                   0},
        TGoodShape{"NoRowData",
                   "<DATAPACKET><METADATA><FIELDS><FIELD attrname=\"S\"/></FIELDS></METADATA>"
                   "</DATAPACKET>",
                   0},
        TGoodShape{"CommentsInstructionsAndOtherElementsAround",
                   "<!-- x --><?pi y?><!DOCTYPE DATAPACKET SYSTEM \"p.dtd\"><DATAPACKET><METADATA>"
                   "<FIELDS><FIELD attrname=\"S\"/><X/></FIELDS></METADATA><ROWDATA><!-- y -->"
                   "<?pi z?><ROW S=\"a\"/><OTHER S=\"b\"/></ROWDATA></DATAPACKET><!-- after -->",
                   1},
        TGoodShape{"RowsBeforeTheMetadata",
                   "<DATAPACKET><ROWDATA><ROW S=\"a\"/></ROWDATA><METADATA><FIELDS>"
                   "<FIELD attrname=\"S\"/></FIELDS></METADATA></DATAPACKET>",
                   1},
        TGoodShape{"OnlyTheFirstRowDataCounts",
                   "<DATAPACKET><METADATA><FIELDS><FIELD attrname=\"S\"/></FIELDS></METADATA>"
                   "<ROWDATA><ROW S=\"a\"/></ROWDATA><ROWDATA><ROW S=\"b\"/></ROWDATA>"
                   "</DATAPACKET>",
                   1}),
    UTestSupport::TCaseName());

// ---------------------------------------------------------------------------------------
// Files

TEST(Files, WhatCannotBeReadIsALoadFailureNamingTheFile) {
  UTestSupport::TScratchDir Scratch;
  TClientDataSet DataSet;
  // A missing file fails as a load. The message quotes the path and then gives the cause.
  const auto Error = ThrownBy<EDataSetError>([&] { DataSet.LoadFromFile(Scratch / "nada.xml"); });
  ASSERT_TRUE(Error);
  EXPECT_EQ(std::string(Error->what()), "n\u00e3o foi poss\u00edvel ler \"" +
                                            (Scratch / "nada.xml").string() +
                                            "\": arquivo n\u00e3o encontrado");
  ExpectClosedAndEmpty(DataSet);
  // The same dataset is used again: a failed load that follows a failed load must also leave it
  // closed and empty.
  UTestSupport::WriteBytes(Scratch / "vazio.xml", "");
  const auto Empty = ThrownBy<EDataSetError>([&] { DataSet.LoadFromFile(Scratch / "vazio.xml"); });
  ASSERT_TRUE(Empty);
  // An empty file fails differently from a missing one. The message says the file is not an XML
  // data packet because it is empty.
  EXPECT_EQ(std::string(Empty->what()), "\"" + (Scratch / "vazio.xml").string() +
                                            "\" n\u00e3o \u00e9 um pacote de dados XML: o "
                                            "arquivo est\u00e1 vazio");
  ExpectClosedAndEmpty(DataSet);
}

TEST(Files, LoadsAFileAndDropsIt) {
  UTestSupport::TScratchDir Scratch;
  UTestSupport::WriteBytes(Scratch / "a.xml", OneValue(PlainDeclaration, "x&amp;y"));
  TClientDataSet DataSet;
  DataSet.LoadFromFile(Scratch / "a.xml");
  EXPECT_TRUE(DataSet.Active());
  // &amp; in the file is read as a single &.
  EXPECT_EQ(Column(DataSet, "S"), "x&y");
  EXPECT_EQ(Column(DataSet, "S"), "x&y");  // read again from the file
  // Close drops the packet, and the state is then the same as after a failed load.
  DataSet.Close();
  ExpectClosedAndEmpty(DataSet);
}

#ifndef _WIN32
// With every row deleted there is nothing to read again: the records end without the file
// being opened again by its path, where another file may stand by then. (On Windows nobody
// can rename or delete the file while it is open.)
TEST(Files, NoRecordLeftReadsNoOtherFile) {
  UTestSupport::TScratchDir Scratch;
  UTestSupport::WriteBytes(Scratch / "a.xml",
                           Packet("<FIELD attrname=\"S\" fieldtype=\"string\"/>",
                                  "<ROW RowState=\"2\" S=\"a\"/><ROW RowState=\"2\" S=\"b\"/>"));
  TClientDataSet DataSet;
  DataSet.LoadFromFile(Scratch / "a.xml");
  // The loaded file is moved away and a different file takes its path. A dataset that reopened the
  // file by its path would now read "not the packet".
  std::filesystem::rename(Scratch / "a.xml", Scratch / "b.xml");
  UTestSupport::WriteBytes(Scratch / "a.xml", "not the packet");
  // The check runs twice, so First called after the end has been reached must again find nothing
  // and must still not go back to the path.
  for (int Pass = 0; Pass < 2; ++Pass) {
    DataSet.First();
    EXPECT_TRUE(DataSet.Eof());
  }
  // Both rows have RowState 2, so neither of them is a record.
  EXPECT_EQ(DataSet.RecordCount(), 0);
}

// A file the system calls empty but that has bytes (the virtual files of /proc) would read as
// an empty file: it is refused, saying what it is.
TEST(Files, AFileWhoseSizeTheSystemDoesNotKnowIsRefused) {
  TClientDataSet DataSet;
  // The system reports a size of zero for this file even though reading it gives bytes.
  const auto Error = ThrownBy<EDataSetError>([&] { DataSet.LoadFromFile("/proc/self/status"); });
  ASSERT_TRUE(Error);
  EXPECT_THAT(Error->what(), HasSubstr("arquivo virtual"));
}
#endif

// ---------------------------------------------------------------------------------------
// Life cycle

TEST(LifeCycle, OpenNeedsALoadedPacket) {
  TClientDataSet DataSet;
  // Before any load, Open has no packet to open and throws.
  EXPECT_THROW(DataSet.Open(), EDatabaseError);
  ExpectClosedAndEmpty(DataSet);
}

TEST(LifeCycle, CursorWalksTheRecords) {
  auto DataSet =
      Load(Packet("<FIELD attrname=\"S\" fieldtype=\"string\"/>", "<ROW S=\"a\"/><ROW S=\"b\"/>"));
  // Load already opens the dataset, so this call changes nothing and the cursor stays on record 0.
  DataSet->Open();  // already open: no effect
  TField& S = DataSet->FieldByName("S");
  // RecNo counts from 0, starting at the first record.
  EXPECT_EQ(DataSet->RecNo(), 0);
  EXPECT_EQ(S.AsString(), "a");
  DataSet->Next();
  EXPECT_EQ(S.AsString(), "b");
  EXPECT_FALSE(DataSet->Eof());
  DataSet->Next();
  EXPECT_TRUE(DataSet->Eof());
  // At the end, RecNo equals the record count, 2 here.
  EXPECT_EQ(DataSet->RecNo(), 2);
  EXPECT_EQ(S.AsString(), "");  // no current record
  // Next at the end does not move the cursor any further.
  DataSet->Next();
  EXPECT_EQ(DataSet->RecNo(), 2);
  // First rewinds to record 0, and the field view reads that record's value again.
  DataSet->First();
  EXPECT_EQ(S.AsString(), "a");
}

TEST(LifeCycle, ALoadDropsTheEarlierPacket) {
  auto DataSet = Load(Packet("<FIELD attrname=\"A\"/><FIELD attrname=\"B\"/>",
                             "<ROW A=\"1\" B=\"2\"/><ROW A=\"3\"/>"));
  // The cursor is moved to record 1, so the reload must bring RecNo back to 0.
  DataSet->Next();
  // The new packet has one field, S. Field A of the old packet must be gone and not merely hidden.
  DataSet->LoadFromBytes(OneValue(PlainDeclaration, "novo"));
  EXPECT_EQ(DataSet->FieldCount(), 1);
  EXPECT_EQ(DataSet->FindField("A"), nullptr);
  EXPECT_EQ(DataSet->RecNo(), 0);
  EXPECT_EQ(Column(*DataSet, "S"), "novo");
}

TEST(LifeCycle, ViewsOfDifferentFieldsStayValidTogether) {
  auto DataSet = Load(Packet("<FIELD attrname=\"A\"/><FIELD attrname=\"B\" fieldtype=\"r8\"/>",
                             "<ROW A=\"x&amp;y\" B=\"1.5\"/>"));
  // Both views are taken before either is compared. Reading field B must not spoil the text of
  // field A, so each field keeps text of its own.
  const std::string_view A = DataSet->FieldByName("A").AsString();
  const std::string_view B = DataSet->FieldByName("B").AsString();
  EXPECT_EQ(A, "x&y");
  // An r8 value is shown with a decimal comma, so 1.5 reads as 1,5.
  EXPECT_EQ(B, "1,5");
}

// ---------------------------------------------------------------------------------------
// Encodings of whole packets (the reading of one value: UXmlTextTest)

struct TEncodingCase {
  const char* Name;
  std::string Bytes;
  std::string Expected;  // Windows-1252 bytes
};

class Encoding : public testing::TestWithParam<TEncodingCase> {};

TEST_P(Encoding, GivesWindows1252EveryWay) {
  for (const auto& Options : EveryWayOfReading())
    EXPECT_EQ(Column(*Load(GetParam().Bytes, Options), "S"), GetParam().Expected);
}

// In DeclaredUtf8, the lone byte \xB0 is not valid UTF-8, yet it stays as it stands next to the
// re-encoded ã. Latin1 keeps \xC3\xA3 as two bytes.
INSTANTIATE_TEST_SUITE_P(
    Encodings, Encoding,
    testing::Values(
        TEncodingCase{"DeclaredUtf8", OneValue(Utf8Declaration, "Jo\xC3\xA3o 25\xB0"),
                      "Jo\xE3o 25\xB0"},
        TEncodingCase{"Utf8DeclaredInLowerCase",
                      OneValue("<?xml version=\"1.0\" encoding=\"utf-8\"?>", "\xC3\xA7"), "\xE7"},
        // Undeclared: Windows-1252 bytes as they stand, never re-encoded...
        TEncodingCase{"Undeclared8Bit",
                      OneValue(PlainDeclaration, "\x93\xFAltima execu\xE7\xE3o\x94"),
                      "\x93\xFAltima execu\xE7\xE3o\x94"},
        TEncodingCase{"NoDeclaration8Bit", OneValue("", "S\xC3O JOS\xC9"), "S\xC3O JOS\xC9"},
        // ...unless the whole file is valid UTF-8 with multi-byte sequences.
        TEncodingCase{"UndeclaredValidUtf8", OneValue(PlainDeclaration, "Jo\xC3\xA3o"), "Jo\xE3o"},
        TEncodingCase{"BomWithoutDeclaration", "\xEF\xBB\xBF" + OneValue("", "\xC3\xA9"), "\xE9"},
        // Declared 8-bit encodings: the bytes as they stand, even when they look like UTF-8.
        TEncodingCase{"Latin1", OneValue("<?xml version=\"1.0\" encoding=\"latin1\"?>", "\xC3\xA3"),
                      "\xC3\xA3"}),
    UTestSupport::TCaseName());

// ---------------------------------------------------------------------------------------
// Field names and values

TEST(Names, FieldnameOverAttrnameAndCaseBlindLookUp) {
  auto DataSet =
      Load(Packet("<FIELD fieldname=\"Species No\" attrname=\"Species_No\" fieldtype=\"i4\"/>"
                  "<FIELD attrname=\"NU_CPF\" fieldtype=\"string\" WIDTH=\"11\"/>"
                  "<FIELD attrname=\"nu_cpf\" fieldtype=\"string\" WIDTH=\"11\"/>"
                  "<FIELD fieldname=\"A&amp;B\" attrname=\"A_B\" fieldtype=\"string\"/>",
                  "<ROW Species_No=\"90020\" NU_CPF=\"1\" nu_cpf=\"2\" A_B=\"3\"/>"));
  ASSERT_EQ(DataSet->FieldCount(), 4);
  EXPECT_EQ(DataSet->Fields(0).FieldName(), "Species No");
  EXPECT_EQ(DataSet->Fields(0).FieldType(), "i4");
  EXPECT_EQ(DataSet->Fields(3).FieldName(), "A&B");
  // Look-up goes by fieldname, and letter case does not matter.
  EXPECT_EQ(DataSet->FindField("species no"), &DataSet->Fields(0));
  EXPECT_EQ(DataSet->FindField("Species_No"), nullptr);  // the name is the fieldname
  EXPECT_EQ(DataSet->FieldByName("SPECIES NO").AsString(), "90020");
  // The first field of a name counts.
  EXPECT_EQ(DataSet->FindField("Nu_Cpf"), &DataSet->Fields(1));
  // By name, nu_cpf finds the first field of that name, NU_CPF, whose value is 1. Only the index
  // reaches the value 2 of the second field.
  EXPECT_EQ(DataSet->FieldByName("nu_cpf").AsString(), "1");
  EXPECT_EQ(DataSet->Fields(2).AsString(), "2");
  EXPECT_EQ(DataSet->FieldByName("a&b").AsString(), "3");
  // A name is matched whole, never by its prefix.
  EXPECT_EQ(DataSet->FindField("NU_CP"), nullptr);
  EXPECT_EQ(DataSet->FindField(""), nullptr);
}

// Field names beyond ASCII in a file that declares no encoding but is all UTF-8: read as
// UTF-8, like its values, however far into the file that shows.
TEST(Names, NamesOfAnUndeclaredUtf8FileAreReadAsUtf8) {
  const std::string Bytes = Packet(
      "<FIELD attrname=\"RA\xC3\x87"
      "A\" fieldname=\"Munic\xC3\xADpio &#231;\" fieldtype=\"string\"/>",
      "<ROW RA\xC3\x87"
      "A=\"Jo\xC3\xA3o\"/>",
      "", "");
  for (const auto& Options : EveryWayOfReading()) {
    auto DataSet = Load(Bytes, Options);
    ASSERT_EQ(DataSet->FieldCount(), 1);
    EXPECT_EQ(DataSet->Fields(0).FieldName(), "Munic\xEDpio \xE7");
    EXPECT_EQ(DataSet->Fields(0).AsString(), "Jo\xE3o");
  }
}

TEST(Names, MissingFieldAndBadIndexAreDatabaseErrors) {
  auto DataSet = Load(OneValue(PlainDeclaration, "a"));
  // The message quotes the missing name.
  const auto Missing = ThrownBy<EDatabaseError>([&] { DataSet->FieldByName("NU_CPF"); });
  ASSERT_TRUE(Missing);
  EXPECT_EQ(std::string(Missing->what()), "campo \"NU_CPF\" n\u00e3o encontrado");
  // Index 1 is past the only field and -1 is before it, so both throw.
  EXPECT_THROW(DataSet->Fields(1), EDatabaseError);
  EXPECT_THROW(DataSet->Fields(-1), EDatabaseError);
}

// Column joins the value of every record with |. So x| means x in the first record and an empty
// value in the second.
TEST(Values, AbsentAndEmptyAreEmptyText) {
  auto DataSet =
      Load(Packet("<FIELD attrname=\"A\"/><FIELD attrname=\"B\"/>"
                  "<FIELD attrname=\"C\"/><FIELD attrname=\"D\" fieldtype=\"r8\"/>"
                  "<FIELD attrname=\"E\" fieldtype=\"dateTime\"/>",
                  "<ROW A=\"x\" B=\"\" D=\"\"/><ROW C=\"z\"/>"));
  EXPECT_EQ(Column(*DataSet, "A"), "x|");
  EXPECT_EQ(Column(*DataSet, "B"), "|");
  EXPECT_EQ(Column(*DataSet, "C"), "|z");
  // An empty r8 value and an absent dateTime value read as empty text, not as errors.
  EXPECT_EQ(Column(*DataSet, "D"), "|");
  EXPECT_EQ(Column(*DataSet, "E"), "|");
}

TEST(Values, AttributesAreFoundInAnyOrder) {
  // The second row puts its attributes in another order, adds one no field names and has RowState
  // 4, which still shows. The third row gives A twice.
  const std::string Bytes = Packet(
      "<FIELD attrname=\"A\"/><FIELD attrname=\"B\"/><FIELD attrname=\"C\"/>"
      "<FIELD fieldname=\"C2\" attrname=\"C\"/>",
      "<ROW A=\"1\" B=\"2\" C=\"3\"/><ROW C=\"6\" Extra=\"?\" B=\"5\" RowState=\"4\" A=\"4\"/>"
      "<ROW B=\"8\" A=\"7\" A=\"twice\"/>");
  for (const auto& Options : EveryWayOfReading()) {
    auto DataSet = Load(Bytes, Options);
    EXPECT_EQ(Column(*DataSet, "B"), "2|5|8");
    EXPECT_EQ(Column(*DataSet, "A"), "1|4|7");  // a repeated attribute: the first counts
    EXPECT_EQ(Column(*DataSet, "C"), "3|6|");
    EXPECT_EQ(Column(*DataSet, "C2"), "3|6|");  // two fields of one attrname share its value
  }
}

TEST(Values, TypedValuesAreShownAndBadOnesNameFieldTypeAndValue) {
  auto DataSet =
      Load(Packet("<FIELD attrname=\"V\" fieldtype=\"r8\"/><FIELD attrname=\"N\" "
                  "fieldtype=\"i2\"/>",
                  "<ROW V=\"1.5\" N=\"007\"/><ROW V=\"abc\" N=\"40000\"/>"));
  EXPECT_EQ(DataSet->FieldByName("V").AsString(), "1,5");
  // An i2 value of 007 is shown as 7.
  EXPECT_EQ(DataSet->FieldByName("N").AsString(), "7");
  DataSet->Next();
  const auto BadReal = ThrownBy<EDatabaseError>([&] { DataSet->FieldByName("V").AsString(); });
  ASSERT_TRUE(BadReal);
  // The message names the value, the field and the field's type.
  EXPECT_EQ(std::string(BadReal->what()),
            "o valor \"abc\" do campo \"V\" (r8) n\u00e3o \u00e9 um n\u00famero");
  const auto OutOfRange = ThrownBy<EDatabaseError>([&] { DataSet->FieldByName("N").AsString(); });
  ASSERT_TRUE(OutOfRange);
  EXPECT_THAT(OutOfRange->what(), HasSubstr("\"40000\" do campo \"N\" (i2)"));
  // 40000 lies outside the i2 range, and the message gives that range.
  EXPECT_THAT(OutOfRange->what(), HasSubstr("entre -32768 e 32767"));
}

TEST(Records, NestedRowsAreNotRecords) {
  // The third row has a ROW inside its nested items. The change log 1 1 64 links row 1 to itself,
  // which is no link.
  const std::string Bytes = Packet(
      "<FIELD attrname=\"Id\" fieldtype=\"i4\"/><FIELD attrname=\"Items\" fieldtype=\"nested\">"
      "<FIELDS><FIELD attrname=\"Qty\" fieldtype=\"i4\"/></FIELDS><PARAMS/></FIELD>"
      "<FIELD attrname=\"Name\" fieldtype=\"string\"/>",
      "<ROW Id=\"1\" Name=\"a\"><Items><ROWItems Qty=\"2\"/><ROWItems RowState=\"2\" Qty=\"5\"/>"
      "</Items></ROW><ROW Id=\"2\" Name=\"b\"/><ROW RowState=\"4\" Id=\"3\" Name=\"c\">"
      "<Items><ROWItems Qty=\"7\"><ROW Id=\"9\"/></ROWItems></Items></ROW>",
      " CHANGE_LOG=\"1 1 64\"");
  for (const auto& Options : EveryWayOfReading()) {
    auto DataSet = Load(Bytes, Options);
    // The nested field counts as one field. Its inner field Qty is not a field of the dataset.
    ASSERT_EQ(DataSet->FieldCount(), 3);
    EXPECT_EQ(DataSet->FindField("Qty"), nullptr);
    // Only the three top-level rows are records. The ROW Id="9" inside the nested items is not one
    // of them.
    EXPECT_EQ(Column(*DataSet, "Id"), "1|2|3");
    EXPECT_EQ(Column(*DataSet, "Name"), "a|b|c");
    // A nested field reads as empty text in every record.
    EXPECT_EQ(Column(*DataSet, "Items"), "||");
  }
}

// Blanks before the packet, however many (they once had to end within 64 KiB), with a BOM or
// without; a file of blanks alone is no packet.
TEST(Records, AnyNumberOfBlanksBeforeThePacket) {
  // (A stray byte: only the declaration says the file is UTF-8.)
  const std::string Body = OneValue(Utf8Declaration, "Jo\xC3\xA3o \xFF");
  for (const std::string Bom : {"", "\xEF\xBB\xBF"})
    for (const std::size_t Blanks : {0, 1, 65530, 65535, 65536, 200000}) {
      SCOPED_TRACE(std::to_string(Blanks) + (Bom.empty() ? "" : " after a BOM"));
      std::string Lead(Blanks, ' ');
      // Every seventh blank is replaced, in turn, by a CR, a LF or a tab, so all of these kinds of
      // blank appear before the packet.
      for (std::size_t I = 0; I < Blanks; I += 7) Lead[I] = "\r\n\t"[I % 3];
      for (const auto& Options : EveryWayOfReading()) {
        auto DataSet = Load(Bom + Lead + Body, Options);
        EXPECT_EQ(Column(*DataSet, "S"), "Jo\xE3o \xFF");
      }
      // Blanks followed by one more blank, and no element at all, are refused.
      const auto Error = ThrownBy<EDataSetError>([&] { Load(Bom + Lead + " "); });
      ASSERT_TRUE(Error);
      EXPECT_THAT(Error->what(), HasSubstr("s\u00f3 tem espa\u00e7os em branco"));
    }
}

// ---------------------------------------------------------------------------------------
// Nothing lost: faults that once lost records silently or wrote references as data

// Six thousand rows with a NUL among them: the rows after it were once dropped, with the
// load reported as a success.
TEST(NothingLost, ANulAmongTheRowsIsALoadFailureAtItsByte) {
  std::string Rows;
  // With six thousand rows, the NUL stands far into the file and well past the start of the rows.
  for (int Row = 1; Row <= 6000; ++Row) Rows += "<ROW S=\"" + std::to_string(Row) + "\"/>";
  std::string Bytes = Packet("<FIELD attrname=\"S\" fieldtype=\"string\"/>", Rows);
  const std::size_t At = Bytes.find("<ROW S=\"3000\"/>");
  // The NUL goes in before row 3000, so the failure must name exactly the byte At.
  Bytes.insert(At, 1, '\0');
  const auto Error = LoadFailure(Bytes);
  ASSERT_TRUE(Error);
  EXPECT_EQ(Error->Offset, static_cast<std::int64_t>(At));
  EXPECT_THAT(Error->Reason, HasSubstr("byte nulo"));
}

TEST(NothingLost, WhatFollowsThePacketIsALoadFailure) {
  // Refused here are a second packet, stray text, and a stray > after a comment that follows the
  // packet.
  EXPECT_TRUE(LoadFailure(Fine + Fine));
  EXPECT_TRUE(LoadFailure(Fine + "x"));
  EXPECT_TRUE(LoadFailure(Fine + "<!-- c -->>"));
  // Blanks, comments and processing instructions after the packet are allowed.
  const auto Blanks = Load(Fine + " \r\n<!-- c --><?pi x?>\n");
  EXPECT_EQ(Blanks->RecordCount(), 1);
}

TEST(NothingLost, EntitiesAreNeverExpandedNorWrittenAsData) {
  // A packet that declares entities is refused...
  const auto Declares =
      LoadFailure("<?xml version=\"1.0\"?><!DOCTYPE DATAPACKET [<!ENTITY e \"X\">]>" +
                  Fine.substr(Fine.find("<DATAPACKET")));
  ASSERT_TRUE(Declares);
  EXPECT_THAT(Declares->Reason, HasSubstr("DOCTYPE"));
  // ...and so is one that refers to an entity nobody declared, or to no character, wherever
  // it stands (a value of any field, converted or not, in a row of any layout, a field's
  // declaration, another element's attribute, text), as an XML reader refuses it: such a
  // reference would otherwise be written as data. The reference and its byte are named.
  const std::string Fields =
      "<FIELD attrname=\"S\" fieldtype=\"string\"/>"
      "<FIELD attrname=\"T\" fieldtype=\"string\"/>";
  // Each case names the reference the failure must quote. The expected offset is where that
  // reference first appears in the bytes.
  const struct {
    std::string Bytes, Reference;
  } Cases[] = {
      {Packet(Fields, "<ROW S=\"ok\" T=\"a&nbsp;b\"/>"), "&nbsp;"},
      {Packet(Fields, "<ROW S=\"ok\"/><ROW  T = 'x&#xZZ;' S=\"ok\"/>"), "&#xZZ;"},
      {Packet(Fields, "<ROW S=\"ok\"><X y=\"&#0;\"/></ROW>"), "&#0;"},
      {Packet(Fields, "<ROW S=\"ok\"/>&e;<ROW S=\"ok\"/>"), "&e;"},
      {Packet("<FIELD attrname=\"S&bad;\" fieldtype=\"string\"/>", "<ROW S=\"ok\"/>"), "&bad;"},
      {Packet(Fields, "", " CHANGE_LOG=\"&#;\""), "&#;"},
  };
  for (const auto& Case : Cases)
    for (const auto& Options : EveryWayOfReading()) {
      SCOPED_TRACE(Case.Bytes + " " + std::to_string(Options.ChunkSize));
      const auto Error = ThrownBy<EDataSetError>([&] { Load(Case.Bytes, Options); });
      ASSERT_TRUE(Error);
      EXPECT_THAT(Error->Reason, HasSubstr("\"" + Case.Reference + "\""));
      // The offset is the byte of the reference's &, so the failure points at the reference itself
      // and not at its row.
      EXPECT_EQ(Error->Offset, static_cast<std::int64_t>(Case.Bytes.find(Case.Reference)));
    }
  // A bare "&" that no name and ";" follow is text, as sloppy writers leave it.
  for (const auto& Options : EveryWayOfReading())
    EXPECT_EQ(Column(*Load(OneValue(PlainDeclaration, "AT&T & a&b &#x"), Options), "S"),
              "AT&T & a&b &#x");
}

TEST(NothingLost, ReferencesAreReadWhateverTheirDigitsAndInNames) {
  // &#95; makes the attrname CO_UNIDADE, which matches the row attribute. &#0000000066; is read
  // despite its leading zeros, and the hex &#x0043; is read too: together they give BC.
  auto DataSet = Load(Packet("<FIELD attrname=\"CO&#95;UNIDADE\" fieldtype=\"string\"/>",
                             "<ROW CO_UNIDADE=\"&#0000000066;&#x0043; a&b <c>\"/>"));
  EXPECT_EQ(DataSet->FieldByName("CO_UNIDADE").AsString(), "BC a&b <c>");
}

// What the reader interprets is read with its references too: a field's type and subtype,
// RowState, the change log and the delta flag.
TEST(NothingLost, ReferencesAreReadInWhatTheReaderInterprets) {
  // Traced: &#105;4 gives the type i4, and RowState &#49; (1) hides row a. &#x32; (2) hides gone.
  // The change log 4 1 8 puts row 4 where row 1 stood, so S reads a2|b, and N reads 07 and +2 as
  // 7|2.
  const std::string Bytes = Packet(
      "<FIELD attrname=\"S\" fieldtype=\"string\"/><FIELD attrname=\"N\" "
      "fieldtype=\"&#105;4\"/><FIELD attrname=\"M\" fieldtype=\"r8\" SUBTYPE=\"Mone&#121;\"/>",
      "<ROW RowState=\"&#49;\" S=\"a\" N=\"007\" M=\"1.5\"/><ROW S=\"b\" N=\"+2\"/>"
      "<ROW RowState=\"&#x32;\" S=\"gone\"/><ROW RowState=\"8\" S=\"a2\" N=\"07\"/>",
      " CHANGE_LOG=\"4&#32;1&#32;8\"");
  for (const auto& Options : EveryWayOfReading()) {
    auto DataSet = Load(Bytes, Options);
    EXPECT_EQ(Column(*DataSet, "S"), "a2|b");
    EXPECT_EQ(Column(*DataSet, "N"), "7|2");
    EXPECT_EQ(DataSet->FieldByName("N").FieldType(), "i4");
  }
  // &#49; gives the flag 1, which marks a delta.
  EXPECT_THAT(LoadFailure(Packet("<FIELD attrname=\"S\" fieldtype=\"string\"/>", "",
                                 " DATASET_DELTA=\"&#49;\""))
                  ->Reason,
              HasSubstr("delta"));
}

// ---------------------------------------------------------------------------------------
// The real packets, read in place

std::unique_ptr<TClientDataSet> LoadReal(const char* Name,
                                         UClientDataSet::TReadOptions Options = {}) {
  auto DataSet = std::make_unique<TClientDataSet>();
  DataSet->SetReadOptions(Options);
  DataSet->LoadFromFile(UTestSupport::RealPacketsDir() / Name);
  // The dataset is already open after the load, so this Open has no effect.
  DataSet->Open();
  return DataSet;
}

struct TRealCount {
  const char* File;
  std::int32_t Records;
  int Fields;
  std::string Name;
};

class RealPacket : public testing::TestWithParam<TRealCount> {};

TEST_P(RealPacket, HasItsVisibleRecordsAndReadsTheSameEveryWay) {
  TRADULO_REQUIRE_REAL_PACKETS();
  std::vector<std::string> First;
  for (const auto& Options : EveryWayOfReading()) {
    auto DataSet = LoadReal(GetParam().File, Options);
    EXPECT_EQ(DataSet->RecordCount(), GetParam().Records);
    ASSERT_EQ(DataSet->FieldCount(), GetParam().Fields);
    const std::vector<std::string> Values = UDataSetTestKit::AllValues(*DataSet);
    // Each field of each record gives one value.
    EXPECT_EQ(Values.size(), static_cast<std::size_t>(GetParam().Records * GetParam().Fields));
    for (const std::string& Value : Values) EXPECT_NE(Value.substr(0, 1), "!") << Value;
    // The values from the first way are the reference that every later way must match.
    if (First.empty()) First = Values;
    EXPECT_EQ(Values, First) << "pieces of " << Options.ChunkSize;
  }
}

// The test name keeps only the letters and digits of the file name: demos-country.xml becomes
// demoscountryxml.
TRealCount Real(const char* File, std::int32_t Records, int Fields) {
  std::string Name;
  for (const char* P = File; *P; ++P)
    if (std::isalnum(static_cast<unsigned char>(*P))) Name += *P;
  return {File, Records, Fields, Name};
}

INSTANTIATE_TEST_SUITE_P(
    Real, RealPacket,
    testing::Values(
        Real("demos-country.xml", 18, 5), Real("demos-employee.xml", 42, 6),
        Real("demos-customer.xml", 55, 13), Real("demos-orders.xml", 205, 21),
        Real("demos-reservat.xml", 100, 11), Real("demos-events.xml", 23, 8),
        Real("jvdbgrid-country-utf8.xml", 18, 6), Real("tgbalbino-clientes-utf8.xml", 1, 13),
        Real("bart-dados-cp1252.xml", 4, 3), Real("t2ti-tabledadospadroes.xml", 14, 6),
        Real("pedrofamendes-clientes.xml", 1, 14), Real("mastering7-cdsdatapacket.xml", 55, 13),
        Real("xmlmapper-countryrep.xrp", 4, 23), Real("xmlmapper-tablecountry-skeleton.xml", 0, 2)),
    [](const testing::TestParamInfo<TRealCount>& Info) { return Info.param.Name; });

struct TRealValue {
  const char* Name;
  const char* File;
  std::int32_t Record;
  const char* Field;
  std::string Value;
};

class RealValue : public testing::TestWithParam<TRealValue> {};

TEST_P(RealValue, ReadsAsTheEngineShowsIt) {
  TRADULO_REQUIRE_REAL_PACKETS();
  auto DataSet = LoadReal(GetParam().File);
  // Next is called Record times from the first record, so Record counts from 0.
  for (std::int32_t I = 0; I < GetParam().Record; ++I) DataSet->Next();
  ASSERT_FALSE(DataSet->Eof());
  EXPECT_EQ(DataSet->FieldByName(GetParam().Field).AsString(), GetParam().Value);
}

// Dates are shown day first and reals with a decimal comma. Booleans read as True or False.
INSTANTIATE_TEST_SUITE_P(
    Real, RealValue,
    testing::Values(
        // UTF-8 text becomes Windows-1252; an absent field is empty.
        TRealValue{"Utf8Street", "tgbalbino-clientes-utf8.xml", 0, "Logradouro",
                   "Avenida Jo\xE3o de Souza Celestino"},
        TRealValue{"Utf8City", "tgbalbino-clientes-utf8.xml", 0, "Cidade", "Muria\xE9"},
        TRealValue{"AbsentIsEmpty", "tgbalbino-clientes-utf8.xml", 0, "Complemento", ""},
        // The current version of an edited record, memo line breaks from &#013;&#010;.
        TRealValue{"EditedMemo", "jvdbgrid-country-utf8.xml", 0, "Text",
                   "This is memo line 1\r\nThis is memo line 2\r\nThis is memo line 3\r\n"
                   "This is memo line 4\r\n"},
        TRealValue{"LastOfEdited", "jvdbgrid-country-utf8.xml", 17, "Name", "Venezuela"},
        TRealValue{"CurrentVersion", "pedrofamendes-clientes.xml", 0, "NUMERO", "1091"},
        TRealValue{"AbsentInEveryVersion", "pedrofamendes-clientes.xml", 0, "ID", ""},
        TRealValue{"RealWithoutFraction", "demos-country.xml", 0, "Area", "2777815"},
        TRealValue{"DateOnlyDateTime", "demos-employee.xml", 0, "HireDate", "28/12/1988"},
        TRealValue{"Salary", "demos-employee.xml", 5, "Salary", "33292,9375"},
        TRealValue{"DateTime", "demos-customer.xml", 0, "LastInvoiceDate", "02/02/1995 01:05:03"},
        TRealValue{"Real", "demos-customer.xml", 0, "TaxRate", "8,5"},
        TRealValue{"SqlDateTime", "mastering7-cdsdatapacket.xml", 0, "LASTINVOICEDATE",
                   "02/02/1995 01:05:03"},
        TRealValue{"NoonDateTime", "demos-orders.xml", 0, "ShipDate", "03/05/1988 12:00:00"},
        TRealValue{"Date", "demos-reservat.xml", 0, "Card_Exp", "30/11/1996"},
        TRealValue{"Boolean", "demos-reservat.xml", 0, "Paid", "True"},
        TRealValue{"AbsentMemo", "demos-reservat.xml", 0, "Pay_Notes", ""},
        TRealValue{"Apostrophe", "demos-events.xml", 0, "Event_Name", "Men's Track and Field"},
        TRealValue{"Time", "demos-events.xml", 0, "Event_Time", "10:00:00"},
        TRealValue{"EventDate", "demos-events.xml", 0, "Event_Date", "15/06/1996"},
        TRealValue{"EmptyString", "xmlmapper-countryrep.xrp", 0, "NameSpace", ""},
        TRealValue{"BooleanFalse", "xmlmapper-countryrep.xrp", 0, "Attribute", "False"}),
    UTestSupport::TCaseName());

TEST(Real, Cp1252MemoBytesStandAndRecordsFollowTheirFirstVersions) {
  TRADULO_REQUIRE_REAL_PACKETS();
  auto DataSet = LoadReal("bart-dados-cp1252.xml");
  EXPECT_EQ(Column(*DataSet, "Id"), "5|6|7|8");  // file order would be 7, 8, 5, 6
  // Two calls to Next move the cursor to the third record in visible order.
  DataSet->First();
  DataSet->Next();
  DataSet->Next();
  const std::string Memo(DataSet->FieldByName("Programa").AsString());
  // The Windows-1252 bytes and the CR, LF and tab characters of the memo stand as they are in the
  // file.
  EXPECT_THAT(Memo, HasSubstr("printf(\x93\xFAltima execu\xE7\xE3o\x94);\r\n\t\t}"));
  EXPECT_THAT(Memo, HasSubstr("while(x<=10){\r\n\t\tprintf(x);"));
}

TEST(Real, ChangeLogRecordsAreUnique) {
  TRADULO_REQUIRE_REAL_PACKETS();
  auto DataSet = LoadReal("t2ti-tabledadospadroes.xml");
  // Some IDs are missing, and each record shows up only once.
  EXPECT_EQ(Column(*DataSet, "ID"), "1|2|6|7|8|9|11|12|13|14|15|16|17|18");
}

TEST(Real, GraphicsBlobIsItsBase64Bytes) {
  TRADULO_REQUIRE_REAL_PACKETS();
  auto DataSet = LoadReal("demos-events.xml");
  const std::string_view Photo = DataSet->FieldByName("Event_Photo").AsString();
  // The value is checked by its length and by two fixed slices of its bytes.
  ASSERT_EQ(Photo.size(), 27286u);
  EXPECT_EQ(Photo.substr(0, 4), std::string_view("\x01\x00\x00\x01", 4));
  EXPECT_EQ(Photo.substr(8, 2), "BM");
  // Two calls to Next reach the third record, whose memo keeps its blank line.
  DataSet->Next();
  DataSet->Next();
  EXPECT_THAT(std::string(DataSet->FieldByName("Event_Description").AsString()),
              HasSubstr("due to weather.\r\n\r\nSemi-Final round"));
}

TEST(Real, BinaryPacketIsRefused) {
  TRADULO_REQUIRE_REAL_PACKETS();
  TClientDataSet DataSet;
  const auto Error = ThrownBy<EDataSetError>(
      [&] { DataSet.LoadFromFile(UTestSupport::RealPacketsDir() / "jvdbgrid-country.cds"); });
  ASSERT_TRUE(Error);
  // The failure names byte 0, where the file already fails to be XML.
  EXPECT_EQ(Error->Offset, 0);
  EXPECT_THAT(Error->Reason, HasSubstr("bin\u00e1rio"));
  // The refused file leaves the dataset closed and empty, like any other failed load.
  ExpectClosedAndEmpty(DataSet);
}

TEST(Real, SkeletonHasNoRecords) {
  TRADULO_REQUIRE_REAL_PACKETS();
  auto DataSet = LoadReal("xmlmapper-tablecountry-skeleton.xml");
  EXPECT_TRUE(DataSet->Eof());
  // The look-up ignores case but returns the field under its own name, Country.
  EXPECT_EQ(DataSet->FieldByName("country").FieldName(), "Country");
  // With no records, the cursor is at the end, and a field there reads as empty text.
  EXPECT_EQ(DataSet->FieldByName("City").AsString(), "");
}

}  // namespace
