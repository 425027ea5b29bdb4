// The text of XML: which bytes make names and blanks, and how an attribute value is read,
// its references resolved, into Windows-1252.
//
// References: the five predefined entities and character references (decimal or hex, any
// number of digits) are resolved. A text that reads like a reference, "&" then a name or "#"
// and a ";", but is none of these (an entity the packet never declared, "&nbsp;", or a broken
// number, "&#xZZ;") is an error: it is never written out as if it were data. A bare "&" that
// is not followed by such a text ("a & b", "AT&T") keeps its text, as sloppy writers produce.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define TRADULO_SSE2 1
#endif

namespace UXmlText {

// Byte classes: blanks (TAB, LF, CR, space), the bytes a name may start with (letters, "_",
// ":" and every byte above 127) and the bytes it may go on with (those, digits, "-", ".").
enum : unsigned char { Blank = 1, NameStart = 2, NameChar = 4 };

inline constexpr std::array<unsigned char, 256> ByteClass = [] {
  std::array<unsigned char, 256> Table{};
  for (const int C : {'\t', '\n', '\r', ' '}) Table[C] = Blank;
  for (int C = 0; C < 256; ++C) {
    const bool Letter = (C >= 'A' && C <= 'Z') || (C >= 'a' && C <= 'z');
    if (Letter || C == '_' || C == ':' || C >= 128) Table[C] = NameStart | NameChar;
    if ((C >= '0' && C <= '9') || C == '-' || C == '.') Table[C] = NameChar;
  }
  return Table;
}();

inline bool IsBlank(char C) noexcept { return ByteClass[static_cast<unsigned char>(C)] & Blank; }
inline bool IsNameStart(char C) noexcept {
  return ByteClass[static_cast<unsigned char>(C)] & NameStart;
}
inline bool IsNameChar(char C) noexcept {
  return ByteClass[static_cast<unsigned char>(C)] & NameChar;
}

// The bytes of a raw value that reading it changes: a reference, a literal TAB, LF or CR
// (read as a blank) and, in a UTF-8 file, anything above 127.
inline bool NeedsCare(unsigned char C, bool Utf8) noexcept {
  return C == '&' || C == '\t' || C == '\n' || C == '\r' || (Utf8 && C >= 0x80);
}

bool NeedsDecoding(std::string_view Raw, bool Utf8) noexcept;

#ifdef TRADULO_SSE2
// Of 16 bytes, as bits, those that reading a value changes in any file: "&" and the bytes
// below 32 (TAB, LF and CR; any other is rare, and reading leaves it as it stands). The bytes
// above 127 are the caller's to add (their sign bits) where they count.
inline unsigned CareBits(__m128i Bytes) noexcept {
  const __m128i Special =
      _mm_or_si128(_mm_cmpeq_epi8(Bytes, _mm_set1_epi8('&')),
                   _mm_cmpeq_epi8(_mm_min_epu8(Bytes, _mm_set1_epi8(0x1F)), Bytes));
  return static_cast<unsigned>(_mm_movemask_epi8(Special));
}
#endif

// A reference that cannot be resolved: where it starts in the raw value and its text.
struct TBadReference {
  std::size_t Offset = 0;
  std::string_view Text;
};

// Whether a raw value or text holds a reference that cannot be resolved; Bad then says which
// (the first). Such a packet is not well-formed XML: its load fails.
bool FindBadReference(std::string_view Raw, TBadReference& Bad) noexcept;

// Appends the Windows-1252 form of a raw attribute value: references resolved; a literal
// TAB, LF, CR or CR LF read as one blank; in a UTF-8 file every well-formed sequence
// converted and any other byte taken as it stands. A reference gives a Unicode character;
// in an 8-bit file one up to 255 is that byte. Characters Windows-1252 lacks become "?"; a
// UTF-16 surrogate pair written as two references is one such character. Returns false,
// with the reference in Bad, when one cannot be resolved (Out then holds the text before it).
bool AppendValue(std::string_view Raw, bool Utf8, std::string& Out, TBadReference& Bad);

// The same for a name given as an attribute value (a FIELD's attrname), in the file's own
// encoding, so that it compares with the names of the rows' attributes as they stand in the
// file: references become UTF-8 in a UTF-8 file and Windows-1252 in an 8-bit one.
bool AppendName(std::string_view Raw, bool Utf8, std::string& Out, TBadReference& Bad);

}  // namespace UXmlText
