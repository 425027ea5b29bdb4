// What a packet says of its fields and rows, whichever way its markup was read: the FIELD
// declarations turned into fields, a row's attributes matched to them, and a row's RowState.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "UTypedValue.h"
#include "UXmlText.h"

namespace UPacketFields {

inline constexpr std::string_view RowStateName = "RowState";

// Whether the bytes at P (a scan buffer, readable a few bytes on) open a row: "<ROW" and a
// blank, "/" or ">".
inline bool IsRowTag(const char* P) noexcept {
  return P[0] == '<' && P[1] == 'R' && P[2] == 'O' && P[3] == 'W' &&
         (UXmlText::IsBlank(P[4]) || P[4] == '/' || P[4] == '>');
}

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

// A value of a row: where its raw text lies and which field it belongs to. Flags tell
// whether the text must be decoded (it holds a reference, a literal TAB, LF or CR, or bytes
// above 127 in a UTF-8 file).
struct TValueSpan {
  const char* Data;
  std::uint32_t Length;
  std::uint32_t Field;
  bool NeedsDecoding;
};

class TPacketFields {
 public:
  // How far past the field expected next a row's attribute is looked for at once.
  static constexpr std::size_t MatchAhead = 8;

  explicit TPacketFields(bool Utf8 = false) : Utf8(Utf8), Keys(MatchAhead, NoName()) {}

  // Adds the field a FIELD element declares; Number counts the FIELD elements from 1. A
  // declaration without an attrname, or whose names hold a reference that cannot be resolved,
  // throws the load failure naming File.
  void Add(const TFieldDeclaration& Declaration, const std::string& File);

  const std::vector<TFieldDef>& Fields() const noexcept { return Defs; }
  // The field whose attribute is RowState, or -1.
  int RowStateField() const noexcept {
    const auto Found = ByAttrName.find(RowStateName);
    return Found == ByAttrName.end() ? -1 : static_cast<int>(Found->second);
  }

  // The end of the name of field Index's attribute when that name starts at P (in a scan
  // buffer, readable 32 bytes on) and ends there; nullptr otherwise. Index may pass the last
  // field by up to MatchAhead: no name is found there. Sixteen bytes are compared at once, as
  // most names are no longer, and sixteen more when needed.
  const char* MatchAt(const char* P, std::size_t Index) const noexcept {
    const TNameKey& Key = Keys[Index];
    if (Differ(P, Key.Word, Key.Mask)) return nullptr;
    if (Key.Length > 16) {
      if (Differ(P + 16, Key.Word + 2, Key.Mask + 2)) return nullptr;
      // The rest a byte at a time: the name may be cut short by the end of the bytes read,
      // where the padding's NULs stop the comparison (a name holds none).
      for (std::size_t At = 32; At < Key.Length; ++At)
        if (P[At] != Key.Rest[At - 32]) return nullptr;
    }
    return UXmlText::IsNameChar(P[Key.Length]) ? nullptr : P + Key.Length;
  }
  // The first byte of the value when field Index's attribute starts at P as the engine writes
  // it, the name followed by '="' (P readable 32 bytes on); nullptr otherwise. Index as for
  // MatchAt. Name, "=" and quote are compared at once.
  const char* ValueAt(const char* P, std::size_t Index) const noexcept {
    const TNameKey& Key = Keys[Index];
    if (Differ(P, Key.Word, Key.ValueMask)) return nullptr;
    if (Key.Length > 14) {
      if (Key.Length > 30) {
        const char* Stop = MatchAt(P, Index);
        return Stop && Stop[0] == '=' && Stop[1] == '"' ? Stop + 2 : nullptr;
      }
      if (Differ(P + 16, Key.Word + 2, Key.ValueMask + 2)) return nullptr;
    }
    // (a key that never matches might, on NULs past the end of the bytes read)
    return Key.Length != 0 ? P + Key.Length + 2 : nullptr;
  }
  // Where the attribute name that starts at P ends (P in a scan buffer, a name's first
  // character there), and its field in Field (-1: none): the fields From to From + MatchAhead
  // are tried at once, then the name is looked up.
  const char* FindName(const char* P, std::size_t From, int& Field) const {
    for (std::size_t Try = From; Try < From + MatchAhead; ++Try)
      if (const char* Stop = MatchAt(P, Try)) {
        Field = static_cast<int>(Try);
        return Stop;
      }
    const char* Stop = P;
    while (UXmlText::IsNameChar(*Stop)) ++Stop;
    Field = Match(std::string_view(P, static_cast<std::size_t>(Stop - P)), Defs.size());
    return Stop;
  }
  bool Utf8File() const noexcept { return Utf8; }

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
  // A field's attribute name as four words, followed by '="' when there is room, and the masks
  // of the bytes that count: the name's, and the name's with '="'.
  struct TNameKey {
    std::uint64_t Word[4] = {0, 0, 0, 0};
    std::uint64_t Mask[4] = {0, 0, 0, 0};
    std::uint64_t ValueMask[4] = {0, 0, 0, 0};
    std::size_t Length = 0;      // 0 for a field that shares another's attribute: never matches
    const char* Rest = nullptr;  // the bytes after the first 32
  };
  // Whether the 16 bytes at P differ from the two words under the two masks.
  static bool Differ(const char* P, const std::uint64_t* Word, const std::uint64_t* Mask) noexcept {
    std::uint64_t Read[2];
    std::memcpy(Read, P, 16);
    return (((Read[0] ^ Word[0]) & Mask[0]) | ((Read[1] ^ Word[1]) & Mask[1])) != 0;
  }
  // A key no name matches: a zero word under a full mask (no name starts with a NUL).
  static TNameKey NoName() noexcept {
    TNameKey Key;
    Key.Mask[0] = Key.ValueMask[0] = ~0ull;
    return Key;
  }

  bool Utf8;
  std::vector<TFieldDef> Defs;
  std::vector<TNameKey> Keys;         // one per field, then MatchAhead that match nothing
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

// The same, where a value that is not a number throws the load failure naming File, the row
// and offset.
std::uint32_t RowStateOf(std::string_view Value, std::uint32_t Row, std::int64_t Offset,
                         const std::string& File);

// A row is a record unless its RowState marks a superseded (1) or deleted (2) version.
inline bool IsVisible(std::uint32_t RowState) noexcept { return (RowState & 3) == 0; }

}  // namespace UPacketFields
