// The markup of a packet, read an item at a time from a buffer: start tags with their
// attributes, end tags, text, comments, processing instructions, CDATA sections and the
// DOCTYPE. Nothing here knows what a packet is: UPacketWalker follows a packet's structure
// with these readers, and URowWalker reads its rows.
//
// Each reader takes the item at P in a scan buffer (UFastPath::TScanBuffer) that ends at End,
// whose padding holds NULs (NUL never occurs inside a packet, whose reader refuses it first)
// and then the quote sentinels. It returns where the item ends, or nullptr when the
// item goes on past End (the caller reads more and asks again from the item's start), and
// throws EMarkup at a fault.
//
// The grammar is XML's with the leniency of the parsers packets were always read with: a
// "<" inside an attribute value and a "&" anywhere are taken as text, attributes may repeat,
// and what a DOCTYPE's internal subset would declare is refused rather than applied.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "UFastPath.h"
#include "UXmlText.h"

namespace UMarkup {

using UFastPath::TScanBuffer;

// A fault in the markup, At pointing to the byte where it was found.
struct EMarkup {
  const char* At;
  std::string Reason;
};

[[noreturn]] void Fault(const char* At, std::string Reason);

// A value or a text, read where it stands in the buffer, that holds a reference that cannot be
// resolved (an undeclared entity, a broken number): the packet is not well formed.
void CheckReferences(std::string_view Text);

// Where a text that ends at End stops being whole: at a last "&" that may still start a
// reference (no blank, quote, "<", "&" or ";" after it), or End.
const char* BeforeCutReference(const char* P, const char* End) noexcept;

// The end of the name that starts at P (the padding stops it at End).
inline const char* NameEnd(const char* P) noexcept {
  while (UXmlText::IsNameChar(*P)) ++P;
  return P;
}

inline const char* SkipBlanks(const char* P) noexcept {
  while (UXmlText::IsBlank(*P)) ++P;
  return P;
}

// The end of a tag at P: ">" (SelfClosing false) or "/>" (true). Returns the byte after it,
// nullptr when the tag is cut there by End, or NotTagEnd when something else is at P.
inline const char* const NotTagEnd = reinterpret_cast<const char*>(2);

inline const char* TagEnd(const char* P, const char* End, bool& SelfClosing) {
  if (*P == '>') {
    SelfClosing = false;
    return P + 1;
  }
  if (*P != '/') return NotTagEnd;
  if (P + 1 >= End) return nullptr;
  if (P[1] != '>') Fault(P + 1, "\"/\" sem \">\" na tag");
  SelfClosing = true;
  return P + 2;
}

// The attributes of a start tag, from P (just after the element's name) to the end of the
// tag, in any layout XML allows. OnAttribute(Name, Value, Care) is called for each, in order;
// Care tells whether a byte that Mode marks lies in the value (UFastPath::TCare). NameEndOf(P)
// finds the end of an attribute's name that starts at P (a reader that expects certain names
// can recognise them there). Returns the byte after the tag's ">" and sets SelfClosing, or
// nullptr when the tag goes on past End.
template <UFastPath::TCare Mode, class TNameEnd, class TOnAttribute>
const char* ReadAttributes(const char* P, const char* End, bool Utf8, bool& SelfClosing,
                           TNameEnd&& NameEndOf, TOnAttribute&& OnAttribute) {
  using UXmlText::IsBlank;
  using UXmlText::IsNameStart;
  // What follows the element's name: ">", "/>" or a blank.
  if (const char* Next = TagEnd(P, End, SelfClosing); Next != NotTagEnd) return Next;
  if (!IsBlank(*P)) {
    if (P >= End) return nullptr;
    Fault(P, "caractere inesperado depois do nome do elemento");
  }
  while (true) {
    // The packets written by the engine have one blank before each attribute and none around
    // its "=": the short ways first.
    P = *P == ' ' && !IsBlank(P[1]) ? P + 1 : SkipBlanks(P);
    if (IsNameStart(*P)) {
      const char* Name = P;
      P = NameEndOf(P);
      const std::string_view AttrName(Name, static_cast<std::size_t>(P - Name));
      if (*P == '=' && (P[1] == '"' || P[1] == '\'')) {
        ++P;
      } else {
        P = SkipBlanks(P);
        if (*P != '=') {
          if (P >= End) return nullptr;
          Fault(P, "falta \"=\" depois do atributo \"" + std::string(AttrName) + "\"");
        }
        P = SkipBlanks(P + 1);
        if (*P != '"' && *P != '\'') {
          if (P >= End) return nullptr;
          Fault(P, "o valor do atributo \"" + std::string(AttrName) + "\" n\u00e3o tem aspas");
        }
      }
      const char Quote = *P++;
      unsigned Care = 0;
      const char* Close = UFastPath::FindQuote<Mode>(P, Quote, UFastPath::HighBytesOf(Utf8), Care);
      if (Close >= End) return nullptr;
      OnAttribute(AttrName, std::string_view(P, static_cast<std::size_t>(Close - P)), Care != 0);
      P = Close + 1;
      // After a value: a blank, "/>" or ">".
      if (IsBlank(*P)) continue;
      if (const char* Next = TagEnd(P, End, SelfClosing); Next != NotTagEnd) return Next;
      if (P >= End) return nullptr;
      Fault(P,
            "caractere inesperado depois do valor do atributo \"" + std::string(AttrName) + "\"");
    }
    if (const char* Next = TagEnd(P, End, SelfClosing); Next != NotTagEnd) return Next;
    if (P >= End) return nullptr;
    Fault(P, "caractere inesperado na tag");
  }
}

template <UFastPath::TCare Mode, class TOnAttribute>
const char* ReadAttributes(const char* P, const char* End, bool Utf8, bool& SelfClosing,
                           TOnAttribute&& OnAttribute) {
  return ReadAttributes<Mode>(P, End, Utf8, SelfClosing, NameEnd, OnAttribute);
}

// The kinds of item that start with "<", told from the bytes after it; Incomplete when End
// comes first.
enum class TItem { StartTag, EndTag, Question, Comment, CData, Doctype, Incomplete };
// P points at "<". An item that starts with "<" and is none of these is a fault.
TItem KindAt(const char* P, const char* End);

// Readers of the items other than start tags; each returns the byte after the item, or
// nullptr when it goes on past End.
// An end tag "</Name blanks>"; its name in Name.
const char* ReadEndTag(const char* P, const char* End, std::string_view& Name);
// "<!-- ... -->".
const char* SkipComment(const char* P, const char* End);
// "<![CDATA[ ... ]]>".
const char* SkipCData(const char* P, const char* End);
// "<?target ... ?>". The XML declaration ("xml" in any case) is only allowed at the top level
// and must be made of well-formed pseudo-attributes.
const char* SkipQuestion(const char* P, const char* End, bool TopLevel);
// "<!DOCTYPE ... >", top level only. An internal subset ("[...]", where entities and
// attribute defaults would be declared) is refused.
const char* SkipDoctype(const char* P, const char* End);
// Text up to the next "<" (or End): returns where it stopped. NonBlank tells whether the text
// holds anything but blanks.
const char* SkipText(const char* P, const char* End, bool& NonBlank) noexcept;

}  // namespace UMarkup
