#include "UXmlText.h"

#include "UCodePage1252.h"

namespace UXmlText {

namespace {

enum class TReference { Bare, Resolved, Broken };

// Reads what follows the "&" at P. A text that reads like a reference ends at its ";":
// Next is set after it and Code to its character when it resolves.
TReference ReadReference(const char* P, const char* End, char32_t& Code, const char*& Next) {
  const char* Body = P + 1;
  if (Body == End || (*Body != '#' && !IsNameStart(*Body))) return TReference::Bare;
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

// Appends a raw attribute value, read as the file's encoding. InFileEncoding: the result is
// in the file's own encoding (for names); otherwise Windows-1252 (for values).
template <bool InFileEncoding>
bool Append(std::string_view Raw, bool Utf8, std::string& Out, TBadReference& Bad) {
  const char* P = Raw.data();
  const char* End = P + Raw.size();
  while (P < End) {
    const auto C = static_cast<unsigned char>(*P);
    if (C == '&') {
      char32_t Code = 0;
      const char* Next = nullptr;
      switch (ReadReference(P, End, Code, Next)) {
        case TReference::Bare:
          Out += '&';
          ++P;
          continue;
        case TReference::Broken:
          Bad.Offset = static_cast<std::size_t>(P - Raw.data());
          Bad.Text = std::string_view(P, static_cast<std::size_t>(Next - P));
          return false;
        case TReference::Resolved:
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
            UCodePage1252::AppendUtf8(0x10000 + ((Code - 0xD800) << 10) + (Low - 0xDC00), Out);
            continue;
          }
        }
        Out += '?';
      } else if (InFileEncoding && Utf8) {
        UCodePage1252::AppendUtf8(Code, Out);
      } else if (!Utf8 && Code <= 0xFF) {
        Out += static_cast<char>(Code);
      } else {
        Out += UCodePage1252::UnicodeToCp1252(Code);
      }
    } else if (C == '\t' || C == '\n' || C == '\r') {
      // Attribute normalisation: a literal TAB, LF, CR or CR LF reads as one blank.
      Out += ' ';
      ++P;
      if (C == '\r' && P < End && *P == '\n') ++P;
    } else if (C >= 0x80 && Utf8 && !InFileEncoding) {
      char32_t Code;
      const std::size_t Length =
          UCodePage1252::DecodeUtf8(reinterpret_cast<const unsigned char*>(P),
                                    reinterpret_cast<const unsigned char*>(End), Code);
      if (Length == 0) {
        Out += static_cast<char>(C);  // a stray byte is taken as a Windows-1252 byte
        ++P;
      } else {
        Out += UCodePage1252::UnicodeToCp1252(Code);
        P += Length;
      }
    } else {
      const char* Run = P;
      while (P < End && !NeedsCare(static_cast<unsigned char>(*P), Utf8 && !InFileEncoding)) ++P;
      Out.append(Run, static_cast<std::size_t>(P - Run));
    }
  }
  return true;
}

}  // namespace

bool NeedsDecoding(std::string_view Raw, bool Utf8) noexcept {
  for (const char C : Raw)
    if (NeedsCare(static_cast<unsigned char>(C), Utf8)) return true;
  return false;
}

bool AppendValue(std::string_view Raw, bool Utf8, std::string& Out, TBadReference& Bad) {
  return Append<false>(Raw, Utf8, Out, Bad);
}

bool AppendName(std::string_view Raw, bool Utf8, std::string& Out, TBadReference& Bad) {
  return Append<true>(Raw, Utf8, Out, Bad);
}

}  // namespace UXmlText
