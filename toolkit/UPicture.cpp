/*
 * Turns XPM drawings into 32-bit pictures, cuts glyph strips into cells and enlarges pictures by
 * whole factors. PictureFromXpm reads the header, then a palette of one-character keys, then one
 * line per row; a header, palette line or row that fails its check yields an empty picture.
 * GlyphCell and Scaled build new pictures from one made this way.
 */
#include "UPicture.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <string_view>

namespace UToolkit {

TPicture PictureFromXpm(const char* const* Xpm) {
  int Width = 0, Height = 0, Colours = 0, CharsPerPixel = 0;
  if (!Xpm || std::sscanf(Xpm[0], "%d %d %d %d", &Width, &Height, &Colours, &CharsPerPixel) != 4 ||
      Width <= 0 || Height <= 0 || Colours <= 0 || CharsPerPixel != 1)
    return {};
  std::array<std::uint32_t, 256> Palette{};
  std::array<bool, 256> Known{};
  for (int Index = 1; Index <= Colours; ++Index) {
    const std::string_view Line = Xpm[Index];
    // A palette line is the key, then " c ", then the colour, so it needs at least five
    // characters.
    if (Line.size() < 5 || Line.substr(1, 3) != " c ") return {};
    const auto Key = static_cast<unsigned char>(Line[0]);
    const std::string_view Value = Line.substr(4);
    unsigned Rgb = 0;
    // "None" becomes 0, which has zero alpha; a colour gets full alpha, so "#FF8000" gives
    // 0xFFFF8000.
    if (Value == "None")
      Palette[Key] = 0;
    else if (Value.size() == 7 && Value[0] == '#' &&
             std::sscanf(Value.data() + 1, "%6x", &Rgb) == 1)
      Palette[Key] = 0xFF000000u | Rgb;
    else
      return {};
    Known[Key] = true;
  }
  TPicture Picture{Width, Height, {}};
  Picture.Pixels.reserve(std::size_t(Width) * Height);
  for (int Y = 0; Y < Height; ++Y) {
    const char* Row = Xpm[1 + Colours + Y];
    // Each row must hold exactly Width keys, one character per pixel.
    if (std::strlen(Row) != std::size_t(Width)) return {};
    for (int X = 0; X < Width; ++X) {
      const auto Key = static_cast<unsigned char>(Row[X]);
      if (!Known[Key]) return {};
      Picture.Pixels.push_back(Palette[Key]);
    }
  }
  return Picture;
}

TPicture GlyphCell(const TPicture& Glyph, int Cells, int Index) {
  if (Glyph.Empty() || Cells < 1 || Index < 0 || Index >= Cells) return {};
  // Integer division: a 33-pixel glyph in 2 cells gives cells 16 wide, and the last column is left
  // out.
  const int CellWidth = Glyph.Width / Cells;
  // The bottom-left pixel of the whole strip sets the transparent colour for every cell.
  const std::uint32_t Transparent = Glyph.Pixel(0, Glyph.Height - 1);
  TPicture Cell{CellWidth, Glyph.Height, {}};
  Cell.Pixels.reserve(std::size_t(CellWidth) * Glyph.Height);
  for (int Y = 0; Y < Glyph.Height; ++Y)
    for (int X = 0; X < CellWidth; ++X) {
      const std::uint32_t Pixel = Glyph.Pixel(Index * CellWidth + X, Y);
      Cell.Pixels.push_back(Pixel == Transparent ? 0u : Pixel);
    }
  return Cell;
}

TPicture Scaled(const TPicture& Picture, int Factor) {
  if (Factor <= 1 || Picture.Empty()) return Picture;
  TPicture Result{Picture.Width * Factor, Picture.Height * Factor, {}};
  Result.Pixels.reserve(std::size_t(Result.Width) * Result.Height);
  for (int Y = 0; Y < Result.Height; ++Y)
    for (int X = 0; X < Result.Width; ++X)
      Result.Pixels.push_back(Picture.Pixel(X / Factor, Y / Factor));
  return Result;
}

}  // namespace UToolkit
