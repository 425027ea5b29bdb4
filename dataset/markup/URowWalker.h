// A row's start tag, read once for every use: the load's (its values checked, its RowState), the
// records' (its values found and, for the fields the run reads, decoded) and a record read on
// its own. Each use is a sink the walker tells what it finds; the walker holds every rule of a
// row's grammar.
//
// Rows laid out as the engine writes them (one blank before each attribute, name="value", and
// "/>" or ">" right after the last value) are read in one tight loop: each attribute's blank,
// name, "=" and quote are compared at once with the key of the field after the one matched
// last (or of one of the next few), and the value's closing quote is searched for a step at a
// time, marking on the way the bytes the sink cares for. A row laid out in any other way is
// read again from its start by the general attribute reader (UMarkup::ReadAttributes), which
// also says what is wrong with it, if anything is.
#pragma once

#include <cstddef>
#include <string_view>

#include "UFastPath.h"
#include "UMarkup.h"
#include "UPacketFields.h"
#include "UXmlText.h"

namespace URowWalker {

// Whether the bytes at P (before the End of a scan buffer) open a row: "<ROW" and a blank, "/"
// or ">".
inline bool IsRowTag(const char* P) noexcept {
  static_assert(5 <= UFastPath::MarkupReach);
  return P[0] == '<' && P[1] == 'R' && P[2] == 'O' && P[3] == 'W' &&
         (UXmlText::IsBlank(P[4]) || P[4] == '/' || P[4] == '>');
}

// What a row's start tag says besides its values.
struct TRowTag {
  bool SelfClosing = false;
  bool HasState = false;
  std::string_view State;  // its first RowState attribute, raw
};

// A sink is a class with:
//   static constexpr UFastPath::TCare Care;  which bytes of a value it is told about
//   bool Wants(int Field);  whether it is told of the values of that field
//   void Value(int Field, const char* Data, std::size_t Length, bool Care);
//   void Other(const char* Data, std::size_t Length, bool Care);
//       for each attribute, in order: Value for an attribute of a field it wants (Field its
//       index), Other for an attribute of no field; Care tells whether a byte Care marks lies
//       in the value (the bytes of the values of the fields it does not want are not looked at)
//   void Restart();
//       the values told so far of this row are void: it is read again from its start

namespace Detail {

// A row in any layout XML allows, from its start.
template <class TSink>
const char* WalkAnyRow(const char* Row, const char* End, const UPacketFields::TPacketFields& Fields,
                       TRowTag& Tag, TSink& Sink) {
  Sink.Restart();
  Tag.HasState = false;
  const int StateField = Fields.RowStateField();
  std::size_t Expected = 0;
  int Matched = -1;
  const auto NameEndOf = [&](const char* Name) {
    const char* Stop = UMarkup::NameEnd(Name);
    Matched = Fields.Match(std::string_view(Name, static_cast<std::size_t>(Stop - Name)), Expected);
    if (Matched >= 0) Expected = static_cast<std::size_t>(Matched) + 1;
    return Stop;
  };
  const auto OnAttribute = [&](std::string_view Name, std::string_view Value, bool Care) {
    if (!Tag.HasState &&
        (Matched < 0 ? Name == UPacketFields::RowStateName : Matched == StateField)) {
      Tag.State = Value;
      Tag.HasState = true;
    }
    if (Matched < 0)
      Sink.Other(Value.data(), Value.size(), Care);
    else if (Sink.Wants(Matched))
      Sink.Value(Matched, Value.data(), Value.size(), Care);
  };
  return UMarkup::ReadAttributes<TSink::Care>(Row + 4, End, Fields.Utf8File(), Tag.SelfClosing,
                                              NameEndOf, OnAttribute);
}

}  // namespace Detail

// The start tag of the row whose "<ROW" is at P, in a scan buffer that ends at End, read with
// Fields' keys; its values told to Sink. Returns the byte after the tag, with Tag filled in, or
// nullptr when the tag goes on past End; throws UMarkup::EMarkup at a fault.
template <class TSink>
inline const char* WalkRow(const char* const Row, const char* End,
                           const UPacketFields::TPacketFields& Fields, TRowTag& Tag, TSink& Sink) {
  constexpr std::size_t MatchAhead = UPacketFields::TPacketFields::MatchAhead;
  const UPacketFields::TNameKey* const Keys = Fields.Keys();
  const UPacketFields::TNameKey* Expected = Keys;
  const int StateField = Fields.RowStateField();
  const unsigned HighBytes = UFastPath::HighBytesOf(Fields.Utf8File());
  Tag.HasState = false;
  const char* P = Row + 4;
  while (true) {
    // The field expected next, or one of the next few: its blank, name, '=' and quote.
    const UPacketFields::TNameKey* Key = Expected;
    if (!UFastPath::KeyMatches(P, *Key)) [[unlikely]] {
      if (P[0] == '/' && P[1] == '>') {
        Tag.SelfClosing = true;
        return P + 2;
      }
      if (P[0] == '>') {
        Tag.SelfClosing = false;
        return P + 1;
      }
      // Another layout, or the bytes end here.
      if (P[0] != ' ') return P >= End ? nullptr : Detail::WalkAnyRow(Row, End, Fields, Tag, Sink);
      do ++Key;
      while (Key != Expected + MatchAhead && !UFastPath::KeyMatches(P, *Key));
      if (Key == Expected + MatchAhead) {
        // An attribute no key is found for: its name read a byte at a time, then looked up.
        const char* Name = P + 1;
        const char* Stop = UMarkup::NameEnd(Name);
        if (!UXmlText::IsNameStart(*Name) || Stop[0] != '=' || (Stop[1] != '"' && Stop[1] != '\''))
          return Detail::WalkAnyRow(Row, End, Fields, Tag, Sink);
        const std::string_view AttrName(Name, static_cast<std::size_t>(Stop - Name));
        const char* Value = Stop + 2;
        unsigned Care = 0;
        const char* Close = UFastPath::FindQuote<TSink::Care>(Value, Stop[1], HighBytes, Care);
        if (Close >= End) return nullptr;
        const auto Length = static_cast<std::size_t>(Close - Value);
        if (!Tag.HasState && AttrName == UPacketFields::RowStateName) {
          Tag.State = std::string_view(Value, Length);
          Tag.HasState = true;
        }
        const int Field = Fields.Match(AttrName, Fields.Fields().size());
        if (Field < 0) {
          Sink.Other(Value, Length, Care != 0);
        } else {
          Expected = Keys + Field + 1;
          if (Sink.Wants(Field)) Sink.Value(Field, Value, Length, Care != 0);
        }
        P = Close + 1;
        continue;
      }
    }
    // The value of the field whose key was found.
    const char* Value = P + Key->Length;
    const auto Field = static_cast<int>(Key->Tag);
    const char* Close;
    if (Sink.Wants(Field)) {
      unsigned Care = 0;
      Close = UFastPath::FindQuote<TSink::Care, '"'>(Value, HighBytes, Care);
      if (Close >= End) return nullptr;
      Sink.Value(Field, Value, static_cast<std::size_t>(Close - Value), Care != 0);
    } else {
      unsigned Care = 0;
      Close = UFastPath::FindQuote<UFastPath::TCare::None, '"'>(Value, HighBytes, Care);
      if (Close >= End) return nullptr;
    }
    if (Field == StateField && !Tag.HasState) [[unlikely]] {
      Tag.State = std::string_view(Value, static_cast<std::size_t>(Close - Value));
      Tag.HasState = true;
    }
    Expected = Key + 1;
    P = Close + 1;
  }
}

}  // namespace URowWalker
