/*
 * Turns a field's value text from the packet into display text by the field's type. TypeOf maps
 * the packet's type name (and subtype) to a kind and a precision in significant digits.
 * AppendTyped then checks the value for that kind and appends its display form to Out. On a value
 * the kind rejects it returns false with a message in Reason instead. Numbers use ',' as decimal
 * separator, dates day/month/year.
 */
#include "UTypedValue.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>

#include "UCodePage1252.h"

namespace UTypedValue {

namespace {

using UCodePage1252::SameTextAscii;

constexpr bool IsDigit(char C) noexcept { return C >= '0' && C <= '9'; }
// The blanks DecodeBase64 skips between characters.
constexpr bool IsBlank(char C) noexcept { return C == ' ' || C == '\t' || C == '\r' || C == '\n'; }

// ---------------------------------------------------------------------------------------
// Integers

struct TRange {
  // Low is signed and High unsigned so that both the Int64 minimum and the UInt64 maximum can be
  // held.
  std::int64_t Low;
  std::uint64_t High;
  const char* Text;  // what a value of the type is
};

// Int64 and any kind not listed fall to the default, the Int64 range.
TRange RangeOf(TKind Kind) noexcept {
  switch (Kind) {
    case TKind::Int8:
      return {-128, 127, "um n\u00famero inteiro entre -128 e 127"};
    case TKind::UInt8:
      return {0, 255, "um n\u00famero inteiro entre 0 e 255"};
    case TKind::Int16:
      return {-32768, 32767, "um n\u00famero inteiro entre -32768 e 32767"};
    case TKind::UInt16:
      return {0, 65535, "um n\u00famero inteiro entre 0 e 65535"};
    case TKind::Int32:
      return {-2147483648LL, 2147483647u, "um n\u00famero inteiro entre -2147483648 e 2147483647"};
    case TKind::UInt32:
      return {0, 4294967295u, "um n\u00famero inteiro entre 0 e 4294967295"};
    case TKind::UInt64:
      return {0, std::numeric_limits<std::uint64_t>::max(),
              "um n\u00famero inteiro entre 0 e 18446744073709551615"};
    default:
      return {std::numeric_limits<std::int64_t>::min(),
              static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()),
              "um n\u00famero inteiro entre -9223372036854775808 e 9223372036854775807"};
  }
}

// [+-]digits within the type's range, written without sign for zero, without "+" and
// without leading zeros.
bool AppendInteger(TKind Kind, std::string_view Text, std::string& Out, std::string& Reason) {
  const TRange Range = RangeOf(Kind);
  std::size_t I = 0;
  bool Negative = false;
  // A leading '+' or '-' is consumed; only '-' makes the value negative.
  if (I < Text.size() && (Text[I] == '-' || Text[I] == '+')) Negative = Text[I++] == '-';
  // Empty text or a lone sign has no digits and fails as out of range.
  bool Fits = I < Text.size();
  std::uint64_t Magnitude = 0;
  for (; Fits && I < Text.size(); ++I) {
    if (!IsDigit(Text[I])) {
      Reason = "n\u00e3o \u00e9 ";
      Reason += Range.Text;
      return false;
    }
    const auto Digit = static_cast<std::uint64_t>(Text[I] - '0');
    // Stops at the first digit that would push Magnitude past the uint64 maximum. The loop then
    // ends, so later characters are not checked and the range message is given.
    if (Magnitude > (std::numeric_limits<std::uint64_t>::max() - Digit) / 10) Fits = false;
    Magnitude = Magnitude * 10 + Digit;
  }
  if (Fits) {
    // "-0" is written as "0" and is accepted even by unsigned kinds.
    if (Magnitude == 0) Negative = false;
    // Computes the negative limit without negating Low directly, which overflows for Int64:
    // -(Low+1)+1 gives 128 for Int8 and 9223372036854775808 for Int64.
    const std::uint64_t Limit =
        Negative ? static_cast<std::uint64_t>(-(Range.Low + 1)) + 1 : Range.High;
    Fits = (!Negative || Range.Low < 0) && Magnitude <= Limit;
  }
  if (!Fits) {
    Reason = "n\u00e3o \u00e9 ";
    Reason += Range.Text;
    return false;
  }
  if (Negative) Out += '-';
  // 24 bytes hold the at most 20 digits of a uint64.
  char Digits[24];
  const auto Result = std::to_chars(Digits, Digits + sizeof Digits, Magnitude);
  Out.append(Digits, Result.ptr);
  return true;
}

// ---------------------------------------------------------------------------------------
// Reals and decimals

// FloatToStr(Value) with that many significant digits on a system whose decimal separator
// is ',': fixed notation while the integer digits fit the precision and the value is at
// least 0.0001, else d,dddE[-]x; trailing zeros dropped.
void AppendGeneral(double Value, int Precision, std::string& Out) {
  // Zero, including -0, is written "0" before the digit logic, which assumes a nonzero leading
  // digit.
  if (Value == 0) {
    Out += '0';
    return;
  }
  char Buffer[64];
  // Scientific form with Precision-1 fraction digits rounds to Precision significant digits.
  // 1234.5 at 15 gives "1.23450000000000e+03": digits 123450000000000, exponent 3.
  const auto Result = std::to_chars(Buffer, Buffer + sizeof Buffer, Value,
                                    std::chars_format::scientific, Precision - 1);
  const char* P = Buffer;
  const bool Negative = *P == '-';
  if (Negative) ++P;
  char Digits[32];
  int Count = 0;
  for (; P < Result.ptr && *P != 'e'; ++P)
    if (*P != '.') Digits[Count++] = *P;
  int Exponent = 0;
  // Skips the 'e' and any '+', which from_chars would not accept; a '-' is parsed as the sign.
  std::from_chars(P + 1 + (P[1] == '+'), Result.ptr, Exponent);
  while (Count > 1 && Digits[Count - 1] == '0') --Count;
  // Trailing zeros are trimmed first, so 1234.5 keeps digits 12345 with four integer digits and is
  // written "1234,5" by the last branch.
  const int IntegerDigits = Exponent + 1;
  if (Negative) Out += '-';
  // Exponent form when the integer digits exceed the precision (1e15 at 15 gives "1E15") or the
  // value is below 0.0001 (0.00001 gives "1E-5").
  if (IntegerDigits > Precision || IntegerDigits < -3) {
    Out += Digits[0];
    if (Count > 1) {
      Out += ',';
      Out.append(Digits + 1, static_cast<std::size_t>(Count - 1));
    }
    Out += 'E';
    Out += std::to_string(Exponent);
  } else if (IntegerDigits <= 0) {
    Out += "0,";
    Out.append(static_cast<std::size_t>(-IntegerDigits), '0');
    Out.append(Digits, static_cast<std::size_t>(Count));
  } else if (Count <= IntegerDigits) {
    Out.append(Digits, static_cast<std::size_t>(Count));
    Out.append(static_cast<std::size_t>(IntegerDigits - Count), '0');
  } else {
    Out.append(Digits, static_cast<std::size_t>(IntegerDigits));
    Out += ',';
    Out.append(Digits + IntegerDigits, static_cast<std::size_t>(Count - IntegerDigits));
  }
}

// A number in decimal: [+-], digits with a "." among or around them, an exponent. The words
// the library also takes ("inf", "nan") are no numbers; nor is one too large for a double.
bool ParseDouble(std::string_view Text, double& Value) noexcept {
  const char* First = Text.data();
  const char* Last = First + Text.size();
  // from_chars takes no '+', so it is skipped here.
  if (First < Last && *First == '+') ++First;
  const char* Lead = First < Last && *First == '-' ? First + 1 : First;
  // Requiring a digit or '.' after the optional '-' keeps out the words from_chars would read.
  if (Lead == Last || !(IsDigit(*Lead) || *Lead == '.')) return false;
  const auto [End, Error] = std::from_chars(First, Last, Value, std::chars_format::general);
  // Any error, out of range included, or unread characters reject the text.
  return Error == std::errc() && End == Last;
}

// A plain decimal ([+-]digits[.digits]) written with ',' and without superfluous zeros.
bool AppendDecimal(std::string_view Text, std::string& Out) {
  std::size_t I = 0;
  bool Negative = false;
  // Same sign handling as AppendInteger.
  if (I < Text.size() && (Text[I] == '-' || Text[I] == '+')) Negative = Text[I++] == '-';
  const std::size_t IntBegin = I;
  while (I < Text.size() && IsDigit(Text[I])) ++I;
  std::string_view Integer = Text.substr(IntBegin, I - IntBegin);
  std::string_view Fraction;
  if (I < Text.size() && Text[I] == '.') {
    const std::size_t FracBegin = ++I;
    while (I < Text.size() && IsDigit(Text[I])) ++I;
    Fraction = Text.substr(FracBegin, I - FracBegin);
  }
  // All text must be consumed, with a digit on at least one side of the '.': "5." and ".5" pass,
  // "." and "-" do not.
  if (I != Text.size() || (Integer.empty() && Fraction.empty())) return false;
  while (!Integer.empty() && Integer.front() == '0') Integer.remove_prefix(1);
  while (!Fraction.empty() && Fraction.back() == '0') Fraction.remove_suffix(1);
  // Every digit a zero: written "0" without sign. "-007.250" instead gives "-7,25".
  if (Integer.empty() && Fraction.empty()) {
    Out += '0';
    return true;
  }
  if (Negative) Out += '-';
  if (Integer.empty()) Out += '0';
  Out += Integer;
  if (!Fraction.empty()) {
    Out += ',';
    Out += Fraction;
  }
  return true;
}

// ---------------------------------------------------------------------------------------
// Dates and times

bool ReadNumber(std::string_view Text, std::size_t Pos, std::size_t Digits, int& Value) {
  // Reads exactly Digits digits; false if they run past the end or any is not a digit.
  if (Pos + Digits > Text.size()) return false;
  Value = 0;
  for (std::size_t I = Pos; I < Pos + Digits; ++I) {
    if (!IsDigit(Text[I])) return false;
    Value = Value * 10 + (Text[I] - '0');
  }
  return true;
}

struct TDateParts {
  int Year = 0, Month = 0, Day = 0;
};
struct TTimeParts {
  int Hour = 0, Minute = 0, Second = 0, Milli = 0;
};

bool ParseDate(std::string_view Text, TDateParts& Date) {
  // Exactly eight characters, YYYYMMDD.
  if (Text.size() != 8 || !ReadNumber(Text, 0, 4, Date.Year) ||
      !ReadNumber(Text, 4, 2, Date.Month) || !ReadNumber(Text, 6, 2, Date.Day))
    return false;
  static constexpr int Days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (Date.Year < 1 || Date.Month < 1 || Date.Month > 12 || Date.Day < 1) return false;
  // Gregorian rule: a year divisible by 100 but not by 400 is not leap.
  const bool Leap = (Date.Year % 4 == 0 && Date.Year % 100 != 0) || Date.Year % 400 == 0;
  return Date.Day <= Days[Date.Month - 1] + (Date.Month == 2 && Leap ? 1 : 0);
}

// HH:MM:SS followed by up to three digits of milliseconds (the engine writes "10:00:00000"),
// optionally after a '.'.
bool ParseTime(std::string_view Text, TTimeParts& Time) {
  // At least HH:MM:SS, with ':' at positions 2 and 5.
  if (Text.size() < 8 || Text[2] != ':' || Text[5] != ':' || !ReadNumber(Text, 0, 2, Time.Hour) ||
      !ReadNumber(Text, 3, 2, Time.Minute) || !ReadNumber(Text, 6, 2, Time.Second))
    return false;
  std::string_view Milli = Text.substr(8);
  if (!Milli.empty() && Milli[0] == '.') Milli.remove_prefix(1);
  if (Milli.size() > 3) return false;
  Time.Milli = 0;
  // Up to three digits are read as an integer: "10:00:00000" gives 0, ".5" gives 5.
  if (!Milli.empty() && !ReadNumber(Milli, 0, Milli.size(), Time.Milli)) return false;
  // Seconds stop at 59.
  return Time.Hour < 24 && Time.Minute < 60 && Time.Second < 60;
}

void AppendTwo(int Value, std::string& Out) {
  Out += static_cast<char>('0' + Value / 10);
  Out += static_cast<char>('0' + Value % 10);
}

void AppendDate(const TDateParts& Date, std::string& Out) {
  AppendTwo(Date.Day, Out);
  Out += '/';
  AppendTwo(Date.Month, Out);
  Out += '/';
  // The year is written as two pairs because AppendTwo handles 0 to 99 only; four parsed digits
  // keep it within 9999.
  AppendTwo(Date.Year / 100, Out);
  AppendTwo(Date.Year % 100, Out);
}

void AppendTime(const TTimeParts& Time, std::string& Out) {
  // Milliseconds are parsed but never shown.
  AppendTwo(Time.Hour, Out);
  Out += ':';
  AppendTwo(Time.Minute, Out);
  Out += ':';
  AppendTwo(Time.Second, Out);
}

// ---------------------------------------------------------------------------------------
// Base64

constexpr std::array<signed char, 256> Base64Table = [] {
  std::array<signed char, 256> Table{};
  // -1 marks every byte outside the alphabet; '=' is caught before the table is consulted.
  for (auto& Entry : Table) Entry = -1;
  constexpr char Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (int I = 0; I < 64; ++I)
    Table[static_cast<unsigned char>(Alphabet[I])] = static_cast<signed char>(I);
  return Table;
}();

// Standard Base64 with its padding; blanks between the characters are skipped.
bool DecodeBase64(std::string_view Text, std::string& Out, std::string& Reason) {
  std::uint32_t Bits = 0;
  int BitCount = 0;
  std::size_t Count = 0;
  std::size_t Padding = 0;
  // Each character adds six bits; a byte is emitted whenever eight are pending. "QQ==" gives one
  // byte from twelve bits.
  for (std::size_t I = 0; I < Text.size(); ++I) {
    const auto C = static_cast<unsigned char>(Text[I]);
    if (IsBlank(static_cast<char>(C))) continue;
    if (C == '=') {
      ++Padding;
      continue;
    }
    const int Sextet = Base64Table[C];
    // Any alphabet character after an '=' fails, with a 1-based position that counts skipped
    // blanks.
    if (Sextet < 0 || Padding > 0) {
      Reason = "n\u00e3o \u00e9 Base64 v\u00e1lido (" +
               std::string(Padding > 0 ? "caractere depois do preenchimento \"=\""
                                       : "caractere fora do alfabeto Base64") +
               " na posi\u00e7\u00e3o " + std::to_string(I + 1) + ")";
      return false;
    }
    ++Count;
    Bits = (Bits << 6) | static_cast<std::uint32_t>(Sextet);
    BitCount += 6;
    if (BitCount >= 8) {
      BitCount -= 8;
      Out += static_cast<char>((Bits >> BitCount) & 0xFF);
    }
  }
  // Rejects more than two '=', a total not a multiple of four (so padding is required), and a lone
  // last character, which carries only six bits.
  if (Padding > 2 || (Count + Padding) % 4 != 0 || Count % 4 == 1) {
    Reason = "n\u00e3o \u00e9 Base64 v\u00e1lido (o comprimento, " + std::to_string(Count) +
             " caracteres e " + std::to_string(Padding) +
             " de preenchimento, n\u00e3o forma grupos de quatro)";
    return false;
  }
  return true;
}

// Returns false so callers can return its result directly.
bool Fail(std::string& Reason, const char* What) {
  Reason = "n\u00e3o \u00e9 ";
  Reason += What;
  return false;
}

}  // namespace

