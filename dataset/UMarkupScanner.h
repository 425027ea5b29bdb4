// The markup of a packet, read an item at a time from a buffer: start tags with their
// attributes, end tags, text, comments, processing instructions, CDATA sections and the
// DOCTYPE. Nothing here knows what a packet is; UPacketScan and URowStream do.
//
// Each reader takes the item at P in a buffer that ends at End, where the buffer holds at
// least TScanBuffer::Padding more bytes, all zero (a sentinel: NUL never occurs inside a
// packet, whose reader refuses it first). It returns where the item ends, or nullptr when the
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

#include "UXmlText.h"

namespace UMarkupScanner {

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

// A buffer of bytes read from a packet with the zero padding the readers rely on.
class TScanBuffer {
 public:
  static constexpr std::size_t Padding = 64;

  explicit TScanBuffer(std::size_t Capacity = 0) { Reserve(Capacity); }
  char* Data() noexcept { return Bytes.get(); }
  const char* Data() const noexcept { return Bytes.get(); }
  std::size_t Capacity() const noexcept { return Room; }
  // Room for Capacity bytes (what is held stays).
  void Reserve(std::size_t Capacity) {
    if (Bytes && Capacity <= Room) return;
    std::unique_ptr<char[]> Larger(new char[Capacity + Padding]);
    if (Bytes)
      std::memcpy(Larger.get(), Bytes.get(), Room + Padding);
    else
      std::memset(Larger.get(), 0, Padding);
    Bytes = std::move(Larger);
    Room = Capacity;
  }
  // Zeroes the padding after the Size bytes held.
  void Terminate(std::size_t Size) noexcept { std::memset(Bytes.get() + Size, 0, Padding); }

 private:
  std::unique_ptr<char[]> Bytes;
  std::size_t Room = 0;
};

inline std::size_t LowestBit(unsigned Mask) noexcept {
#if defined(__GNUC__) || defined(__clang__)
  return static_cast<std::size_t>(__builtin_ctz(Mask));
#else
  std::size_t Index = 0;
  while (!(Mask & 1u)) {
    Mask >>= 1;
    ++Index;
  }
  return Index;
#endif
}

// The first Quote from P on, before End, or nullptr. With Care, also tells whether a byte that
// reading the value changes lies before it (see UXmlText::NeedsCare).
template <bool WithCare>
inline const char* FindQuote(const char* P, const char* End, char Quote, bool Utf8,
                             bool& Care) noexcept {
#ifdef TRADULO_SSE2
  const __m128i Wanted = _mm_set1_epi8(Quote);
  // Above 127, the bytes that count in a UTF-8 file: their sign bits.
  [[maybe_unused]] const unsigned Eighth = Utf8 ? 0xFFFFu : 0u;
  for (; P < End; P += 16) {
    const __m128i Bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(P));
    const auto Found = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(Bytes, Wanted)));
    if constexpr (WithCare) {
      const unsigned Marked =
          UXmlText::CareBits(Bytes) | (static_cast<unsigned>(_mm_movemask_epi8(Bytes)) & Eighth);
      // The bytes up to the first quote found, that quote included (it needs no care), or all
      // sixteen when none is.
      const unsigned Before = Found ^ (Found - 1u);
      Care |= (Marked & Before) != 0;
    }
    if (Found) {
      const char* At = P + LowestBit(Found);
      return At < End ? At : nullptr;
    }
  }
  return nullptr;
#else
  const void* Found = std::memchr(P, Quote, static_cast<std::size_t>(End - P));
  if (!Found) return nullptr;
  const char* At = static_cast<const char*>(Found);
  if constexpr (WithCare) {
    for (const char* Q = P; Q < At && !Care; ++Q)
      Care = UXmlText::NeedsCare(static_cast<unsigned char>(*Q), Utf8);
  }
  return At;
#endif
}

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
// tag. OnAttribute(Name, Value, Care) is called for each, in order; Care is only computed
// when WithCare. NameEndOf(P) finds the end of an attribute's name that starts at P (a
// reader that expects certain names can recognise them there at once). Returns the byte
// after the tag's ">" and sets SelfClosing, or nullptr when the tag goes on past End.
template <bool WithCare, class TNameEnd, class TOnAttribute>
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
      bool Care = false;
      const char* Close = FindQuote<WithCare>(P, End, Quote, Utf8, Care);
      if (!Close) return nullptr;
      OnAttribute(AttrName, std::string_view(P, static_cast<std::size_t>(Close - P)), Care);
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

// What a reader of the rows laid out as the engine writes them (one blank before each
// attribute, name="value" or name='value', and "/>" or ">" right after the last value) returns
// for a row laid out in any other way: ReadAttributes then reads it from its start, and says
// what is wrong with it, if anything is.
inline const char* const Unusual = reinterpret_cast<const char*>(1);

template <bool WithCare, class TOnAttribute>
const char* ReadAttributes(const char* P, const char* End, bool Utf8, bool& SelfClosing,
                           TOnAttribute&& OnAttribute) {
  return ReadAttributes<WithCare>(P, End, Utf8, SelfClosing, NameEnd, OnAttribute);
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

}  // namespace UMarkupScanner
