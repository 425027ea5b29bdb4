// Pictures and fonts made into GDI objects for the controls' windows. The caller owns what
// is returned (DestroyIcon, ImageList_Destroy, DeleteObject).
#pragma once

#include "UNativeWin32.h"

namespace UToolkit::GdiWin32 {

// An icon of the picture, transparent where the picture is.
HICON IconOf(const TPicture& Picture);
// The image list a button shows its glyph from (Cells: the glyph's cells, the second one for
// the disabled button), at the form's density.
HIMAGELIST ImagesOf(const TPicture& Glyph, int Cells, int Dpi);
// The form's font at its density.
HFONT CreateFormFont(const TForm& Form, int Dpi);

}  // namespace UToolkit::GdiWin32
