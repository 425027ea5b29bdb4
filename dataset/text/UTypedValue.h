// Typed values as text, as a Brazilian Portuguese system shows them: integers in their
// canonical decimal, reals and money with "," and 15 significant digits (7 for r4), exact
// decimals, dd/mm/yyyy dates, hh:mm:ss times, True/False, and blobs as their decoded bytes.
#pragma once

#include <string>
#include <string_view>

namespace UTypedValue {

enum class TKind : unsigned char {
  Text,      // string, string.uni, text memos, unknown types: the text itself
  Int8,      // i1
  UInt8,     // ui1
  Int16,     // i2
  UInt16,    // ui2
  Int32,     // i4
  UInt32,    // ui4
  Int64,     // i8
  UInt64,    // ui8
  Float,     // r4, r8, r10 (Money too)
  Decimal,   // fixed, fixedFMT
  Date,      // YYYYMMDD
  Time,      // HH:MM:SSmmm
  DateTime,  // YYYYMMDD[THH:MM:SSmmm]
  Boolean,   // TRUE/FALSE
  Blob,      // bin.hex that is not a text memo: Base64
  Nested,    // nested dataset: no value of its own
};

struct TType {
  TKind Kind = TKind::Text;
  int Precision = 15;  // significant digits of a Float
};

// The type of a field from its fieldtype and SUBTYPE (letter case ignored).
TType TypeOf(std::string_view FieldType, std::string_view SubType) noexcept;

// Appends the text of a typed value (a non-empty Windows-1252 text as read from the packet).
// Returns false when the value is not one of its type, with Reason saying what it should be
// ("um número inteiro", "um i2 (de -32768 a 32767)", …) or, for a blob, why it is not Base64.
// A Text kind is appended as it stands; a Nested one gives nothing.
bool AppendTyped(const TType& Type, std::string_view Value, std::string& Out, std::string& Reason);

}  // namespace UTypedValue
