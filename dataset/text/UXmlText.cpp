#include "UXmlText.h"

#include <algorithm>
#include <cstring>

#include "UCodePage1252.h"
#include "UFastPath.h"

namespace UXmlText {

namespace {

enum class TReference { Bare, Resolved, Broken };

// Puts the UTF-8 form of a character at Q; returns the byte after it.
char* PutUtf8(char32_t Code, char* Q) {
  if (Code < 0x80) {
    *Q++ = static_cast<char>(Code);
  } else if (Code < 0x800) {
    *Q++ = static_cast<char>(0xC0 | (Code >> 6));
    *Q++ = static_cast<char>(0x80 | (Code & 0x3F));
  } else if (Code < 0x10000) {
    *Q++ = static_cast<char>(0xE0 | (Code >> 12));
    *Q++ = static_cast<char>(0x80 | ((Code >> 6) & 0x3F));
    *Q++ = static_cast<char>(0x80 | (Code & 0x3F));
  } else {
    *Q++ = static_cast<char>(0xF0 | (Code >> 18));
    *Q++ = static_cast<char>(0x80 | ((Code >> 12) & 0x3F));
    *Q++ = static_cast<char>(0x80 | ((Code >> 6) & 0x3F));
    *Q++ = static_cast<char>(0x80 | (Code & 0x3F));
  }
  return Q;
}

// Reads what follows the "&" at P. A text that reads like a reference ends at its ";":
// Next is set after it and Code to its character when it resolves.
TReference ReadReference(const char* P, const char* End, char32_t& Code, const char*& Next) {
  const char* Body = P + 1;
  if (Body == End || (*Body != '#' && !IsNameStart(*Body))) return TReference::Bare;
  if (*Body == '#') {
    // The usual number: its digits and ";" read in one pass (anything else is read below).
    const bool Hex = Body + 1 < End && Body[1] == 'x';
    const char* Digits = Body + (Hex ? 2 : 1);
    const unsigned Base = Hex ? 16 : 10;
    std::uint32_t Value = 0;
    const char* Q = Digits;
    for (; Q < End; ++Q) {
      unsigned Digit = static_cast<unsigned char>(*Q) - '0';
      if (Digit >= 10 && Hex) {
        const unsigned Letter = (static_cast<unsigned char>(*Q) | 0x20u) - 'a';
        Digit = Letter < 6 ? Letter + 10 : Base;
      }
      if (Digit >= Base) break;
      Value = std::min<std::uint32_t>(Value * Base + Digit, 0x110000);
    }
    if (Q < End && *Q == ';') {
      Next = Q + 1;
      if (Q == Digits || Value > 0x10FFFF || Value == 0) return TReference::Broken;
      Code = Value;
      return TReference::Resolved;
    }
  }
  const char* Stop = Body;
  while (Stop < End && *Stop != ';' && !IsBlank(*Stop) && *Stop != '&' && *Stop != '<' &&
         *Stop != '"' && *Stop != '\'')
    ++Stop;
  if (Stop == End || *Stop != ';') return TReference::Bare;
  Next = Stop + 1;
  const std::string_view Name(Body, static_cast<std::size_t>(Stop - Body));
  if (Name[0] == '#') {
    const bool Hex = Name.size() > 1 && Name[1] == 'x';
    const std::string_view Digits = Name.substr(Hex ? 2 : 1);
    if (Digits.empty()) return TReference::Broken;
    std::uint32_t Value = 0;
    for (const char C : Digits) {
      int Digit;
      if (C >= '0' && C <= '9')
        Digit = C - '0';
      else if (Hex && C >= 'a' && C <= 'f')
        Digit = C - 'a' + 10;
      else if (Hex && C >= 'A' && C <= 'F')
        Digit = C - 'A' + 10;
      else
        return TReference::Broken;
      Value = Value * (Hex ? 16 : 10) + static_cast<std::uint32_t>(Digit);
      if (Value > 0x10FFFF) return TReference::Broken;
    }
    if (Value == 0) return TReference::Broken;
    Code = Value;
    return TReference::Resolved;
  }
  if (Name == "amp")
    Code = '&';
  else if (Name == "lt")
    Code = '<';
  else if (Name == "gt")
    Code = '>';
  else if (Name == "quot")
    Code = '"';
  else if (Name == "apos")
    Code = '\'';
  else
    return TReference::Broken;
  return TReference::Resolved;
}

// Writes the reading of a raw attribute value at Q, in the file's own encoding when
// InFileEncoding (for names), otherwise as Windows-1252 (for values), and returns the byte
// after it; Read is false, with the reference in Bad, when one cannot be resolved (what was
// written is then the text before it). Reading never makes a value longer (a reference is at
// least four bytes, a multi-byte sequence becomes one byte, a literal CR LF one blank), so Q
// needs room for Raw.size() bytes (and UFastPath::CopySlack more when Padded: the value lies
// in a scan buffer, and its plain bytes go a step at a time).
template <bool InFileEncoding, bool Padded>
char* Decode(std::string_view Raw, bool Utf8, char* Q, TBadReference& Bad, bool& Read) noexcept {
  const char* P = Raw.data();
  const char* End = P + Raw.size();
  // The bytes above 127 that are read as UTF-8; in names, and in an 8-bit file, they stand.
  const bool FromUtf8 = Utf8 && !InFileEncoding;
  const unsigned HighBytes = UFastPath::HighBytesOf(FromUtf8);
  Read = true;
  while (true) {
    UFastPath::CopyPlain<Padded>(P, End, Q, HighBytes);
    if (P >= End) break;
    const auto C = static_cast<unsigned char>(*P);
    if (C >= 0x80 && FromUtf8) {
      // Accented letters of Latin-1 are two bytes, C2 or C3 and one more: the character is
      // the byte. Any other two-byte character (Latin Extended, Greek, Cyrillic, ...) is
      // looked up like the longer ones.
      if ((C == 0xC2 || C == 0xC3) && P + 1 < End && (P[1] & 0xC0) == 0x80) {
        const char32_t Code = (char32_t(C & 0x1F) << 6) | (P[1] & 0x3F);
        *Q++ = Code >= 0xA0 ? static_cast<char>(Code) : UCodePage1252::UnicodeToCp1252(Code);
        P += 2;
        continue;
      }
      char32_t Code;
      const std::size_t Length =
          UCodePage1252::DecodeUtf8(reinterpret_cast<const unsigned char*>(P),
                                    reinterpret_cast<const unsigned char*>(End), Code);
      if (Length == 0) {
        *Q++ = static_cast<char>(C);  // a stray byte is taken as a Windows-1252 byte
        ++P;
      } else {
        *Q++ = UCodePage1252::UnicodeToCp1252(Code);
        P += Length;
      }
    } else if (C == '&') {
      char32_t Code = 0;
      const char* Next = nullptr;
      const TReference Kind = ReadReference(P, End, Code, Next);
      if (Kind == TReference::Bare) {
        *Q++ = '&';
        ++P;
        continue;
      }
      if (Kind == TReference::Broken) {
        Bad.Offset = static_cast<std::size_t>(P - Raw.data());
        Bad.Text = std::string_view(P, static_cast<std::size_t>(Next - P));
        Read = false;
        break;
      }
      P = Next;
      if (Code >= 0xD800 && Code <= 0xDFFF) {
        // A surrogate pair, as the engine writes characters past U+FFFF, is one character.
        char32_t Low = 0;
        const char* After = nullptr;
        if (Code <= 0xDBFF && P < End && *P == '&' &&
            ReadReference(P, End, Low, After) == TReference::Resolved && Low >= 0xDC00 &&
            Low <= 0xDFFF) {
          P = After;
          if (InFileEncoding && Utf8) {
            Q = PutUtf8(0x10000 + ((Code - 0xD800) << 10) + (Low - 0xDC00), Q);
            continue;
          }
        }
        *Q++ = '?';
      } else if (InFileEncoding && Utf8) {
        Q = PutUtf8(Code, Q);
      } else if (!Utf8 && Code <= 0xFF) {
        *Q++ = static_cast<char>(Code);
      } else {
        *Q++ = UCodePage1252::UnicodeToCp1252(Code);
      }
    } else if (C == '\t' || C == '\n' || C == '\r') {
      // Attribute normalisation: a literal TAB, LF, CR or CR LF reads as one blank.
      *Q++ = ' ';
      ++P;
      if (C == '\r' && P < End && *P == '\n') ++P;
    } else {
      // Other control bytes, 8-bit text, and the last plain bytes of a value not padded, as
      // they stand.
      *Q++ = static_cast<char>(C);
      ++P;
    }
  }
  return Q;
}

template <bool InFileEncoding>
bool Append(std::string_view Raw, bool Utf8, std::string& Out, TBadReference& Bad) {
  const std::size_t Start = Out.size();
  Out.resize(Start + Raw.size());
  bool Read = true;
  const char* Stop = Decode<InFileEncoding, false>(Raw, Utf8, Out.data() + Start, Bad, Read);
  Out.resize(static_cast<std::size_t>(Stop - Out.data()));
  return Read;
}

}  // namespace

bool FindBadReference(std::string_view Raw, TBadReference& Bad) noexcept {
  const char* const End = Raw.data() + Raw.size();
  for (const char* P = Raw.data(); P < End; ++P) {
    P = static_cast<const char*>(std::memchr(P, '&', static_cast<std::size_t>(End - P)));
    if (P == nullptr) return false;
    char32_t Code;
    const char* Next = nullptr;
    if (ReadReference(P, End, Code, Next) == TReference::Broken) {
      Bad.Offset = static_cast<std::size_t>(P - Raw.data());
      Bad.Text = std::string_view(P, static_cast<std::size_t>(Next - P));
      return true;
    }
  }
  return false;
}

bool NeedsDecoding(std::string_view Raw, bool Utf8) noexcept {
  for (const char C : Raw)
    if (UFastPath::Marked<UFastPath::TCare::Decoding>(static_cast<unsigned char>(C),
                                                      UFastPath::HighBytesOf(Utf8)))
      return true;
  return false;
}

char* DecodeValue(std::string_view Raw, bool Utf8, char* Out, TBadReference& Bad) noexcept {
  bool Read = true;
  char* Stop = Decode<false, true>(Raw, Utf8, Out, Bad, Read);
  return Read ? Stop : nullptr;
}

bool AppendValue(std::string_view Raw, bool Utf8, std::string& Out, TBadReference& Bad) {
  return Append<false>(Raw, Utf8, Out, Bad);
}

bool AppendName(std::string_view Raw, bool Utf8, std::string& Out, TBadReference& Bad) {
  return Append<true>(Raw, Utf8, Out, Bad);
}

}  // namespace UXmlText
