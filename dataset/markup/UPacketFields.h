// What a packet says of its fields and rows, whichever way its markup was read: the FIELD
// declarations turned into fields, a row's attributes matched to them, and a row's RowState.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "UFastPath.h"
#include "UTypedValue.h"

namespace UPacketFields {

inline constexpr std::string_view RowStateName = "RowState";

// The attributes of one FIELD element that make a field, raw as they stand in the file.
struct TFieldDeclaration {
  std::int64_t Offset = -1;  // where the FIELD element starts, for messages
  std::string_view AttrName, FieldName, FieldType, SubType;
  bool HasAttrName = false, HasTagName = false;
};

struct TFieldDef {
  std::string Name;           // fieldname, else attrname, as Windows-1252 text
  std::string Type;           // fieldtype as written
  std::string_view AttrName;  // the name of its attribute in the rows, in the file's encoding
  UTypedValue::TType Kind;
  // The first field of an attribute name takes its values; a later one shares them.
  std::uint32_t ValueOf = 0;
};

// A value of a row: where its text lies and which field it belongs to. NeedsDecoding tells
// whether the text is raw and must be decoded (it holds a reference, a literal TAB, LF or CR,
// or bytes above 127 in a UTF-8 file); a value decoded already is Windows-1252 text.
struct TValueSpan {
  const char* Data;
  std::uint32_t Length;
  std::uint32_t Field;
  bool NeedsDecoding;
};

// A field's attribute as the engine writes it in a row, a blank before its name and '="'
// after it: the key of those bytes, which the fast path compares at once; its Length is where
// the value starts, its Tag the field's index.
using TNameKey = UFastPath::TKey;

class TPacketFields {
 public:
  // How far past the field expected next a row's attribute is looked for by its key.
  static constexpr std::size_t MatchAhead = 8;

  explicit TPacketFields(bool Utf8 = false) : Utf8(Utf8), NameKeys(MatchAhead) {}

  // Adds the field a FIELD element declares. A declaration without an attrname, or whose
  // names hold a reference that cannot be resolved, throws the load failure naming File.
  void Add(const TFieldDeclaration& Declaration, const std::string& File);

  const std::vector<TFieldDef>& Fields() const noexcept { return Defs; }
  bool Utf8File() const noexcept { return Utf8; }
  // The field whose attribute is RowState, or -1.
  int RowStateField() const noexcept { return StateField; }

  // The keys of the fields' attributes, by field, then MatchAhead that never match: a row's
  // attribute is first taken for the field after the one matched last, or one of the next
  // few. A field that shares another's attribute, or whose name no key holds, never matches.
  const TNameKey* Keys() const noexcept { return NameKeys.data(); }

  // The field whose attribute a row's attribute is (the first field of that attribute name),
  // or -1. Rows usually hold their attributes in FIELDS order, so Expected (the field after
  // the one matched last) is tried first.
  int Match(std::string_view Name, std::size_t Expected) const noexcept {
    if (Expected < Defs.size() && Defs[Expected].ValueOf == Expected &&
        Defs[Expected].AttrName == Name)
      return static_cast<int>(Expected);
    const auto Found = ByAttrName.find(Name);
    return Found == ByAttrName.end() ? -1 : static_cast<int>(Found->second);
  }

 private:
  bool Utf8;
  int StateField = -1;
  std::vector<TFieldDef> Defs;
  std::vector<TNameKey> NameKeys;     // one per field, then MatchAhead that never match
  std::deque<std::string> AttrNames;  // a deque: its strings stay where they are as it grows
  std::unordered_map<std::string_view, std::uint32_t> ByAttrName;
};

// The number a RowState's digits make, into State; an empty value makes 0. False for anything
// but digits, and for a number past 4294967295.
inline bool ReadRowStateDigits(std::string_view Digits, std::uint32_t& State) noexcept {
  std::uint64_t Bits = 0;
  for (const char C : Digits) {
    if (C < '0' || C > '9') return false;
    Bits = Bits * 10 + static_cast<std::uint64_t>(C - '0');
    if (Bits > 0xFFFFFFFFull) return false;
  }
  State = static_cast<std::uint32_t>(Bits);
  return true;
}

// The same for a RowState written with references ("&#50;" is 2).
bool ReadRowStateText(std::string_view Value, std::uint32_t& State) noexcept;

// A row's RowState as the set of flags it holds, into State; an empty value holds none.
// False for a value that is not a number up to 4294967295.
inline bool ReadRowState(std::string_view Value, std::uint32_t& State) noexcept {
  return ReadRowStateDigits(Value, State) ||
         (Value.find('&') != std::string_view::npos && ReadRowStateText(Value, State));
}

// The same for the load, where a value that is not a number throws the load failure naming
// File, the row and offset.
std::uint32_t RowStateOf(std::string_view Value, std::uint32_t Row, std::int64_t Offset,
                         const std::string& File);

// A row is a record unless its RowState marks a superseded (1) or deleted (2) version.
inline bool IsVisible(std::uint32_t RowState) noexcept { return (RowState & 3) == 0; }

}  // namespace UPacketFields
