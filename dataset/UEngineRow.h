// A row's start tag laid out as the engine writes rows, read in one tight loop: one blank
// before each attribute, name="value" (or name='value'), and "/>" or ">" right after the last
// value. Both passes over a packet's rows spend most of their time here; a row laid out in any
// other way is left to UMarkupScanner::ReadAttributes.
#pragma once

#include <cstddef>
#include <string_view>

#include "UMarkupScanner.h"
#include "UPacketFields.h"

namespace UEngineRow {

// The start tag of the row whose "<ROW" is at P, in a scan buffer that ends at End. Each
// attribute is first taken for the field after the one matched last, or one of the next few,
// named with '="' after it (most are found so, at once), then looked up by its name.
// OnAttribute(Field, IsState, Value, Care) is called for each, in order: Field is the index of
// its field in Keys, or -1 for an attribute of no field (and for all of them without Keys: the
// fields are not known yet); IsState tells the attribute named RowState (the field StateField
// has, if any); Care is only computed when WithCare (see UFastPath::FindQuote). Returns
// the byte after the tag and sets SelfClosing; nullptr when the tag goes on past End;
// UMarkupScanner::Unusual, having called OnAttribute for some attributes perhaps, for any
// other layout.
template <bool WithCare, class TOnAttribute>
inline const char* ReadEngineRow(const char* P, const char* End,
                                 const UPacketFields::TPacketFields* Keys, int StateField,
                                 bool Utf8, bool& SelfClosing, TOnAttribute&& OnAttribute) {
  using UMarkupScanner::Unusual;
  std::size_t Expected = 0;
  P += 4;
  while (true) {
    if (P[0] == ' ') {
      const char* Name = P + 1;
      const char* Value = nullptr;
      int Field = -1;
      bool IsState = false;
      char Quote = '"';
      if (Keys) {
        for (std::size_t Try = Expected; Try < Expected + UPacketFields::TPacketFields::MatchAhead;
             ++Try)
          if ((Value = Keys->ValueAt(Name, Try)) != nullptr) {
            Field = static_cast<int>(Try);
            Expected = Try + 1;
            IsState = Field == StateField;
            break;
          }
      }
      if (!Value) {
        if (!UXmlText::IsNameStart(*Name)) return Unusual;
        const char* Stop = UMarkupScanner::NameEnd(Name);
        if (Stop[0] != '=' || (Stop[1] != '"' && Stop[1] != '\'')) return Unusual;
        const std::string_view AttrName(Name, static_cast<std::size_t>(Stop - Name));
        if (Keys) Field = Keys->Match(AttrName, Keys->Fields().size());
        if (Field >= 0) Expected = static_cast<std::size_t>(Field) + 1;
        IsState = AttrName == UPacketFields::RowStateName;
        Quote = Stop[1];
        Value = Stop + 2;
      }
      constexpr auto Mode = WithCare ? UFastPath::TCare::Decoding : UFastPath::TCare::None;
      unsigned Care = 0;
      const char* Close =
          UFastPath::FindQuote<Mode>(Value, Quote, UFastPath::HighBytesOf(Utf8), Care);
      if (Close >= End) return nullptr;
      OnAttribute(Field, IsState, std::string_view(Value, static_cast<std::size_t>(Close - Value)),
                  Care != 0);
      P = Close + 1;
    } else if (P[0] == '/' && P[1] == '>') {
      SelfClosing = true;
      return P + 2;
    } else if (P[0] == '>') {
      SelfClosing = false;
      return P + 1;
    } else {
      return P >= End ? nullptr : Unusual;
    }
  }
}

}  // namespace UEngineRow
