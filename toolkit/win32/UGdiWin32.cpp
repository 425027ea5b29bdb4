// Pictures and fonts made into GDI objects for the controls' windows (gdi32, comctl32).
#include "UGdiWin32.h"

#include <cstdint>
#include <string>
#include <vector>

namespace UToolkit::GdiWin32 {

namespace {

// A 32-bit picture as a bitmap for GDI: top-down, alpha premultiplied.
HBITMAP BitmapOf(const TPicture& Picture, bool Premultiply) {
  BITMAPINFO Info{};
  Info.bmiHeader.biSize = sizeof Info.bmiHeader;
  Info.bmiHeader.biWidth = Picture.Width;
  Info.bmiHeader.biHeight = -Picture.Height;
  Info.bmiHeader.biPlanes = 1;
  Info.bmiHeader.biBitCount = 32;
  Info.bmiHeader.biCompression = BI_RGB;
  void* Bits = nullptr;
  HBITMAP Bitmap = CreateDIBSection(nullptr, &Info, DIB_RGB_COLORS, &Bits, nullptr, 0);
  if (!Bitmap) return nullptr;
  auto* Out = static_cast<std::uint32_t*>(Bits);
  for (std::size_t Index = 0; Index < Picture.Pixels.size(); ++Index) {
    const std::uint32_t Pixel = Picture.Pixels[Index];
    const std::uint32_t Alpha = Pixel >> 24;
    Out[Index] = Premultiply && Alpha == 0 ? 0 : Pixel;
  }
  return Bitmap;
}

HBITMAP MaskOf(const TPicture& Picture) {
  // Monochrome: 1 where the picture is transparent. Rows are padded to 16 bits.
  const int Stride = ((Picture.Width + 15) / 16) * 2;
  std::vector<BYTE> Bits(std::size_t(Stride) * Picture.Height, 0);
  for (int Y = 0; Y < Picture.Height; ++Y)
    for (int X = 0; X < Picture.Width; ++X)
      if ((Picture.Pixel(X, Y) >> 24) == 0)
        Bits[std::size_t(Y) * Stride + X / 8] |= 0x80 >> (X % 8);
  return CreateBitmap(Picture.Width, Picture.Height, 1, 1, Bits.data());
}

bool FontInstalled(const wchar_t* Family) {
  // Asked once a family: enumerating the fonts is slow.
  static std::wstring Asked;
  static bool Answer = false;
  if (Asked == Family) return Answer;
  Asked = Family;
  HDC Screen = GetDC(nullptr);
  LOGFONTW Wanted{};
  Wanted.lfCharSet = DEFAULT_CHARSET;
  lstrcpynW(Wanted.lfFaceName, Family, LF_FACESIZE);
  bool Found = false;
  EnumFontFamiliesExW(
      Screen, &Wanted,
      [](const LOGFONTW*, const TEXTMETRICW*, DWORD, LPARAM Found) -> int {
        *reinterpret_cast<bool*>(Found) = true;
        return 0;
      },
      reinterpret_cast<LPARAM>(&Found), 0);
  ReleaseDC(nullptr, Screen);
  Answer = Found;
  return Found;
}

}  // namespace

HICON IconOf(const TPicture& Picture) {
  ICONINFO Info{};
  Info.fIcon = TRUE;
  Info.hbmColor = BitmapOf(Picture, true);
  Info.hbmMask = MaskOf(Picture);
  HICON Icon = CreateIconIndirect(&Info);
  DeleteObject(Info.hbmColor);
  DeleteObject(Info.hbmMask);
  return Icon;
}

// The image list a button shows its glyph from: normal, hot, pressed, disabled, defaulted,
// stylus-hot, each cell repeated by the whole factor of the form's density.
HIMAGELIST ImagesOf(const TPicture& Glyph, int Cells, int Dpi) {
  const int Factor = NativeWin32::GlyphFactor(Dpi);
  const TPicture Enabled = Scaled(GlyphCell(Glyph, Cells, 0), Factor);
  const TPicture Disabled = Cells > 1 ? Scaled(GlyphCell(Glyph, Cells, 1), Factor) : Enabled;
  HIMAGELIST List = ImageList_Create(Enabled.Width, Enabled.Height, ILC_COLOR32 | ILC_MASK, 6, 0);
  for (int State = 0; State < 6; ++State) {
    const TPicture& Cell = State == 3 ? Disabled : Enabled;
    HBITMAP Bitmap = BitmapOf(Cell, true);
    HBITMAP Mask = MaskOf(Cell);
    ImageList_Add(List, Bitmap, Mask);
    DeleteObject(Bitmap);
    DeleteObject(Mask);
  }
  return List;
}

// The family at the pixel height scaled to the form's density; where the family is missing,
// the system's dialog font at that height.
HFONT CreateFormFont(const TForm& Form, int Dpi) {
  NONCLIENTMETRICSW Metrics{};
  Metrics.cbSize = sizeof Metrics;
  SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof Metrics, &Metrics, 0);
  LOGFONTW Font = Metrics.lfMessageFont;
  const std::wstring Family = NativeWin32::Wide(Form.FontFamily());
  if (!Family.empty() && FontInstalled(Family.c_str()))
    lstrcpynW(Font.lfFaceName, Family.c_str(), LF_FACESIZE);
  Font.lfHeight = -NativeWin32::Scale(Form.FontHeight() > 0 ? Form.FontHeight() : 11, Dpi);
  Font.lfWidth = 0;
  Font.lfWeight = FW_NORMAL;
  Font.lfItalic = Font.lfUnderline = Font.lfStrikeOut = FALSE;
  Font.lfCharSet = DEFAULT_CHARSET;
  Font.lfQuality = DEFAULT_QUALITY;
  return CreateFontIndirectW(&Font);
}

}  // namespace UToolkit::GdiWin32
