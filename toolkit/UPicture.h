// Pictures in a form every toolkit can take: 32-bit pixels read from the program's XPM
// drawings, cut into the cells of a glyph and scaled by whole factors so that they stay crisp.
#pragma once

#include <cstdint>
#include <vector>

namespace UToolkit {

struct TPicture {
  int Width = 0;
  int Height = 0;
  // Row by row from the top, 0xAARRGGBB, alpha not premultiplied.
  std::vector<std::uint32_t> Pixels;

  bool Empty() const noexcept { return Width <= 0 || Height <= 0; }
  std::uint32_t Pixel(int X, int Y) const { return Pixels[std::size_t(Y) * Width + X]; }
  bool operator==(const TPicture&) const = default;
};

// An XPM drawing (one character a pixel, colours "#RRGGBB" or "None"); empty when malformed.
TPicture PictureFromXpm(const char* const* Xpm);

// Cell Index of a glyph of Cells cells side by side, in which the colour of the glyph's
// bottom-left pixel is drawn transparent.
TPicture GlyphCell(const TPicture& Glyph, int Cells, int Index);

// Every pixel repeated Factor times in both directions.
TPicture Scaled(const TPicture& Picture, int Factor);

}  // namespace UToolkit
