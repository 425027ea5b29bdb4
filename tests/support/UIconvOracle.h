// What an attribute value should read as, worked out by glibc's iconv rather than by the
// reader's own decoding: the oracle that the reader's values are held to in the tests and the
// differential fuzzer. Only on systems with iconv (not under MinGW).
//
// The rules it applies around iconv are the documented ones: the five predefined entities
// and numeric references give their character; a literal TAB, LF, CR or CR LF reads as one
// blank; in a UTF-8 file each character becomes its Windows-1252 byte, "?" when the code page
// lacks it, the five bytes Windows-1252 leaves undefined standing for U+0081, U+008D, U+008F,
// U+0090 and U+009D, and a byte that starts no well-formed sequence is taken as it stands;
// in an 8-bit file bytes stand as they are and a reference up to 255 is that byte.
#pragma once

#if __has_include(<iconv.h>) && !defined(_WIN32)
#define TRADULO_HAS_ICONV 1

#include <iconv.h>

#include <cerrno>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace UIconvOracle {

class TIconvOracle {
 public:
  TIconvOracle()
      : ToCp1252(::iconv_open("WINDOWS-1252", "UTF-8")),
        ToUtf32(::iconv_open("UTF-32LE", "UTF-8")),
        FromUtf32(::iconv_open("WINDOWS-1252", "UTF-32LE")) {}
  ~TIconvOracle() {
    for (const iconv_t Handle : {ToCp1252, ToUtf32, FromUtf32})
      if (Handle != Invalid()) ::iconv_close(Handle);
  }
  TIconvOracle(const TIconvOracle&) = delete;
  TIconvOracle& operator=(const TIconvOracle&) = delete;

  bool Usable() const noexcept {
    return ToCp1252 != Invalid() && ToUtf32 != Invalid() && FromUtf32 != Invalid();
  }

  // The Windows-1252 text of a raw attribute value; nothing for a value the oracle leaves
  // alone: one that holds an "&" that is not plainly one of the references it reads (a bare
  // "&", an undeclared entity, a surrogate written as a reference).
  std::optional<std::string> ValueText(std::string_view Raw, bool Utf8) {
    std::string Out;
    std::size_t Run = 0;  // start of the bytes not yet converted
    for (std::size_t I = 0; I < Raw.size();) {
      const char C = Raw[I];
      if (C != '&' && C != '\t' && C != '\n' && C != '\r') {
        ++I;
        continue;
      }
      Bytes(Raw.substr(Run, I - Run), Utf8, Out);
      if (C == '&') {
        const std::size_t Semicolon = Raw.find(';', I);
        if (Semicolon == std::string_view::npos) return std::nullopt;
        const std::optional<std::uint32_t> Code = Reference(Raw.substr(I + 1, Semicolon - I - 1));
        if (!Code) return std::nullopt;
        Character(*Code, Utf8, Out);
        I = Semicolon + 1;
      } else {
        Out += ' ';
        I += C == '\r' && I + 1 < Raw.size() && Raw[I + 1] == '\n' ? 2 : 1;
      }
      Run = I;
    }
    Bytes(Raw.substr(Run), Utf8, Out);
    return Out;
  }

 private:
  static iconv_t Invalid() { return reinterpret_cast<iconv_t>(-1); }

  // The character of "amp", "#233", "#xE9", ...; nothing for anything else, and for the
  // surrogates and codes that no character has.
  static std::optional<std::uint32_t> Reference(std::string_view Name) {
    if (Name == "amp") return '&';
    if (Name == "lt") return '<';
    if (Name == "gt") return '>';
    if (Name == "quot") return '"';
    if (Name == "apos") return '\'';
    if (Name.size() < 2 || Name[0] != '#') return std::nullopt;
    const bool Hex = Name[1] == 'x';
    const std::string_view Digits = Name.substr(Hex ? 2 : 1);
    if (Digits.empty()) return std::nullopt;
    std::uint64_t Code = 0;
    for (const char D : Digits) {
      const int Value = D >= '0' && D <= '9'          ? D - '0'
                        : Hex && D >= 'a' && D <= 'f' ? D - 'a' + 10
                        : Hex && D >= 'A' && D <= 'F' ? D - 'A' + 10
                                                      : -1;
      if (Value < 0) return std::nullopt;
      Code = Code * (Hex ? 16 : 10) + static_cast<std::uint64_t>(Value);
      if (Code > 0x10FFFF) return std::nullopt;
    }
    if (Code == 0 || (Code >= 0xD800 && Code <= 0xDFFF)) return std::nullopt;
    return static_cast<std::uint32_t>(Code);
  }

