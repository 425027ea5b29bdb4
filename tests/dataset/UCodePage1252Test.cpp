// Windows-1252 against Unicode, and telling UTF-8 from 8-bit bytes in pieces.
#include "UCodePage1252.h"
#include "UTestSupport.h"

namespace {

using UCodePage1252::TUtf8Check;

TEST(CodePage1252, EveryCharacterOfTheCodePageAndNoOther) {
  // Every byte's character maps back to the byte, the five holes included.
  for (int Byte = 0; Byte < 256; ++Byte) {
    // Bytes 0x80 to 0x9F take their character from Cp1252High when its entry is nonzero; a zero
    // entry (a hole) and every other byte stand for the code point equal to the byte, so hole 0x81
    // must map back from U+0081.
    const char32_t Code = Byte >= 0x80 && Byte < 0xA0 && UCodePage1252::Cp1252High[Byte - 0x80]
                              ? UCodePage1252::Cp1252High[Byte - 0x80]
                              : static_cast<char32_t>(Byte);
    // The cast to unsigned char lets bytes 0x80 and up compare with Byte when char is signed.
    EXPECT_EQ(static_cast<unsigned char>(UCodePage1252::UnicodeToCp1252(Code)), Byte);
  }
  // Characters the code page lacks become '?'.
  for (const char32_t Code : {0x100u, 0x2015u, 0x20ADu, 0xFFFDu, 0x1F600u})
    EXPECT_EQ(UCodePage1252::UnicodeToCp1252(Code), '?') << static_cast<std::uint32_t>(Code);
  // Byte 0xE3 becomes a two-byte UTF-8 character, 0x80 becomes the euro sign, and the hole 0x81
  // becomes '?'.
  EXPECT_EQ(UCodePage1252::Cp1252ToUtf8("Jo\xE3o \x80 \x81"), "Jo\u00e3o \u20ac ?");
}

struct TUtf8Case {
  const char* Name;
  std::string Bytes;
  // What Finish must return after all of Bytes has been fed, however it was split.
  TUtf8Check::TVerdict Verdict;
};

class Utf8Check : public testing::TestWithParam<TUtf8Case> {};

// The verdict does not depend on where the pieces are cut.
TEST_P(Utf8Check, SameVerdictWhereverThePiecesAreCut) {
  const std::string& Bytes = GetParam().Bytes;
  // Cut runs to Bytes.size() inclusive, so one piece may be empty and every multibyte sequence is
  // split at each of its inner boundaries.
  for (std::size_t Cut = 0; Cut <= Bytes.size(); ++Cut) {
    TUtf8Check Check;
    Check.Feed(Bytes.data(), Cut);
    Check.Feed(Bytes.data() + Cut, Bytes.size() - Cut);
    EXPECT_EQ(Check.Finish(), GetParam().Verdict) << "cut at " << Cut;
  }
  // One byte per Feed splits every sequence at all its boundaries at once.
  TUtf8Check OneByOne;
  for (const char& C : Bytes) OneByOne.Feed(&C, 1);
  EXPECT_EQ(OneByOne.Finish(), GetParam().Verdict);
}

INSTANTIATE_TEST_SUITE_P(
    CodePage1252, Utf8Check,
    testing::Values(TUtf8Case{"Ascii", "plain <ROW a=\"1\"/> text, long enough for the fast path",
                              TUtf8Check::TVerdict::Ascii},
                    TUtf8Case{"TwoThreeFourBytes", "Jo\xC3\xA3o \xE2\x82\xAC \xF0\x9F\x98\x80!",
                              TUtf8Check::TVerdict::Utf8},
                    TUtf8Case{"Cp1252Bytes", "S\xC3O JOS\xC9", TUtf8Check::TVerdict::NotUtf8},
                    TUtf8Case{"CutAtTheEnd", "abc\xE2\x82", TUtf8Check::TVerdict::NotUtf8},
                    TUtf8Case{"Overlong", "a\xC0\xAF", TUtf8Check::TVerdict::NotUtf8},
                    TUtf8Case{"Surrogate", "a\xED\xA0\x80", TUtf8Check::TVerdict::NotUtf8},
                    TUtf8Case{"PastTheLastCharacter", "a\xF4\x90\x80\x80",
                              TUtf8Check::TVerdict::NotUtf8},
                    TUtf8Case{"LoneContinuation", "\x80", TUtf8Check::TVerdict::NotUtf8}),
    UTestSupport::TCaseName());

}  // namespace
