// What only the Win32 toolkit has to see to: scaling with the screen's density, a memo's
// scroll bar, labels drawn whole at every density, and the program's icon at every size
// Windows asks for.
#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "UControls.h"
#include "UNativeWin32.h"
#include "UPicture.h"
#include "UWindowDriver.h"

namespace {

using namespace UToolkit;

const char* const Glyph[] = {"4 2 2 1", ". c #808000", "a c #FF0000", "a..a", ".aa."};

// The window's form at a density, with a panel that fills it.
struct TScaledForm {
  explicit TScaledForm(int Dpi) : Dpi((NativeWin32::SetDpiOverride(Dpi), Dpi)) {
    Form.SetFont("MS Sans Serif", 11);
    Form.SetClientSize(444, 215);
    Panel.SetParent(Form);
    Panel.SetAlign(TPanel::TAlign::Client);
  }
  ~TScaledForm() { NativeWin32::SetDpiOverride(0); }
  int Dpi;  // first: the form is made for it
  TForm Form;
  TPanel Panel;
};

TEST(TToolkitWin32Test, TheLayoutScalesByDpiAndGlyphsByWholeFactors) {
  struct TDensity {
    int Dpi;
    int GlyphSize;  // of a 2 x 2 cell
  };
  for (const TDensity Density :
       {TDensity{96, 2}, TDensity{120, 2}, TDensity{144, 2}, TDensity{192, 4}}) {
    SCOPED_TRACE(Density.Dpi);
    TScaledForm Scaled(Density.Dpi);
    TForm& Form = Scaled.Form;
    TPanel& Panel = Scaled.Panel;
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

TEST(TToolkitWin32Test, AMemoShowsItsScrollBarOnlyWhileItsTextIsLongerThanItShows) {
  TForm Form;
  Form.SetFont("MS Sans Serif", 11);
  Form.SetClientSize(300, 100);
  TMemo Memo;
  Memo.SetParent(Form);
  Memo.SetBounds(8, 8, 265, 26);
  const auto ScrollBarShown = [&] {
    return (GetWindowLongW(NativeWin32::HandleOf(Memo), GWL_STYLE) & WS_VSCROLL) != 0;
  };
  EXPECT_FALSE(ScrollBarShown());
  Memo.SetText("uma linha");
  EXPECT_FALSE(ScrollBarShown());
  std::string Long;
  for (int Word = 0; Word < 40; ++Word) Long += "palavra ";
  Memo.SetText(Long);
  EXPECT_TRUE(ScrollBarShown());
  Memo.SetText("");
  EXPECT_FALSE(ScrollBarShown());
}

// The status line of a run: a label whose text grows while the window is shown.
TEST(TToolkitWin32Test, ALabelShowsItsWholeTextAfterItGrewAtEveryDensity) {
  for (const int Dpi : {96, 144, 192}) {
    SCOPED_TRACE(Dpi);
    TScaledForm Scaled(Dpi);
    TLabel Label;
    Label.SetParent(Scaled.Panel);
    Label.SetPosition(8, 144);
    Label.SetCaption("Evolu\u00e7\u00e3o do Processo");
    Scaled.Form.Show();
    UWindowDriver::Wait(50);
    for (const char* Caption : {"Tempo Restante Indefinido", "0 Minuto(s) 0 Segundo(s) Restante(s)",
                                "0 Minuto(s) 12 Segundo(s) Restante(s)"}) {
      Label.SetCaption(Caption);
      UWindowDriver::Wait(30);
      EXPECT_TRUE(UWindowDriver::CaptionShownWhole(Label)) << Caption;
    }
    UWindowDriver::Repaint(Scaled.Form);
    EXPECT_TRUE(UWindowDriver::CaptionShownWhole(Label)) << "painted anew";
    Scaled.Form.Close();
  }
}

// Title bars draw their buttons in Marlett: without it (Wine without its own fonts) they show
// as "0 1 r", in the window's screenshots too.
TEST(TToolkitWin32Test, TitleBarButtonsHaveTheirFont) {
  HDC Screen = GetDC(nullptr);
  HFONT Font = CreateFontW(-16, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, SYMBOL_CHARSET, 0, 0, 0, 0,
                           L"Marlett");
  HGDIOBJ Old = SelectObject(Screen, Font);
  wchar_t Face[LF_FACESIZE] = {};
  GetTextFaceW(Screen, LF_FACESIZE, Face);
  SelectObject(Screen, Old);
  DeleteObject(Font);
  ReleaseDC(nullptr, Screen);
  // The font mapper gives another face when the one asked for is missing.
  EXPECT_STREQ(Face, L"Marlett");
}

// Explorer, the Start menu and the task bar ask for 16 to 256 pixels, most of all 48 (large
// icons) and 256 (extra large, tiles); an icon missing a size is scaled from another.
TEST(TToolkitWin32Test, TheProgramsIconHoldsEverySizeWindowsAsksFor) {
  const HMODULE Program = LoadLibraryExW(std::filesystem::path(TRADULO_PROGRAM).c_str(), nullptr,
                                         LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_NE(Program, nullptr);
  const HRSRC Group = FindResourceW(Program, L"MAINICON", MAKEINTRESOURCEW(14));  // RT_GROUP_ICON
  ASSERT_NE(Group, nullptr);
  auto* Directory = static_cast<BYTE*>(LockResource(LoadResource(Program, Group)));
  // GRPICONDIR: reserved, type, count, then 14 bytes an image: width, height (0 is 256), ...
  const int Count = *reinterpret_cast<const WORD*>(Directory + 4);
  std::vector<int> Sizes;
  for (int Index = 0; Index < Count; ++Index) {
    const BYTE Width = Directory[6 + 14 * Index];
    Sizes.push_back(Width == 0 ? 256 : Width);
  }
  EXPECT_EQ(Sizes, (std::vector<int>{16, 24, 32, 48, 64, 128, 256}));
  for (const int Size : {16, 48, 256}) {
    SCOPED_TRACE(Size);
    const int Id = LookupIconIdFromDirectoryEx(Directory, TRUE, Size, Size, LR_DEFAULTCOLOR);
    const HRSRC Image = FindResourceW(Program, MAKEINTRESOURCEW(Id), MAKEINTRESOURCEW(3));
    ASSERT_NE(Image, nullptr);
    HICON Icon = CreateIconFromResourceEx(
        static_cast<BYTE*>(LockResource(LoadResource(Program, Image))),
        SizeofResource(Program, Image), TRUE, 0x00030000, 0, 0, LR_DEFAULTCOLOR);
    ASSERT_NE(Icon, nullptr);
    ICONINFO Info{};
    ASSERT_TRUE(GetIconInfo(Icon, &Info));
    BITMAP Bitmap{};
    GetObjectW(Info.hbmColor, sizeof Bitmap, &Bitmap);
    EXPECT_EQ(Bitmap.bmWidth, Size);
    EXPECT_EQ(Bitmap.bmHeight, Size);
    DeleteObject(Info.hbmColor);
    DeleteObject(Info.hbmMask);
    DestroyIcon(Icon);
  }
  FreeLibrary(Program);
}

}  // namespace
