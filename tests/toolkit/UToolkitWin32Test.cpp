// What only the Win32 toolkit has to see to: scaling with the screen's density, and labels
// drawn whole at every density.
#include <gtest/gtest.h>

#include "UControls.h"
#include "UNativeWin32.h"
#include "UPicture.h"
#include "UWindowDriver.h"

namespace {

using namespace UToolkit;

const char* const Glyph[] = {"4 2 2 1", ". c #808000", "a c #FF0000", "a..a", ".aa."};

TEST(TToolkitWin32Test, TheLayoutScalesByDpiAndGlyphsByWholeFactors) {
  struct TDensity {
    int Dpi;
    int GlyphSize;  // of a 2 x 2 cell
  };
  for (const TDensity Density :
       {TDensity{96, 2}, TDensity{120, 2}, TDensity{144, 2}, TDensity{192, 4}}) {
    SCOPED_TRACE(Density.Dpi);
    NativeWin32::SetDpiOverride(Density.Dpi);
    TForm Form;
    Form.SetFont("MS Sans Serif", 11);
    Form.SetClientSize(444, 215);
    TPanel Panel;
    Panel.SetParent(Form);
    Panel.SetAlign(TPanel::TAlign::Client);
    TEdit Edit;
    Edit.SetParent(Panel);
    Edit.SetBounds(16, 40, 377, 21);
    TBitBtn Button;
    Button.SetParent(Panel);
    Button.SetBounds(280, 8, 75, 25);
    Button.SetGlyph(PictureFromXpm(Glyph));

    RECT Client;
    GetClientRect(NativeWin32::HandleOf(Form), &Client);
    EXPECT_EQ(Client.right, MulDiv(444, Density.Dpi, 96));
    EXPECT_EQ(Client.bottom, MulDiv(215, Density.Dpi, 96));
    RECT Area;
    GetWindowRect(NativeWin32::HandleOf(Edit), &Area);
    EXPECT_EQ(Area.right - Area.left, MulDiv(393, Density.Dpi, 96) - MulDiv(16, Density.Dpi, 96));
    // The layout itself stays in pixels at 96 dpi.
    EXPECT_EQ(Panel.Width(), 444);
    EXPECT_EQ(Panel.Height(), 215);

    BUTTON_IMAGELIST List{};
    ASSERT_TRUE(SendMessageW(NativeWin32::HandleOf(Button), BCM_GETIMAGELIST, 0,
                             reinterpret_cast<LPARAM>(&List)));
    int Width = 0, Height = 0;
    ImageList_GetIconSize(List.himl, &Width, &Height);
    EXPECT_EQ(Width, Density.GlyphSize);
    EXPECT_EQ(Height, Density.GlyphSize);

    LOGFONTW Font{};
    GetObjectW(Form.Native()->Font, sizeof Font, &Font);
    EXPECT_EQ(Font.lfHeight, -MulDiv(11, Density.Dpi, 96));
  }
  NativeWin32::SetDpiOverride(0);
}

// The status line of a run: a label whose text grows while the window is shown.
TEST(TToolkitWin32Test, ALabelShowsItsWholeTextAfterItGrewAtEveryDensity) {
  for (const int Dpi : {96, 144, 192}) {
    SCOPED_TRACE(Dpi);
    NativeWin32::SetDpiOverride(Dpi);
    TForm Form;
    Form.SetFont("MS Sans Serif", 11);
    Form.SetClientSize(444, 215);
    TPanel Panel;
    Panel.SetParent(Form);
    Panel.SetAlign(TPanel::TAlign::Client);
    TLabel Label;
    Label.SetParent(Panel);
    Label.SetPosition(8, 144);
    Label.SetCaption("Evolu\u00e7\u00e3o do Processo");
    Form.Show();
    UWindowDriver::Wait(50);
    for (const char* Caption : {"Tempo Restante Indefinido", "0 Minuto(s) 0 Segundo(s) Restante(s)",
                                "0 Minuto(s) 12 Segundo(s) Restante(s)"}) {
      Label.SetCaption(Caption);
      UWindowDriver::Wait(30);
      EXPECT_TRUE(UWindowDriver::CaptionShownWhole(Label)) << Caption;
    }
    UWindowDriver::Repaint(Form);
    EXPECT_TRUE(UWindowDriver::CaptionShownWhole(Label)) << "painted anew";
    Form.Close();
  }
  NativeWin32::SetDpiOverride(0);
}

}  // namespace
