// The markup read an item at a time: what a tag's attributes are, where an item ends, which
// bytes are a fault, and that an item cut anywhere asks for more instead of being misread.
#include "UMarkup.h"
#include "UTestSupport.h"

namespace {

using UMarkup::EMarkup;
using UMarkup::TScanBuffer;

// Bytes in a scan buffer, as the readers expect them.
struct TBytes {
  // The buffer gets the text's exact size and Size is kept beside it, so End() is one past the
  // text's last byte and a cut case ends exactly where its string does.
  explicit TBytes(std::string_view Text) : Buffer(Text.size()), Size(Text.size()) {
    std::memcpy(Buffer.Data(), Text.data(), Text.size());
    Buffer.Terminate(Text.size());
  }
  const char* Begin() const { return Buffer.Data(); }
  const char* End() const { return Buffer.Data() + Size; }
  TScanBuffer Buffer;
  std::size_t Size;
};

// The attributes of the tag whose name ends at NameLength + 1, as "name=value;" and "/" at
// the end for a tag that closes itself; "?" for a tag cut short; "!" and the fault's offset.
std::string Attributes(std::string_view Tag, std::size_t NameLength) {
  TBytes Bytes(Tag);
  std::string Seen;
  bool SelfClosing = false;
  try {
    // Reading starts just past the "<" and the name, so with NameLength 1 the tag "<R a=1/>" is
    // read from offset 2; the callback's third argument is ignored here.
    const char* Next = UMarkup::ReadAttributes<UFastPath::TCare::None>(
        Bytes.Begin() + 1 + NameLength, Bytes.End(), false, SelfClosing,
        [&](std::string_view Name, std::string_view Value, bool) {
          Seen.append(Name).append("=").append(Value).append(";");
        });
    // A null result means the tag was cut before it ended, so the reader wants more bytes instead
    // of giving an answer.
    if (!Next) return "?";
    // A reader that stops short of the last byte would make a tag look whole, so where it stopped
    // is reported in place of the attributes.
    if (Next != Bytes.End()) return "ends at " + std::to_string(Next - Bytes.Begin());
  } catch (const EMarkup& Error) {
    // Faults are counted from the "<": in "<R a=1/>" the unquoted value at offset 5 gives "!5",
    // and in "<R a=\"1\"b=\"2\"/>" the b straight after the closing quote gives "!8".
    return "!" + std::to_string(Error.At - Bytes.Begin());
  }
  return Seen + (SelfClosing ? "/" : "");
}

struct TTagCase {
  const char* Name;
  std::string Tag;  // an element named "R"
  std::string Expected;
};

class StartTag : public testing::TestWithParam<TTagCase> {};

TEST_P(StartTag, ReadsItsAttributes) {
  // Every case names its element R, one byte long, so NameLength is 1.
  EXPECT_EQ(Attributes(GetParam().Tag, 1), GetParam().Expected);
}

INSTANTIATE_TEST_SUITE_P(
    MarkupScanner, StartTag,
    testing::Values(
        TTagCase{"SelfClosing", "<R a=\"1\" b='2'/>", "a=1;b=2;/"}, TTagCase{"Open", "<R>", ""},
        TTagCase{"BlanksEverywhere", "<R \t\r\n a \n= \"x y\"  >", "a=x y;"},
        TTagCase{"OtherQuoteInside", "<R a=\"it's\" b='say \"hi\"'/>", "a=it's;b=say \"hi\";/"},
        TTagCase{"LessThanAndAmpersandInValue", "<R a=\"<&>\"/>", "a=<&>;/"},
        TTagCase{"RepeatedAttribute", "<R a=\"1\" a=\"2\"/>", "a=1;a=2;/"},
        TTagCase{"NamesWithEveryNameByte", "<R _x:y.z-9=\"\" \xC3\xA7=\"1\"/>",
                 "_x:y.z-9=;\xC3\xA7=1;/"},
        TTagCase{"NoBlankBetweenAttributes", "<R a=\"1\"b=\"2\"/>", "!8"},
        TTagCase{"NoValue", "<R a/>", "!4"}, TTagCase{"UnquotedValue", "<R a=1/>", "!5"},
        TTagCase{"NameStartingWithDigit", "<R 1a=\"1\"/>", "!3"},
        TTagCase{"SlashWithoutGreaterThan", "<R a=\"1\"/ >", "!9"},
        TTagCase{"JunkAfterName", "<R\"a\">", "!2"}, TTagCase{"Unterminated", "<R a=\"1", "?"},
        TTagCase{"CutAfterValue", "<R a=\"1\"", "?"},
        TTagCase{"CutAfterSlash", "<R a=\"1\"/", "?"}),
    UTestSupport::TCaseName());

// Whatever the place a tag is cut at, the reader asks for more and never misreads it.
TEST(MarkupScanner, ATagCutAnywhereAsksForMore) {
  const std::string Tag = "<ROW CO_UNIDADE=\"123\" NO_FANTASIA='A &amp; B' RowState = \"4\"/>";
  // The name ROW is three bytes, so Cut 4 leaves only "<ROW"; every prefix up to one byte short of
  // the final ">" must still give "?".
  for (std::size_t Cut = 4; Cut < Tag.size(); ++Cut)
    EXPECT_EQ(Attributes(Tag.substr(0, Cut), 3), "?") << "cut at " << Cut;
  // Read whole with no decoding asked, the value keeps "&amp;" as written, and the blanks around
  // the "=" of RowState are passed over.
  EXPECT_EQ(Attributes(Tag, 3), "CO_UNIDADE=123;NO_FANTASIA=A &amp; B;RowState=4;/");
}

TEST(MarkupScanner, CareMarksTheValuesReadingChanges) {
  for (const auto& [Value, Utf8, Care] : std::vector<std::tuple<std::string, bool, bool>>{
           {"plain", false, false},
           {"plain text that runs past sixteen bytes", false, false},
           {"past sixteen bytes then &amp;", false, true},
           {"tab\there", false, true},
           {"\xC3\xA9", true, true},
           {"\xE9", false, false}}) {
    // Attribute b follows a, so a's mark is taken with more of the tag after it; only a's mark is
    // kept.
    TBytes Bytes("<R a=\"" + Value + "\" b=\"&\"/>");
    // Seen starts true, so a case that expects false also fails if the callback never reports a.
    bool Seen = true, SelfClosing = false;
    // Reading starts at offset 2, just past "<R"; a tab, an "&amp;" past sixteen bytes and a UTF-8
    // sequence read with Utf8 true are marked, while a lone high byte read with it false is not.
    UMarkup::ReadAttributes<UFastPath::TCare::Decoding>(
        Bytes.Begin() + 2, Bytes.End(), Utf8, SelfClosing,
        [&](std::string_view Name, std::string_view, bool Mark) {
          if (Name == "a") Seen = Mark;
        });
    EXPECT_EQ(Seen, Care) << Value;
  }
}

struct TItemCase {
  const char* Name;
  std::string Text;
  std::string Expected;  // "end N", "?" for more, "!N" for a fault at N
};

// Reads the item at the start of Text as what KindAt says it is.
std::string ReadItem(const std::string& Text) {
  using namespace UMarkup;
  TBytes Bytes(Text);
  const char* P = Bytes.Begin();
  const char* End = Bytes.End();
  try {
    const char* Next = nullptr;
    // KindAt picks the reader from the first bytes; a start tag is only reported, and too few
    // bytes to tell, as with "<", give "?".
    switch (KindAt(P, End)) {
      case TItem::EndTag: {
        std::string_view Name;
        Next = ReadEndTag(P, End, Name);
        // Every end-tag case closes "a", so any other name is reported to keep a misread name from
        // passing as an end offset.
        if (Next && Name != "a") return "name " + std::string(Name);
        break;
      }
      case TItem::Question:
        // true lets the xml declaration be read, as at the top level;
        // TheDeclarationBelongsToTheTopLevel passes false.
        Next = SkipQuestion(P, End, true);
        break;
      case TItem::Comment:
        Next = SkipComment(P, End);
        break;
      case TItem::CData:
        Next = SkipCData(P, End);
        break;
      case TItem::Doctype:
        Next = SkipDoctype(P, End);
        break;
      case TItem::StartTag:
        return "start tag";
      case TItem::Incomplete:
        return "?";
    }
    // Offsets point one past the item: "</a >x" gives 5 and leaves the x; a ">" inside a DOCTYPE's
    // quoted system id does not end it, so that case gives 38.
    return Next ? "end " + std::to_string(Next - P) : "?";
  } catch (const EMarkup& Error) {
    // A fault at 0 marks the item's own start, as in "<!-x-->"; in "<!DOCTYPE DATAPACKET [" the
    // "[" at 21 is refused.
    return "!" + std::to_string(Error.At - P);
  }
}

class Item : public testing::TestWithParam<TItemCase> {};

TEST_P(Item, EndsWhereItShould) { EXPECT_EQ(ReadItem(GetParam().Text), GetParam().Expected); }

INSTANTIATE_TEST_SUITE_P(
    MarkupScanner, Item,
    testing::Values(
        TItemCase{"EndTag", "</a >x", "end 5"}, TItemCase{"EndTagJunk", "</a b>", "!4"},
        TItemCase{"Comment", "<!-- a -- b -->x", "end 15"},
        TItemCase{"CommentCut", "<!-- a --", "?"}, TItemCase{"NotAComment", "<!-x-->", "!0"},
        TItemCase{"CData", "<![CDATA[ <a> ]]>x", "end 17"}, TItemCase{"NotCData", "<![CDAT[", "!0"},
        TItemCase{"ProcessingInstruction", "<?pi some text ?>x", "end 17"},
        TItemCase{"EmptyInstruction", "<?pi?>x", "end 6"},
        TItemCase{"InstructionWithoutTarget", "<? x?>", "!0"},
        TItemCase{"Declaration", "<?xml version=\"1.0\" encoding='UTF-8'?>x", "end 38"},
        TItemCase{"DeclarationWithoutQuotes", "<?xml version=1.0?>", "!14"},
        TItemCase{"Doctype", "<!DOCTYPE DATAPACKET SYSTEM \"a>b.dtd\">x", "end 38"},
        TItemCase{"DoctypeWithEntities", "<!DOCTYPE DATAPACKET [<!ENTITY e \"X\">]>", "!21"},
        TItemCase{"DoctypeWithDeclaration", "<!DOCTYPE DATAPACKET <!ELEMENT x ANY>>", "!21"},
        TItemCase{"UnknownBang", "<!FOO>", "!0"}, TItemCase{"LessThanAlone", "< a>", "!0"},
        TItemCase{"Cut", "<", "?"}),
    UTestSupport::TCaseName());

TEST(MarkupScanner, TheDeclarationBelongsToTheTopLevel) {
  TBytes Bytes("<?xml version=\"1.0\"?>");
  // With false the xml declaration is a fault, while an instruction whose target only begins with
  // xml is still skipped.
  EXPECT_THROW(UMarkup::SkipQuestion(Bytes.Begin(), Bytes.End(), false), EMarkup);
  TBytes Other("<?xml-stylesheet href=\"a\"?>");
  EXPECT_NE(UMarkup::SkipQuestion(Other.Begin(), Other.End(), false), nullptr);
}

}  // namespace
