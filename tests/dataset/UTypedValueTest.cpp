// Typed values as text, as a Brazilian Portuguese system shows them.
#include "UTestSupport.h"
#include "UTypedValue.h"

namespace {

using testing::HasSubstr;

// One row of the case tables: Type and SubType pick the type through UTypedValue::TypeOf, Written
// is the text as the packet holds it, and Shown is either the whole expected display text or, in
// the bad cases, a fragment that must appear in the refusal's reason.
struct TTypedCase {
  const char* Name;
  const char* Type;
  const char* SubType;
  std::string Written;
  std::string Shown;  // for a bad value: part of the reason
};

// Appends into an empty Out, so the result is only the value's text. On refusal it returns the
// marker "!" and leaves AppendTyped's explanation in Reason for the caller to report or check.
std::string Show(const TTypedCase& Case, std::string& Reason) {
  std::string Out;
  if (!UTypedValue::AppendTyped(UTypedValue::TypeOf(Case.Type, Case.SubType), Case.Written, Out,
                                Reason))
    return "!";
  return Out;
}

// Parameterised over the good cases; each one's Name becomes the test's name through TCaseName.
class TypedValue : public testing::TestWithParam<TTypedCase> {};

TEST_P(TypedValue, IsShownAsOnABrazilianSystem) {
  // Reason is streamed into the failure message, so a good value that gets refused shows why
  // rather than only "!".
  std::string Reason;
  EXPECT_EQ(Show(GetParam(), Reason), GetParam().Shown) << Reason;
}

INSTANTIATE_TEST_SUITE_P(
    Values, TypedValue,
    testing::Values(
        TTypedCase{"Integer", "i4", "", "3579", "3579"},
        TTypedCase{"NegativeSmallInteger", "i2", "", "-10", "-10"},
        TTypedCase{"LeadingZerosGo", "i4", "Autoinc", "007", "7"},
        TTypedCase{"PlusSignGoes", "i4", "", "+5", "5"},
        TTypedCase{"MinusZeroIsZero", "i4", "", "-0", "0"},
        TTypedCase{"LargeInteger", "i8", "", "9007199254740993", "9007199254740993"},
        TTypedCase{"SmallestInt64", "i8", "", "-9223372036854775808", "-9223372036854775808"},
        TTypedCase{"LargestUInt64", "ui8", "", "18446744073709551615", "18446744073709551615"},
        TTypedCase{"EdgesOfI1", "i1", "", "-128", "-128"},
        TTypedCase{"EdgesOfUi2", "ui2", "", "65535", "65535"},
        TTypedCase{"Real", "r8", "", "0.95", "0,95"},
        TTypedCase{"RealWithoutFraction", "r8", "", "2777815", "2777815"},
        TTypedCase{"RealFifteenDigits", "r8", "", "19.6850393700787", "19,6850393700787"},
        TTypedCase{"RealRoundedToFifteen", "r8", "", "90.15748031496059", "90,1574803149606"},
        TTypedCase{"NegativeReal", "r8", "", "-33292.9375", "-33292,9375"},
        TTypedCase{"FifteenIntegerDigits", "r8", "", "123456789012345", "123456789012345"},
        TTypedCase{"SixteenIntegerDigits", "r8", "", "1E15", "1E15"},
        TTypedCase{"Exponent", "r8", "", "1.5e20", "1,5E20"},
        TTypedCase{"SmallestFixed", "r8", "", "0.0001", "0,0001"},
        TTypedCase{"BelowFixed", "r8", "", "0.00005", "5E-5"},
        TTypedCase{"Zero", "r8", "", "0", "0"},
        TTypedCase{"TypeInUpperCase", "R8", "", "8.5", "8,5"},
        TTypedCase{"Money", "r8", "Money", "1356.75", "1356,75"},
        TTypedCase{"SingleSevenDigits", "r4", "", "0.1", "0,1"},
        TTypedCase{"FixedTrailingZeros", "fixed", "", "12.5000", "12,5"},
        TTypedCase{"FixedLeadingZeros", "fixedFMT", "", "-0012.340", "-12,34"},
        TTypedCase{"FixedExact", "fixedFMT", "", "12345678901234567.89", "12345678901234567,89"},
        TTypedCase{"FixedInteger", "fixed", "", "100", "100"},
        TTypedCase{"FixedMinusZero", "fixed", "", "-0.000", "0"},
        TTypedCase{"Date", "date", "", "19961130", "30/11/1996"},
        TTypedCase{"LeapDay", "date", "", "20000229", "29/02/2000"},
        TTypedCase{"Time", "time", "", "10:00:00000", "10:00:00"},
        TTypedCase{"TimeMillisecondsDropped", "time", "", "23:59:59999", "23:59:59"},
        TTypedCase{"DateTime", "dateTime", "", "19950202T01:05:03000", "02/02/1995 01:05:03"},
        TTypedCase{"DateTimeDateOnly", "dateTime", "", "19881228", "28/12/1988"},
        TTypedCase{"DateTimeAtMidnight", "dateTime", "", "19881228T00:00:00000", "28/12/1988"},
        TTypedCase{"DateTimeHalfSecondPastMidnight", "dateTime", "", "19881228T00:00:00500",
                   "28/12/1988 00:00:00"},
        TTypedCase{"SqlDateTime", "SQLdateTime", "", "19880503T12:00:00000", "03/05/1988 12:00:00"},
        TTypedCase{"BooleanTrue", "boolean", "", "TRUE", "True"},
        TTypedCase{"BooleanFalse", "boolean", "", "FALSE", "False"},
        TTypedCase{"BooleanLowerCase", "boolean", "", "true", "True"},
        TTypedCase{"TextMemo", "bin.hex", "Text", "a\r\nb <c>", "a\r\nb <c>"},
        TTypedCase{"WideTextMemo", "bin.hex", "WideText",
                   "Espa\xF1"
                   "a",
                   "Espa\xF1"
                   "a"},
        TTypedCase{"Graphics", "bin.hex", "Graphics", "AQAAAY5qAABCTQ==",
                   std::string("\x01\x00\x00\x01\x8Ej\x00\x00"
                               "BM",
                               10)},
        TTypedCase{"Blob", "bin.hex", "", "QUJD", "ABC"},
        TTypedCase{"BinaryWithPadding", "bin.hex", "Binary", "QQ==", "A"},
        TTypedCase{"TypedBinary", "bin.hex", "TypedBinary", "QU I=", "AB"},
        TTypedCase{"NestedHasNoValue", "nested", "", "ignored", ""},
        TTypedCase{"UnknownTypeIsText", "unknowntype", "", "1.5", "1.5"}),
    UTestSupport::TCaseName());

// Parameterised over values that AppendTyped must refuse; here Shown is matched as a substring of
// the reason, not as output.
class BadTypedValue : public testing::TestWithParam<TTypedCase> {};

// A value that is not one of its type says what it should be.
TEST_P(BadTypedValue, IsRefusedSayingWhatItShouldBe) {
  // Starts empty so that only what AppendTyped writes on refusal is checked.
  std::string Reason;
  // The "!" marker proves AppendTyped returned false. A value that is wrongly accepted would show
  // its converted text here instead.
  EXPECT_EQ(Show(GetParam(), Reason), "!");
  // Only a fragment is required, such as a range "entre -128 e 127" or a layout "AAAAMMDD". The
  // surrounding wording of the reason can change without breaking the case.
  EXPECT_THAT(Reason, HasSubstr(GetParam().Shown));
}

// Examples of refusals: "1,5" fails because the written form takes a point, not a comma. "1.5 "
// fails on its trailing blank, and "1e400" fails because it lies past the largest double. "40000"
// in an i2 names the i2 range, and "19961131" fails as a day November lacks. "QQ=A" fails because
// Base64 text follows the padding.
INSTANTIATE_TEST_SUITE_P(
    Values, BadTypedValue,
    testing::Values(
        TTypedCase{"NotAReal", "r8", "", "abc", "n\u00famero"},
        TTypedCase{"DecimalComma", "r8", "", "1,5", "n\u00famero"},
        TTypedCase{"TrailingBlank", "r8", "Money", "1.5 ", "n\u00famero"},
        // The words a C library reads as numbers are none, in any case and sign.
        TTypedCase{"Infinity", "r8", "", "inf", "n\u00famero"},
        TTypedCase{"NegativeInfinity", "r4", "", "-Infinity", "n\u00famero"},
        TTypedCase{"NotANumber", "r8", "Money", "NaN", "n\u00famero"},
        TTypedCase{"NotANumberWithText", "fixed", "", "+nan(123)", "decimal"},
        TTypedCase{"PastTheLargestDouble", "r8", "", "1e400", "n\u00famero"},
        TTypedCase{"LetterInInteger", "i4", "", "12a", "inteiro"},
        TTypedCase{"SignOnly", "i4", "", "-", "inteiro"},
        TTypedCase{"I2TooLarge", "i2", "", "40000", "entre -32768 e 32767"},
        TTypedCase{"I1TooSmall", "i1", "", "-129", "entre -128 e 127"},
        TTypedCase{"Ui1Negative", "ui1", "", "-1", "entre 0 e 255"},
        TTypedCase{"Ui8MinusOne", "ui8", "", "-1", "entre 0 e 18446744073709551615"},
        TTypedCase{"I4TooLarge", "i4", "", "2147483648", "2147483647"},
        TTypedCase{"I8TooLarge", "i8", "", "9223372036854775808", "9223372036854775807"},
        TTypedCase{"Ui8Overflow", "ui8", "", "18446744073709551616", "18446744073709551615"},
        TTypedCase{"TwoPoints", "fixed", "", "1.2.3", "decimal"},
        TTypedCase{"DateWithDashes", "date", "", "1996-11-30", "AAAAMMDD"},
        TTypedCase{"NoSuchDay", "date", "", "19961131", "AAAAMMDD"},
        TTypedCase{"NoLeapDay", "date", "", "19970229", "AAAAMMDD"},
        TTypedCase{"NoSuchHour", "time", "", "25:00:00000", "HH:MM:SS"},
        TTypedCase{"NoT", "dateTime", "", "19950202X01:05:03000", "AAAAMMDD"},
        TTypedCase{"OneDigitHour", "dateTime", "", "19950202T1:05:03", "AAAAMMDD"},
        TTypedCase{"NotABoolean", "boolean", "", "yes", "TRUE ou FALSE"},
        TTypedCase{"Base64Incomplete", "bin.hex", "Graphics", "AQI", "Base64"},
        TTypedCase{"Base64AfterPadding", "bin.hex", "", "QQ=A", "Base64"},
        TTypedCase{"Base64OutsideAlphabet", "bin.hex", "", "Q!==", "Base64"}),
    UTestSupport::TCaseName());

}  // namespace