// Names are compared ignoring ASCII case. Precision is 15 except for "r4", which gets 7.
TType TypeOf(std::string_view FieldType, std::string_view SubType) noexcept {
  static constexpr std::pair<std::string_view, TKind> Integers[] = {
      {"i1", TKind::Int8},  {"ui1", TKind::UInt8},  {"i2", TKind::Int16}, {"ui2", TKind::UInt16},
      {"i4", TKind::Int32}, {"ui4", TKind::UInt32}, {"i8", TKind::Int64}, {"ui8", TKind::UInt64},
  };
  for (const auto& [Name, Kind] : Integers)
    if (SameTextAscii(FieldType, Name)) return {Kind, 15};
  if (SameTextAscii(FieldType, "r8") || SameTextAscii(FieldType, "r10")) return {TKind::Float, 15};
  if (SameTextAscii(FieldType, "r4")) return {TKind::Float, 7};
  if (SameTextAscii(FieldType, "fixed") || SameTextAscii(FieldType, "fixedFMT"))
    return {TKind::Decimal, 15};
  if (SameTextAscii(FieldType, "date")) return {TKind::Date, 15};
  if (SameTextAscii(FieldType, "time")) return {TKind::Time, 15};
  if (SameTextAscii(FieldType, "dateTime") || SameTextAscii(FieldType, "SQLdateTime"))
    return {TKind::DateTime, 15};
  if (SameTextAscii(FieldType, "boolean")) return {TKind::Boolean, 15};
  if (SameTextAscii(FieldType, "nested")) return {TKind::Nested, 15};
  // bin.hex with subtype Text or WideText is shown as text; any other subtype as Base64 data.
  if (SameTextAscii(FieldType, "bin.hex"))
    return {SameTextAscii(SubType, "Text") || SameTextAscii(SubType, "WideText") ? TKind::Text
                                                                                 : TKind::Blob,
            15};
  // Any unrecognised type name is taken as text.
  return {TKind::Text, 15};
}

