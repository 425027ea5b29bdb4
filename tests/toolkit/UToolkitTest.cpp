// The toolkit layer on its own: pictures, alignment, labels, the progress bar's display, the
// busy cursor, handlers and close requests, and what the program leaves on the disk.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "UControls.h"
#include "UTestSupport.h"
#include "UWindowDriver.h"
#include "UWindowTestSupport.h"

namespace {

using namespace UToolkit;
namespace Driver = UWindowDriver;

// Two cells of 3 x 2: the bottom-left colour "." is transparent in both.
const char* const TinyGlyph[] = {"6 2 3 1",     ". c #808000", "a c #FF0000",
                                 "b c #0000FF", "a.ab.b",      ".aa.bb"};

// The XPM header reads as 6 wide, 2 high, 3 colours, 1 character a pixel, so Pixel(0, 0) is the
// opaque red of 'a', while '.', found at the bottom-left, comes back as 0.
TEST(TPictureTest, XpmCellsDrawTheBottomLeftColourTransparentAndScaleByWholeFactors) {
  const TPicture Glyph = PictureFromXpm(TinyGlyph);
  ASSERT_EQ(Glyph.Width, 6);
  EXPECT_EQ(Glyph.Pixel(0, 0), 0xFFFF0000u);
  // Two cells across 6 pixels are 3 wide each; index 0 takes rows "a.a" and ".aa", which gives
  // red, clear, red, then clear, red, red below.
  const TPicture Enabled = GlyphCell(Glyph, 2, 0);
  const TPicture Disabled = GlyphCell(Glyph, 2, 1);
  EXPECT_EQ(Enabled.Pixels,
            (std::vector<std::uint32_t>{0xFFFF0000u, 0, 0xFFFF0000u, 0, 0xFFFF0000u, 0xFFFF0000u}));
  EXPECT_EQ(Disabled.Pixel(0, 0), 0xFF0000FFu);
  EXPECT_EQ(Disabled.Pixel(1, 0), 0u);
  // A factor of 2 turns the 3 x 2 cell into 6 x 4, each source pixel a 2 x 2 block, which the loop
  // checks through X / 2 and Y / 2.
  const TPicture Double = Scaled(Enabled, 2);
  ASSERT_EQ(Double.Width, 6);
  ASSERT_EQ(Double.Height, 4);
  for (int Y = 0; Y < 4; ++Y)
    for (int X = 0; X < 6; ++X) EXPECT_EQ(Double.Pixel(X, Y), Enabled.Pixel(X / 2, Y / 2));

  // Only '.' has a colour line, so the 'x' in the row leaves the whole picture empty.
  const char* const Broken[] = {"2 1 1 1", ". c #808000", ".x"};
  EXPECT_TRUE(PictureFromXpm(Broken).Empty());
}

class TToolkitTest : public ::testing::Test {
 protected:
  // The scripted dialogs stand in for every box, so the tests can record them and hook AtDialog;
  // TearDown also clears the busy cursor so a failed test does not leave it for the next.
  void SetUp() override { SetDialogService(&Dialogs); }
  void TearDown() override {
    SetDialogService(nullptr);
    SetBusyCursor(false);
  }
  UTestSupport::TScriptedDialogs Dialogs;
};

TEST_F(TToolkitTest, AlignedPanelsFollowTheirParentAndLabelsFollowTheirText) {
  TForm Form;
  TPanel Outer, Strip;
  TLabel Label;
  Form.SetFont("MS Sans Serif", 11);
  Form.SetClientSize(200, 100);
  Outer.SetParent(Form);
  Outer.SetAlign(TPanel::TAlign::Client);
  Strip.SetParent(Outer);
  Strip.SetBounds(5, 5, 50, 30);
  Strip.SetAlign(TPanel::TAlign::Bottom);
  Label.SetParent(Outer);
  Label.SetPosition(10, 10);
  Label.SetCaption("Curto");
  EXPECT_EQ(Outer.BoundsRect(), (TRect{0, 0, 200, 100}));
  // The strip keeps its height of 30 but sits one pixel in from the panel's edges: 100 - 30 - 1 =
  // 69 and 200 - 2 = 198; after the resize to 120 x 60, 60 - 31 = 29 and 118.
  EXPECT_EQ(Strip.BoundsRect(), (TRect{1, 69, 198, 30}));
  Form.ClientResized(120, 60);
  EXPECT_EQ(Strip.BoundsRect(), (TRect{1, 29, 118, 30}));

  const int Short = Label.Width();
  Label.SetCaption("Um texto bem mais comprido");
  EXPECT_GT(Label.Width(), Short);
  // Back to the short text, the width shrinks to what it was, so the label fits its text both
  // ways.
  Label.SetCaption("Curto");
  EXPECT_EQ(Label.Width(), Short);
  EXPECT_EQ(Label.Left(), 10);
  EXPECT_GE(Label.Height(), 11);
}

TEST_F(TToolkitTest, TheProgressBarShowsOnlyStepsThatMoveItsFill) {
  TForm Form;
  TProgressBar Bar;
  Bar.SetParent(Form);
  Bar.SetBounds(0, 0, 100, 16);
  Bar.Max = 1000000;
  Bar.Sync();
  EXPECT_EQ(Bar.ShownMax(), 1000000);
  // The shown values change only at Sync; at 100 pixels wide, one unit in a million is a
  // ten-thousandth of a pixel.
  Bar.StepIt();
  Bar.Sync();
  EXPECT_EQ(Bar.ShownPosition(), 0);  // one step in a million moves no pixel
  Bar.Position = 500000;
  Bar.Sync();
  EXPECT_EQ(Bar.ShownPosition(), 500000);
  Bar.Position = 1000000;
  Bar.Sync();
  EXPECT_EQ(Bar.ShownPosition(), 1000000);
  Bar.Position = 0;
  Bar.Sync();
  EXPECT_EQ(Bar.ShownPosition(), 0);
}

TEST_F(TToolkitTest, TheBusyCursorIsSetOnceRestoredOnceAndLiftedForABox) {
  SetBusyCursor(true);
  SetBusyCursor(true);
  EXPECT_TRUE(Driver::CursorShownBusy());
  bool BusyInBox = true;
  // AtDialog runs while the box is up, so it samples the cursor the user would see there.
  Dialogs.AtDialog = [&] { BusyInBox = Driver::CursorShownBusy(); };
  ShowMessage("pronto");
  EXPECT_FALSE(BusyInBox);
  EXPECT_TRUE(Driver::CursorShownBusy());
  // A single false clears it though true came twice, so the calls do not nest, and a second false
  // changes nothing.
  SetBusyCursor(false);
  EXPECT_FALSE(Driver::CursorShownBusy());
  SetBusyCursor(false);
  EXPECT_FALSE(Driver::CursorShownBusy());
}

TEST_F(TToolkitTest, ACloseDuringAHandlerIsTakenWhenItReturnsAndSilencesBoxes) {
  TForm Form;
  TBitBtn Button;
  Button.SetParent(Form);
  Button.SetBounds(0, 0, 75, 25);
  Form.Show();
  bool VisibleInside = false;
  Button.OnClick = [&](TControl*) {
    // The close is held until the handler returns: the form is still visible inside it, and the
    // box and exception after it reach neither Messages nor the caller of Click.
    Form.Close();
    VisibleInside = Form.Visible();
    ShowMessage("n\u00e3o aparece");
    throw std::runtime_error("nem esta");
  };
  Button.Click();
  EXPECT_TRUE(VisibleInside);
  EXPECT_FALSE(Form.Visible());
  EXPECT_TRUE(Dialogs.Messages.empty());
}

TEST_F(TToolkitTest, TheAccessKeyIsTheLetterAfterTheAmpersand) {
  TBitBtn Button;
  const std::vector<std::pair<std::string, char>> Cases = {
      {"&Close", 'C'}, {"Sa&ir", 'I'}, {"A&&B", 0}, {"OK", 0}, {"fim&", 0}};
  for (const auto& [Caption, Key] : Cases) {
    Button.SetCaption(Caption);
    EXPECT_EQ(Button.AccessKey(), Key) << Caption;
  }
}

TEST_F(TToolkitTest, AFileDialogLeavesNoSettingsBehind) {
  // The test's main points the user's configuration folder at ConfigDir.
  SetDialogService(nullptr);
  TForm Form;
  Form.Show();
  // Escape cancels the real dialog, so FileDialog gives no name.
  Driver::Later([] {
    Driver::Wait(100);
    Driver::PressKey({TKey::Escape});
  });
  EXPECT_FALSE(SystemDialogs().FileDialog({TFileDialogKind::Open, "*.xml", "", &Form}));
  Form.Close();
  const char* Config = std::getenv("XDG_CONFIG_HOME");
  ASSERT_NE(Config, nullptr);
  // Any entry at all under the configuration folder is a failure.
  for (const auto& Entry : std::filesystem::recursive_directory_iterator(Config))
    ADD_FAILURE() << "left behind: " << Entry.path();
}

}  // namespace

int main(int Argc, char** Argv) {
  // Whatever the program might save goes here, where the test can see it.
  static UTestSupport::TScratchDir ConfigDir;
#ifdef _WIN32
  _putenv_s("XDG_CONFIG_HOME", ConfigDir.Path.string().c_str());
#else
  setenv("XDG_CONFIG_HOME", ConfigDir.Path.c_str(), 1);
#endif
  return UTestSupport::RunWindowTests(Argc, Argv);
}
