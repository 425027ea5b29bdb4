// Attribute values read into Windows-1252, and names read into the file's encoding.
#include "UIconvOracle.h"
#include "UTestSupport.h"
#include "UXmlText.h"

namespace {

struct TValueCase {
  const char* Name;
  std::string Raw;
  bool Utf8;
  std::string Expected;  // Windows-1252 bytes; for a bad reference, "!" and its text
};

std::string ReadValue(const TValueCase& Case) {
  std::string Out;
  UXmlText::TBadReference Bad;
  if (!UXmlText::AppendValue(Case.Raw, Case.Utf8, Out, Bad))
    return "!" + std::string(Bad.Text) + "@" + std::to_string(Bad.Offset);
  return Out;
}

class ValueText : public testing::TestWithParam<TValueCase> {};

TEST_P(ValueText, ReadsAsTheEngineReadsIt) {
  EXPECT_EQ(ReadValue(GetParam()), GetParam().Expected);
}

INSTANTIATE_TEST_SUITE_P(
    XmlText, ValueText,
    testing::Values(
        TValueCase{"PredefinedEntities", "&amp;&lt;&gt;&quot;&apos;&amp;amp;", false,
                   "&<>\"'&amp;"},
        TValueCase{"DecimalAndHexReferences", "&#233;&#xE9;&#x41;", false,
                   "\xE9\xE9"
                   "A"},
        TValueCase{"HexNeedsALowerCaseX", "&#XE9;", false, "!&#XE9;@0"},
        TValueCase{"LeadingZerosOfAnyLength", "&#0000000066;&#x00000043;&#013;&#010;", false,
                   "BC\r\n"},
        // In an 8-bit file a code up to 255 is that byte; above, Windows-1252 or '?'.
        TValueCase{"ReferencesIn8BitFile", "&#150;&#8364;&#256;&#55357;&#56832;!", false,
                   "\x96\x80?"
                   "?!"},
        // In a UTF-8 file a reference is a Unicode character, converted like the others.
        TValueCase{"ReferencesInUtf8File", "&#233;&#8364;&#150;&#129;&#x1F600;", true,
                   "\xE9\x80?\x81?"},
        TValueCase{"Utf8TextAndAStrayByte", "Jo\xC3\xA3o 25\xB0 \xE2\x80\x9Cx\xE2\x80\x9D", true,
                   "Jo\xE3o 25\xB0 \x93x\x94"},
        TValueCase{"EightBitBytesStand", "S\xC3O JOS\xC9", false, "S\xC3O JOS\xC9"},
        TValueCase{"LiteralBreaksBecomeBlanks", "a\r\nb\nc\td\re", false, "a b c d e"},
        TValueCase{"BareAmpersandsStay", "a & b &amp &# &#x AT&T &", false,
                   "a & b &amp &# &#x AT&T &"},
        TValueCase{"LessThanStays", "a < b", false, "a < b"},
        TValueCase{"LongPlainRunsAroundTheRest",
                   "Avenida Brasil, 1000 - Centro&#013;&#010;Sala 2\tfundos S\xC3\xA3o Paulo/SP",
                   true, "Avenida Brasil, 1000 - Centro\r\nSala 2 fundos S\xE3o Paulo/SP"},
        TValueCase{"UndeclaredEntity", "x&nbsp;y", false, "!&nbsp;@1"},
        TValueCase{"EntityOfADoctype", "&e;", false, "!&e;@0"},
        TValueCase{"EmptyNumber", "a&#;", false, "!&#;@1"},
        TValueCase{"NotHexDigits", "&#xZZ;", false, "!&#xZZ;@0"},
        TValueCase{"CharacterZero", "&#0;", false, "!&#0;@0"},
        TValueCase{"PastTheLastCharacter", "&#1114112;", false, "!&#1114112;@0"}),
    UTestSupport::TCaseName());

// Plain bytes are copied many at a time: whatever stands wherever in a long value, the text
// before and after it comes out whole, after what Out already held.
TEST(XmlText, AnythingAnywhereInALongValue) {
  struct TSpecial {
    std::string Raw;
    bool Utf8;
    std::string Read;
  };
  const TSpecial Specials[] = {{"&amp;", false, "&"},          {"&#227;", true, "\xE3"},
                               {"\xC3\xA9", true, "\xE9"},     {"\xE9", false, "\xE9"},
                               {"\r\n", false, " "},           {"\t\t", true, "  "},
                               {"\xE2\x80\x9C", true, "\x93"}, {"&#1;&", false, "\x01&"}};
  const std::string Plain = "Rua Padre Eustaquio, 1234 - Bairro Santa Efigenia";
  for (const TSpecial& Special : Specials)
    for (std::size_t At = 0; At <= 40; ++At) {
      const std::string Raw = Plain.substr(0, At) + Special.Raw + Plain.substr(At);
      std::string Out = "antes|";
      UXmlText::TBadReference Bad;
      ASSERT_TRUE(UXmlText::AppendValue(Raw, Special.Utf8, Out, Bad)) << Raw;
      EXPECT_EQ(Out, "antes|" + Plain.substr(0, At) + Special.Read + Plain.substr(At)) << Raw;
    }
}

TEST(XmlText, NamesAreReadIntoTheFilesEncoding) {
  std::string Out;
  UXmlText::TBadReference Bad;
  ASSERT_TRUE(UXmlText::AppendName("CO&#95;UNIDADE", false, Out, Bad));
  EXPECT_EQ(Out, "CO_UNIDADE");
  Out.clear();
  // In a UTF-8 file a reference becomes UTF-8 and raw bytes stay, as the rows' names are.
  ASSERT_TRUE(UXmlText::AppendName("Ra&#231;a_\xC3\xA9&#x1F600;", true, Out, Bad));
  EXPECT_EQ(Out,
            "Ra\xC3\xA7"
            "a_\xC3\xA9\xF0\x9F\x98\x80");
  Out.clear();
  ASSERT_TRUE(UXmlText::AppendName("Ra&#231;a", false, Out, Bad));
  EXPECT_EQ(Out,
            "Ra\xE7"
            "a");
  EXPECT_FALSE(UXmlText::AppendName("A&x;", true, Out, Bad));
  EXPECT_EQ(Bad.Text, "&x;");
}

TEST(XmlText, NeedsDecodingOnlyWhatReadingChanges) {
  EXPECT_FALSE(UXmlText::NeedsDecoding("plain text, even \xE9", false));
  EXPECT_TRUE(UXmlText::NeedsDecoding("\xE9", true));
  for (const char* Raw : {"a&b", "a\tb", "a\nb", "a\rb"})
    EXPECT_TRUE(UXmlText::NeedsDecoding(Raw, false)) << Raw;
}

#ifdef TRADULO_HAS_ICONV
// Every character of the BMP and a sample of the planes above, written as UTF-8 bytes (alone,
// and inside plain text that the fast copies take) and as references, in both kinds of file,
// and every byte that starts no sequence: the reader gives what glibc's iconv gives.
TEST(XmlText, EveryCharacterReadsAsIconvHasIt) {
  UIconvOracle::TIconvOracle Oracle;
  ASSERT_TRUE(Oracle.Usable());
  const auto Utf8Of = [](char32_t Code) {
    std::string Bytes;
    UTestSupport::AppendUtf8(Code, Bytes);
    return Bytes;
  };
  std::vector<std::pair<std::string, bool>> Raws;
  for (char32_t Code = 1; Code <= 0x10FFFF; Code += Code < 0x10000 ? 1 : 97) {
    if (Code >= 0xD800 && Code <= 0xDFFF) continue;
    const std::string Bytes = Utf8Of(Code), Reference = "&#" + std::to_string(Code) + ";";
    if (Code != '&') {  // a bare "&" is the reader's own rule, not iconv's
      Raws.emplace_back(Bytes, true);
      Raws.emplace_back("S\xC3\xA3o Jos" + Bytes + "da Silva, Rua 7", true);
    }
    Raws.emplace_back(Reference, true);
    Raws.emplace_back(Reference, false);
  }
  for (int Byte = 0x80; Byte <= 0xFF; ++Byte) {
    const std::string Stray(1, static_cast<char>(Byte));
    Raws.emplace_back(Stray, true);
    Raws.emplace_back("ab" + Stray + "cdefghijklmnopqrstuvwxyz", true);
    Raws.emplace_back(Stray + "\xC3", true);  // a sequence cut by the end of the value
  }
  int Failures = 0;
  for (const auto& [Raw, Utf8] : Raws) {
    std::string Out;
    UXmlText::TBadReference Bad;
    ASSERT_TRUE(UXmlText::AppendValue(Raw, Utf8, Out, Bad)) << UTestSupport::Hex(Raw);
    const std::optional<std::string> Expected = Oracle.ValueText(Raw, Utf8);
    ASSERT_TRUE(Expected.has_value()) << UTestSupport::Hex(Raw);
    if (Out != *Expected && ++Failures <= 20)
      ADD_FAILURE() << (Utf8 ? "UTF-8 " : "8-bit ") << UTestSupport::Hex(Raw) << " read as "
                    << UTestSupport::Hex(Out) << ", iconv: " << UTestSupport::Hex(*Expected);
  }
  EXPECT_EQ(Failures, 0) << "of " << Raws.size() << " values";
}
#endif

}  // namespace