  static bool Undefined(std::uint32_t Code) {
    return Code == 0x81 || Code == 0x8D || Code == 0x8F || Code == 0x90 || Code == 0x9D;
  }

  // A character from a reference: in an 8-bit file up to 255 it is that byte.
  void Character(std::uint32_t Code, bool Utf8, std::string& Out) {
    if ((!Utf8 && Code <= 0xFF) || Undefined(Code)) {
      Out += static_cast<char>(Code);
      return;
    }
    const unsigned char Unit[4] = {static_cast<unsigned char>(Code),
                                   static_cast<unsigned char>(Code >> 8),
                                   static_cast<unsigned char>(Code >> 16), 0};
    char Byte;
    Out += Convert(FromUtf32, reinterpret_cast<const char*>(Unit), 4, Byte) == 1 ? Byte : '?';
  }

  // Bytes with no reference or line break in them.
  void Bytes(std::string_view Text, bool Utf8, std::string& Out) {
    if (!Utf8) {
      Out.append(Text);
      return;
    }
    // glibc drops the tag characters (U+E0000 to U+E007F) without a word; they are characters
    // Windows-1252 lacks like any other.
    for (std::size_t Tag = Text.find("\xF3\xA0"); Tag != std::string_view::npos;
         Tag = Text.find("\xF3\xA0", Tag + 1))
      if (Tag + 3 < Text.size() && (Text[Tag + 2] == '\x80' || Text[Tag + 2] == '\x81') &&
          (Text[Tag + 3] & 0xC0) == 0x80) {
        Bytes(Text.substr(0, Tag), Utf8, Out);
        Out += '?';
        Bytes(Text.substr(Tag + 4), Utf8, Out);
        return;
      }
    while (!Text.empty()) {
      // As much as iconv converts in one go, then the character or byte it stopped at.
      std::string Converted(Text.size(), '\0');
      char* In = const_cast<char*>(Text.data());
      std::size_t InLeft = Text.size();
      char* To = Converted.data();
      std::size_t ToLeft = Converted.size();
      ::iconv(ToCp1252, nullptr, nullptr, nullptr, nullptr);
      ::iconv(ToCp1252, &In, &InLeft, &To, &ToLeft);
      Out.append(Converted.data(), Converted.size() - ToLeft);
      Text.remove_prefix(Text.size() - InLeft);
      if (Text.empty()) break;
      // A well-formed sequence iconv could not convert is a character the code page lacks;
      // anything else is a stray byte.
      std::size_t Length = 0;
      std::uint32_t Code = 0;
      for (std::size_t Try = 1; Try <= 4 && Try <= Text.size() && Length == 0; ++Try) {
        unsigned char Unit[4];
        if (Convert(ToUtf32, Text.data(), Try, Unit) == 4) {
          Length = Try;
          Code = Unit[0] | Unit[1] << 8 | Unit[2] << 16 | std::uint32_t(Unit[3]) << 24;
        }
      }
      if (Length == 0) {
        Out += Text[0];
        Text.remove_prefix(1);
      } else {
        Out += Undefined(Code) ? static_cast<char>(Code) : '?';
        Text.remove_prefix(Length);
      }
    }
  }

  // Converts all of Size bytes at From into To; how many bytes it made, 0 when it could not.
  template <typename TUnit>
  static std::size_t Convert(iconv_t Handle, const char* From, std::size_t Size, TUnit& To) {
    ::iconv(Handle, nullptr, nullptr, nullptr, nullptr);
    char* In = const_cast<char*>(From);
    std::size_t InLeft = Size;
    char* Into = reinterpret_cast<char*>(&To);
    std::size_t IntoLeft = sizeof(To);
    if (::iconv(Handle, &In, &InLeft, &Into, &IntoLeft) == static_cast<std::size_t>(-1) ||
        InLeft != 0)
      return 0;
    return sizeof(To) - IntoLeft;
  }

  iconv_t ToCp1252, ToUtf32, FromUtf32;
};

}  // namespace UIconvOracle

#endif
