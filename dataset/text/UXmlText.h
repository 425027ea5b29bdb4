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

// Whether reading a raw value changes it: it holds a byte UFastPath marks for decoding (a
// reference, a literal TAB, LF or CR and, in a UTF-8 file, anything above 127).
bool NeedsDecoding(std::string_view Raw, bool Utf8) noexcept;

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

// The same for a value that lies in a scan buffer (UFastPath::TScanBuffer), written at Out,
// which has room for Raw.size() bytes and UFastPath::CopySlack more: returns the byte after
// the value, or nullptr, with the reference in Bad, when one cannot be resolved.
char* DecodeValue(std::string_view Raw, bool Utf8, char* Out, TBadReference& Bad) noexcept;

// The same for a name given as an attribute value (a FIELD's attrname), in the file's own
// encoding, so that it compares with the names of the rows' attributes as they stand in the
// file: references become UTF-8 in a UTF-8 file and Windows-1252 in an 8-bit one.
bool AppendName(std::string_view Raw, bool Utf8, std::string& Out, TBadReference& Bad);

}  // namespace UXmlText
