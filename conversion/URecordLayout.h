// The fixed-width record layout of the output file and the fitting of one value to its column.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace URecordLayout {

struct TColumn {
  std::string_view FieldName;
  std::int32_t Width;
};

// Twelve left-aligned, blank-padded columns; a record whose values all fit is 171 bytes.
inline constexpr std::array<TColumn, 12> RecordLayout{{
    {"CO_UNIDADE", 31},
    {"NO_FANTASIA", 60},
    {"CO_MUNICIPIO_GESTOR", 6},
    {"CO_PALTIR", 7},
    {"CO_PALTIR1", 7},
    {"CO_PALTIR2", 7},
    {"CO_PALTIR3", 7},
    {"CO_PALTIR4", 7},
    {"CO_PALTIR5", 7},
    {"NU_CNPJ", 14},
    {"NU_CPF", 11},
    {"CO_DUMARE", 7},
}};

inline constexpr std::int32_t RecordWidth = 171;

// The value without the characters of codes 0 to 32 at either end; bytes 128 to 255 stay.
constexpr std::string_view TrimControls(std::string_view Value) noexcept {
  std::size_t Begin = 0;
  std::size_t End = Value.size();
  while (Begin < End && static_cast<unsigned char>(Value[Begin]) <= 32) ++Begin;
  while (End > Begin && static_cast<unsigned char>(Value[End - 1]) <= 32) --End;
  return Value.substr(Begin, End - Begin);
}

// How many blanks follow the trimmed value in a column of that width (never negative).
constexpr std::size_t PaddingFor(std::string_view Trimmed, std::int32_t Width) noexcept {
  return Width > 0 && Trimmed.size() < static_cast<std::size_t>(Width)
             ? static_cast<std::size_t>(Width) - Trimmed.size()
             : 0;
}

// Size bytes, from N to 2N of them, from From to To: the first N and the last N, which may
// overlap.
template <std::size_t N>
inline void CopyEnds(char* To, const char* From, std::size_t Size) noexcept {
  char Head[N], Tail[N];
  std::memcpy(Head, From, N);
  std::memcpy(Tail, From + Size - N, N);
  std::memcpy(To, Head, N);
  std::memcpy(To + Size - N, Tail, N);
}

// Size bytes (64 at most) from From to To, in a few fixed-size copies.
inline void CopyShort(char* To, const char* From, std::size_t Size) noexcept {
  if (Size >= 16) {
    std::size_t Done = 0;
    for (; Size - Done > 32; Done += 16) std::memcpy(To + Done, From + Done, 16);
    CopyEnds<16>(To + Done, From + Done, Size - Done);
  } else if (Size >= 8) {
    CopyEnds<8>(To, From, Size);
  } else if (Size >= 4) {
    CopyEnds<4>(To, From, Size);
  } else if (Size > 0) {
    To[0] = From[0];
    To[Size / 2] = From[Size / 2];
    To[Size - 1] = From[Size - 1];
  }
}

// A trimmed value that fits its column (its size at most Width, 64 at most) put at To with the
// blanks after it. The blanks go sixteen at a time: up to 15 bytes past the column are
// overwritten with blanks too.
inline void PutColumn(char* To, std::string_view Trimmed, std::size_t Width) noexcept {
  constexpr char Blanks[16] = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ',
                               ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
  for (std::size_t Done = 0; Done < Width; Done += 16) std::memcpy(To + Done, Blanks, 16);
  CopyShort(To, Trimmed.data(), Trimmed.size());
}

// The value trimmed and padded on the right with blanks up to Width; a longer value is
// returned whole, never cut.
std::string PadField(std::string_view Value, std::int32_t Width);

}  // namespace URecordLayout
