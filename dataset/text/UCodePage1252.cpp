/*
 * Converts between Windows-1252 and Unicode, and sorts a byte stream into ASCII, well-formed UTF-8
 * or neither. HighByCode and LargestHighCode are built at compile time from the header's
 * Cp1252High table. UnicodeToCp1252 uses them to go the other way. TUtf8Check is fed pieces in
 * order: Feed first completes any sequence held in Carry from the previous piece, then Scan walks
 * the rest and stores a sequence cut at the end back in Carry. Finish counts a sequence still held
 * there as bad.
 */
#include "UCodePage1252.h"

#include <algorithm>
#include <cstring>

namespace UCodePage1252 {

namespace {

// The Windows-1252 bytes of the characters the code page places at 0x80..0x9F, by code.
struct THighEntry {
  char16_t Code;
  unsigned char Byte;
};

// Entries follow Cp1252High's byte order, pairing each defined code with its byte 0x80 + index; 27
// is 32 minus the five zero entries, so every slot is filled.
constexpr std::array<THighEntry, 27> HighByCode = [] {
  std::array<THighEntry, 27> Table{};
  std::size_t Count = 0;
  for (std::size_t I = 0; I < Cp1252High.size(); ++I)
    if (Cp1252High[I] != 0) Table[Count++] = {Cp1252High[I], static_cast<unsigned char>(0x80 + I)};
  return Table;
}();

// The largest code among them: nothing above it is in the code page.
constexpr char32_t LargestHighCode = [] {
  char32_t Largest = 0;
  for (const THighEntry& Entry : HighByCode) Largest = std::max<char32_t>(Largest, Entry.Code);
  return Largest;
}();

// How many bytes the sequence led by this byte has; 0 for a byte that cannot lead one.
constexpr std::size_t SequenceLength(unsigned char Lead) noexcept {
  if (Lead >= 0xC2 && Lead <= 0xDF) return 2;
  if (Lead >= 0xE0 && Lead <= 0xEF) return 3;
  if (Lead >= 0xF0 && Lead <= 0xF4) return 4;
  return 0;
}

}  // namespace

char UnicodeToCp1252(char32_t Code) noexcept {
  // Below 0x80 and from 0xA0 to 0xFF the code page agrees with Unicode, so the code is its own
  // byte.
  if (Code < 0x80 || (Code >= 0xA0 && Code <= 0xFF)) return static_cast<char>(Code);
  // A code from 0x80 to 0x9F keeps its byte only where Cp1252High leaves that byte undefined:
  // U+0081 gives 0x81, but U+0080 gives '?', since byte 0x80 stands for another character.
  if (Code < 0xA0) return Cp1252High[Code - 0x80] == 0 ? static_cast<char>(Code) : '?';
  if (Code > LargestHighCode) return '?';
  for (const THighEntry& Entry : HighByCode)
    if (Entry.Code == Code) return static_cast<char>(Entry.Byte);
  return '?';
}

void AppendUtf8(char32_t Code, std::string& Out) {
  // Picks the length from the code's size: U+00E9 gives 0xC0|(0xE9>>6) = 0xC3, then
  // 0x80|(0xE9&0x3F) = 0xA9.
  if (Code < 0x80) {
    Out += static_cast<char>(Code);
  } else if (Code < 0x800) {
    Out += static_cast<char>(0xC0 | (Code >> 6));
    Out += static_cast<char>(0x80 | (Code & 0x3F));
  } else if (Code < 0x10000) {
    Out += static_cast<char>(0xE0 | (Code >> 12));
    Out += static_cast<char>(0x80 | ((Code >> 6) & 0x3F));
    Out += static_cast<char>(0x80 | (Code & 0x3F));
  } else {
    Out += static_cast<char>(0xF0 | (Code >> 18));
    Out += static_cast<char>(0x80 | ((Code >> 12) & 0x3F));
    Out += static_cast<char>(0x80 | ((Code >> 6) & 0x3F));
    Out += static_cast<char>(0x80 | (Code & 0x3F));
  }
}

std::string Cp1252ToUtf8(std::string_view Text) {
  std::string Out;
  // Reserves one byte per input byte, a lower bound, since every byte yields at least one.
  Out.reserve(Text.size());
  for (const char C : Text) {
    const auto Byte = static_cast<unsigned char>(C);
    if (Byte < 0x80) {
      Out += C;
    } else if (Byte < 0xA0) {
      // The five undefined bytes become '?' here.
      AppendUtf8(Cp1252High[Byte - 0x80] != 0 ? Cp1252High[Byte - 0x80] : U'?', Out);
    } else {
      AppendUtf8(Byte, Out);
    }
  }
  return Out;
}

void TUtf8Check::Feed(const char* Data, std::size_t Size) noexcept {
  if (Bad) return;
  const auto* P = reinterpret_cast<const unsigned char*>(Data);
  const auto* End = P + Size;
  // First the sequence cut at the end of the previous piece.
  while (CarryLength > 0 && P < End) {
    Carry[CarryLength++] = *P++;
    const std::size_t Need = SequenceLength(Carry[0]);
    if (CarryLength < Need && (Carry[CarryLength - 1] & 0xC0) == 0x80) continue;
    char32_t Code;
    if (CarryLength != Need || DecodeUtf8(Carry, Carry + CarryLength, Code) != Need) {
      Bad = true;
      return;
    }
    MultiByte = true;
    CarryLength = 0;
  }
  Scan(P, End);
}

void TUtf8Check::Scan(const unsigned char* P, const unsigned char* End) noexcept {
  while (P < End) {
    // ASCII runs sixteen bytes at a time.
    while (End - P >= 16) {
      std::uint64_t A, B;
      std::memcpy(&A, P, 8);
      std::memcpy(&B, P + 8, 8);
      if ((A | B) & 0x8080808080808080ull) break;
      P += 16;
    }
    if (P == End) return;
    if (*P < 0x80) {
      ++P;
      continue;
    }
    char32_t Code;
    const std::size_t Length = DecodeUtf8(P, End, Code);
    if (Length != 0) {
      MultiByte = true;
      P += Length;
      continue;
    }
    // A sequence that may go on in the next piece: keep its start.
    const std::size_t Need = SequenceLength(*P);
    const std::size_t Left = static_cast<std::size_t>(End - P);
    bool Cut = Need != 0 && Left < Need;
    for (std::size_t I = 1; Cut && I < Left; ++I) Cut = (P[I] & 0xC0) == 0x80;
    if (!Cut) {
      Bad = true;
      return;
    }
    std::memcpy(Carry, P, Left);
    CarryLength = Left;
    return;
  }
}

TUtf8Check::TVerdict TUtf8Check::Finish() noexcept {
  // A sequence never completed counts as bad.
  if (CarryLength > 0) Bad = true;
  if (Bad) return TVerdict::NotUtf8;
  return MultiByte ? TVerdict::Utf8 : TVerdict::Ascii;
}

}  // namespace UCodePage1252
