// Windows-1252 and UTF-8: the one code page the output speaks, and the encoding most packets
// and all of the program's messages are written in.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace UCodePage1252 {

// Unicode of the Windows-1252 bytes 0x80..0x9F; 0 for the five the code page leaves undefined.
inline constexpr std::array<char16_t, 32> Cp1252High = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// The Windows-1252 byte of a Unicode character; '?' when the code page lacks it. The five
// undefined bytes (0x81, 0x8D, 0x8F, 0x90, 0x9D) stand for U+0081 … U+009D, as on Windows.
char UnicodeToCp1252(char32_t Code) noexcept;

// Appends the UTF-8 form of a character (surrogates and codes past U+10FFFF are the caller's
// business: they are never passed).
void AppendUtf8(char32_t Code, std::string& Out);

// Letter case of ASCII only: the names of fields, types and encodings are compared so.
constexpr char AsciiLower(char C) noexcept {
  return C >= 'A' && C <= 'Z' ? static_cast<char>(C - 'A' + 'a') : C;
}

constexpr bool SameTextAscii(std::string_view A, std::string_view B) noexcept {
  if (A.size() != B.size()) return false;
  for (std::size_t I = 0; I < A.size(); ++I)
    if (AsciiLower(A[I]) != AsciiLower(B[I])) return false;
  return true;
}

// Windows-1252 text as UTF-8, for messages.
std::string Cp1252ToUtf8(std::string_view Text);

// The length (1 to 4) of the well-formed UTF-8 sequence at P, with its character in Code;
// 0 when the bytes at P are not one (overlong forms, surrogates and codes past U+10FFFF
// included, and a sequence cut by End).
inline std::size_t DecodeUtf8(const unsigned char* P, const unsigned char* End,
                              char32_t& Code) noexcept {
  const unsigned char B0 = P[0];
  if (B0 < 0x80) {
    Code = B0;
    return 1;
  }
  const auto Cont = [](unsigned char B) { return (B & 0xC0) == 0x80; };
  const std::size_t Left = static_cast<std::size_t>(End - P);
  if (B0 >= 0xC2 && B0 <= 0xDF) {
    if (Left < 2 || !Cont(P[1])) return 0;
    Code = (char32_t(B0 & 0x1F) << 6) | (P[1] & 0x3F);
    return 2;
  }
  if (B0 >= 0xE0 && B0 <= 0xEF) {
    if (Left < 3 || !Cont(P[1]) || !Cont(P[2])) return 0;
    if (B0 == 0xE0 && P[1] < 0xA0) return 0;   // overlong
    if (B0 == 0xED && P[1] >= 0xA0) return 0;  // surrogate
    Code = (char32_t(B0 & 0x0F) << 12) | (char32_t(P[1] & 0x3F) << 6) | (P[2] & 0x3F);
    return 3;
  }
  if (B0 >= 0xF0 && B0 <= 0xF4) {
    if (Left < 4 || !Cont(P[1]) || !Cont(P[2]) || !Cont(P[3])) return 0;
    if (B0 == 0xF0 && P[1] < 0x90) return 0;   // overlong
    if (B0 == 0xF4 && P[1] >= 0x90) return 0;  // past U+10FFFF
    Code = (char32_t(B0 & 0x07) << 18) | (char32_t(P[1] & 0x3F) << 12) |
           (char32_t(P[2] & 0x3F) << 6) | (P[3] & 0x3F);
    return 4;
  }
  return 0;
}

// Whether a file is all ASCII, well-formed UTF-8 with multi-byte sequences, or neither, told
// from its bytes given in consecutive pieces of any size (a sequence may be cut between two
// pieces). Once a bad sequence has been seen the answer is final and further pieces cost
// nothing.
class TUtf8Check {
 public:
  enum class TVerdict { Ascii, Utf8, NotUtf8 };

  void Feed(const char* Data, std::size_t Size) noexcept;
  // The verdict on everything fed: a sequence still cut at the end counts as bad.
  TVerdict Finish() noexcept;
  bool Decided() const noexcept { return Bad; }
  // What the bytes fed so far showed, a sequence cut at their end left aside (for a file
  // whose parts are checked apart).
  bool SawBadSequence() const noexcept { return Bad; }
  bool SawMultiByte() const noexcept { return MultiByte; }

 private:
  void Scan(const unsigned char* P, const unsigned char* End) noexcept;

  unsigned char Carry[4] = {};
  std::size_t CarryLength = 0;
  bool MultiByte = false;
  bool Bad = false;
};

}  // namespace UCodePage1252