bool AppendTyped(const TType& Type, std::string_view Value, std::string& Out, std::string& Reason) {
  switch (Type.Kind) {
    case TKind::Text:
      Out += Value;
      return true;
    case TKind::Nested:
      // Nested values add nothing to Out.
      return true;
    case TKind::Int8:
    case TKind::UInt8:
    case TKind::Int16:
    case TKind::UInt16:
    case TKind::Int32:
    case TKind::UInt32:
    case TKind::Int64:
    case TKind::UInt64:
      return AppendInteger(Type.Kind, Value, Out, Reason);
    case TKind::Float: {
      double Number;
      if (!ParseDouble(Value, Number)) return Fail(Reason, "um n\u00famero");
      AppendGeneral(Number, Type.Precision, Out);
      return true;
    }
    case TKind::Decimal: {
      const std::size_t Start = Out.size();
      // The plain decimal form is tried first; exponent forms such as "1.5E3" fall back to the
      // double path and come out as "1500".
      if (AppendDecimal(Value, Out)) return true;
      Out.resize(Start);
      double Number;
      if (!ParseDouble(Value, Number)) return Fail(Reason, "um n\u00famero decimal");
      AppendGeneral(Number, Type.Precision, Out);
      return true;
    }
    case TKind::Date: {
      TDateParts Date;
      if (!ParseDate(Value, Date)) return Fail(Reason, "uma data no formato AAAAMMDD");
      AppendDate(Date, Out);
      return true;
    }
    case TKind::Time: {
      TTimeParts Time;
      if (!ParseTime(Value, Time)) return Fail(Reason, "uma hora no formato HH:MM:SSmmm");
      AppendTime(Time, Out);
      return true;
    }
    case TKind::DateTime: {
      TDateParts Date;
      TTimeParts Time;
      // Without a 'T', substr(0, npos) is the whole value and Time stays all zero.
      const std::size_t T = Value.find('T');
      if (!ParseDate(Value.substr(0, T), Date) ||
          (T != std::string_view::npos && !ParseTime(Value.substr(T + 1), Time)))
        return Fail(Reason, "uma data e hora no formato AAAAMMDD ou AAAAMMDDTHH:MM:SSmmm");
      AppendDate(Date, Out);
      // A time of exactly midnight is left out, so such a value shows as the date alone.
      if (Time.Hour || Time.Minute || Time.Second || Time.Milli) {
        Out += ' ';
        AppendTime(Time, Out);
      }
      return true;
    }
    case TKind::Boolean:
      // Accepted in any letter case, always written "True" or "False".
      if (SameTextAscii(Value, "true")) {
        Out += "True";
        return true;
      }
      if (SameTextAscii(Value, "false")) {
        Out += "False";
        return true;
      }
      return Fail(Reason, "um valor l\u00f3gico (TRUE ou FALSE)");
    case TKind::Blob:
      return DecodeBase64(Value, Out, Reason);
  }
  // Reached only for a kind the switch does not list.
  return true;
}

}  // namespace UTypedValue
