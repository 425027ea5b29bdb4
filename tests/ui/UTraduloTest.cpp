// The real window, driven as a user drives it: keys and clicks through the toolkit's own
// event path, dialogs and message boxes answered in advance through the dialog service. The
// same tests run on every toolkit the window can be built on.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <stdexcept>
#include <vector>

#include "UAlgumasFuncoes.h"
#include "UConversionRun.h"
#include "UPacketBuilder.h"
#include "URecordLayout.h"
#include "URunProcess.h"
#include "UTestSupport.h"
#include "UToolkit.h"
#include "UTradulo.h"
#include "UWindowDriver.h"
#include "UWindowTestSupport.h"

using UTestSupport::Line;
using UTestSupport::Lines;
using UTestSupport::Packet;
using UTestSupport::ReadBytes;
using UTestSupport::TScratchDir;
using UTestSupport::TScriptedDialogs;
using UTestSupport::TShownMessage;
using UTestSupport::WriteBytes;
using UToolkit::TFileDialogKind;
using UToolkit::TKey;
using UToolkit::TKeyStroke;
using UToolkit::TMessageKind;
using UTradulo::FrmTradulo;
using UTradulo::TFrmTradulo;
namespace Driver = UWindowDriver;

namespace {

// The text a finished run leaves in Label3; each successful run below is checked against it.
const std::string Final = "0 Minuto(s) 0 Segundo(s) Restante(s)";
// The estimator's text while it has no estimate yet; the second-run test expects it at the first
// pump of a run that starts again at position 1.
const std::string Undefined = UAlgumasFuncoes::UndefinedRemainingTime;
// Label3's caption before any run and again after a failed one; it is also the progress bar's
// accessible name.
const std::string Initial = "Evolu\u00e7\u00e3o do Processo";

// Many records: enough for the run to pump events more than once.
constexpr int ManyRecords = 300;

// The width of the columns a record writes before NU_CPF, its eleventh.
std::size_t ColumnsBeforeNuCpf() {
  // Adds the widths of columns 0 to 9, so the sum is the offset at which the eleventh column
  // starts. The failure table cuts Line(1) there to get what a packet without NU_CPF leaves in the
  // output.
  std::size_t Width = 0;
  for (std::size_t Column = 0; Column < 10; ++Column)
    Width += URecordLayout::RecordLayout[Column].Width;
  return Width;
}

// The path as the window's edits hold it: UTF-8.
std::string Text(const std::filesystem::path& Path) {
  // Copying the char8_t units into a std::string keeps the bytes as they are, so a name such as
  // "ação" reaches the edit as UTF-8 whatever the platform's native path encoding is.
  const std::u8string Utf8 = Path.u8string();
  return std::string(Utf8.begin(), Utf8.end());
}

// The estimator's text for the last position of a run of Count records, as a run that
// starts after a run of more than one record sees it.
std::string LastTextOfRun(std::int32_t Count) {
  // Count 0 skips the loop and gives an empty string.
  std::string Result;
  // The estimator is shared state; it is reset first so that earlier runs in the same test do not
  // change the text, and positions 1 to Count are then fed in order so that only the last call's
  // text is kept.
  UAlgumasFuncoes::ResetEstimator();
  for (std::int32_t Position = 1; Position <= Count; ++Position)
    Result = UAlgumasFuncoes::RemainingTimeText(Count, 0, Position, 1);
  return Result;
}

// Only the key and its character are set; the fields after them stay at their defaults. As the
// cases below use them, those fields are Shift, Ctrl and Alt, in that order.
TKeyStroke Stroke(TKey Key, char Character = 0) { return {Key, Character}; }

// What tradulo-cli says is behind its failure with the same paths: its "Causa:" line, or
// the error itself when there is none.
std::string CauseAsTheCliSaysIt(const std::filesystem::path& Input,
                                const std::filesystem::path& Output) {
  // The CLI gets the same two paths the window was given, so the two can be compared on the same
  // failure; exit code 1 is expected of it.
  const UTestSupport::TProcessResult Result = UTestSupport::RunCli({Input, Output});
  EXPECT_EQ(Result.ExitCode, 1) << Result.Err;
  const std::string Prefix = "Causa: ";
  // Searching for the prefix after a newline skips a "Causa: " at the very start of the output.
  // For example, "Erro\nCausa: falta o arquivo\n..." gives "falta o arquivo"; output with no such
  // line gives its first line.
  const std::size_t Cause = Result.Err.find("\n" + Prefix);
  if (Cause == std::string::npos) return UTestSupport::FirstLine(Result.Err);
  return UTestSupport::FirstLine(Result.Err.substr(Cause + 1 + Prefix.size()));
}

// Under a window manager a window gets its frame, and is placed again, some time after it is
// shown: what depends on that is awaited, for two seconds at most.
bool WaitUntil(const std::function<bool()>& Condition) {
  // 100 rounds of 20 ms make the two seconds. The loop returns as soon as the condition holds.
  for (int Round = 0; Round < 100; ++Round) {
    if (Condition()) return true;
    Driver::Wait(20);
  }
  // One last check after the final wait, so the condition still gets a chance after the full two
  // seconds.
  return Condition();
}

// TRect holds Left, Top, Width and Height. The expected corner is half the size difference, plus
// the area's own corner when AddOffset is set. For example, a 444-wide window on a 1920-wide area
// should sit at Left 738.
bool CentredIn(const UToolkit::TRect& Outer, const UToolkit::TRect& Area, bool AddOffset) {
  const int Left = (AddOffset ? Area.Left : 0) + (Area.Width - Outer.Width) / 2;
  const int Top = (AddOffset ? Area.Top : 0) + (Area.Height - Outer.Height) / 2;
  // One pixel of slack allows for the integer halving of an odd difference.
  return std::abs(Outer.Left - Left) <= 1 && std::abs(Outer.Top - Top) <= 1;
}

// Each test gets a new window, a scripted dialog service and a reset estimator, and TearDown
// undoes all of it. The window lives in the global FrmTradulo, and the tests reach it through
// Form().
class TWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Resetting here keeps estimator state from an earlier test out of the texts compared.
    UAlgumasFuncoes::ResetEstimator();
    // The service is installed before the window is built, and the same Dialogs object stays
    // installed for the whole test.
    UToolkit::SetDialogService(&Dialogs);
    FrmTradulo = new TFrmTradulo;
  }

  void TearDown() override {
    delete FrmTradulo;
    UToolkit::SetDialogService(nullptr);
    // Removes a clock a test may have set, such as ProbingClock, so the next test gets the default
    // one.
    UAlgumasFuncoes::SetClock(nullptr);
    UToolkit::SetBusyCursor(false);
  }

  // Renew replaces the object behind this reference, so a reference taken before a Renew must not
  // be used after it.
  TFrmTradulo& Form() { return *FrmTradulo; }

  void Renew() {
    // Used by the table tests: each case needs a window with no state left over, for example one
    // an earlier case has hidden or typed into.
    delete FrmTradulo;
    FrmTradulo = new TFrmTradulo;
    // Reassigning clears the scripted answers, the recorded requests and messages, and the
    // AtDialog hook, while keeping the same object, which is still the one installed. Anything a
    // case scripts must therefore be set after Renew.
    Dialogs = {};
  }

  // The run pumps events only every few milliseconds; waiting longer than that first makes
  // sure that its first record reaches the pump, where AtFirstPump then runs.
  void PressOk(const std::function<void()>& AtFirstPump = {}) {
    Driver::Wait(25);
    // Later hands AtFirstPump to the event loop; because the run is started from the click, that
    // loop turns only when the run pumps events. The tests read the results as soon as Click has
    // returned.
    if (AtFirstPump) Driver::Later(AtFirstPump);
    Driver::Click(Form().BitBtn2);
  }

  void Paths(const std::filesystem::path& Input, const std::filesystem::path& Output) {
    // Both paths go through Text, so the edits hold UTF-8 just as a user's choice would leave
    // them.
    Form().Edit1.SetText(Text(Input));
    Form().Edit2.SetText(Text(Output));
  }

  void ExpectWindowGivenBack() {
    // The window counts as given back when OK is enabled, the cursor is not busy, and the bar is
    // at zero both in its Position and in what it draws.
    EXPECT_TRUE(Form().BitBtn2.Enabled());
    EXPECT_FALSE(Driver::CursorShownBusy());
    EXPECT_EQ(Form().ProgressBar1.Position, 0);
    EXPECT_EQ(Form().ProgressBar1.ShownPosition(), 0);
  }

  // Answers are taken in order, and std::nullopt stands for a cancelled dialog. Requests and
  // Messages record what the window asked for and what it showed, and AtDialog runs while a dialog
  // is up.
  TScriptedDialogs Dialogs;
  // A scratch folder for the test's files.
  TScratchDir Scratch;
};

// --- Layout

TEST_F(TWindowTest, OnlyThePanelsFollowTheWindowsSize) {
  TFrmTradulo& W = Form();
  // The title, in the program's own language.
  EXPECT_EQ(W.Caption(), "Tradulo Vers\u00e3o 2.1 para TXT");
  ASSERT_TRUE(Driver::ShowActive(W));
  using UToolkit::TControl;
  using UToolkit::TRect;
  // These controls keep their place and size whatever the window's size; only the two panels are
  // checked to move.
  const std::vector<TControl*> Fixed = {&W.Label1,       &W.Label2,      &W.Label3, &W.SpeedButton1,
                                        &W.SpeedButton2, &W.Edit1,       &W.Edit2,  &W.BitBtn1,
                                        &W.BitBtn2,      &W.ProgressBar1};
  std::vector<TRect> Before;
  for (TControl* Control : Fixed) Before.push_back(Control->BoundsRect());
  // Panel2 sits one pixel inside Panel1 on each side and at the bottom: 444 - 2 = 442 wide, and
  // 173 + 41 = 214 = 215 - 1.
  EXPECT_EQ(W.Panel1.BoundsRect(), (TRect{0, 0, 444, 215}));
  EXPECT_EQ(W.Panel2.BoundsRect(), (TRect{1, 173, 442, 41}));

  // Enlarged: Panel1 fills the client area, Panel2 keeps its height at the bottom inside
  // Panel1's bevel; shrunk: Panel2 moves up with the edge.
  W.SetClientSize(600, 300);
  EXPECT_EQ(W.Panel1.BoundsRect(), (TRect{0, 0, 600, 300}));
  // The same rule at 600 by 300: 600 - 2 = 598 wide, and Top = 300 - 1 - 41 = 258.
  EXPECT_EQ(W.Panel2.BoundsRect(), (TRect{1, 258, 598, 41}));
  W.SetClientSize(300, 150);
  Driver::Wait(20);
  EXPECT_EQ(W.Panel1.BoundsRect(), (TRect{0, 0, 300, 150}));
  // At 300 by 150: Top = 150 - 1 - 41 = 108, and the width is 298.
  EXPECT_EQ(W.Panel2.BoundsRect(), (TRect{1, 108, 298, 41}));
  for (std::size_t Index = 0; Index < Fixed.size(); ++Index)
    EXPECT_EQ(Fixed[Index]->BoundsRect(), Before[Index]) << "control " << Index;

  EXPECT_EQ(W.BitBtn1.Caption(), "&Close");
  EXPECT_EQ(W.BitBtn2.Caption(), "OK");
  // Printed for information only; nothing is asserted about the font.
  std::printf("window font: %s %dpx\n", W.FontFamily().c_str(), W.FontHeight());
}

TEST_F(TWindowTest, TheWindowIsCentredOnTheDesktopWhenFirstShown) {
  ASSERT_TRUE(Driver::ShowActive(Form()));
  // The desktop's own offset is not added.
  EXPECT_TRUE(WaitUntil([&] {
    // Polled with WaitUntil, because the window manager may place the window only some time after
    // it is shown.
    return CentredIn(Driver::WindowRect(Form()), Driver::DesktopRect(), false);
  })) << "window at "
      << Driver::WindowRect(Form()).Left << ", " << Driver::WindowRect(Form()).Top;
}

// --- Keyboard

TEST_F(TWindowTest, FocusStartsInEdit1AndTabGoesThroughTheEditsAndButtons) {
  TFrmTradulo& W = Form();
  ASSERT_TRUE(Driver::ShowActive(W));
  // The labels and speed buttons are left out of the expected order: Tab never lands on them.
  EXPECT_EQ(Driver::FocusedControl(), &W.Edit1);
  const std::vector<UToolkit::TControl*> Order = {&W.Edit2, &W.BitBtn1, &W.BitBtn2, &W.Edit1};
  for (UToolkit::TControl* Next : Order) {
    Driver::PressKey(Stroke(TKey::Tab));
    EXPECT_EQ(Driver::FocusedControl(), Next);
  }
  // When the forward loop ends, the focus is back in Edit1, the last element. Starting one past
  // rbegin makes Shift+Tab expect BitBtn2, BitBtn1 and Edit2 in turn.
  for (auto Next = Order.rbegin() + 1; Next != Order.rend(); ++Next) {
    Driver::PressKey({TKey::Tab, 0, true});
    EXPECT_EQ(Driver::FocusedControl(), *Next);
  }
}

TEST_F(TWindowTest, KeysPressOkOrCloseWhereTheyShouldAndNowhereElse) {
  enum class TTarget { Edit1, Edit2, BitBtn1, BitBtn2 };
  enum class TEffect { Nothing, Ok, Close };
  struct TKeyCase {
    const char* Name;
    TTarget Target;
    TKeyStroke Key;
    TEffect Effect;
    bool OkDisabled = false;
  };
  const TKeyStroke Enter = Stroke(TKey::Enter), Escape = Stroke(TKey::Escape),
                   Space = Stroke(TKey::Space), C = Stroke(TKey::Character, 'C');
  // Alt+C is the Close button's accelerator, since its caption is "&Close".
  const TKeyStroke AltC{TKey::Character, 'C', false, false, true};
  const TKeyStroke ShiftEnter{TKey::Enter, 0, true};
  // "C on OK" closes the window while "C in Edit2" types a c: without Alt, the accelerator works
  // only where the focus is not in an edit.
  const std::vector<TKeyCase> Cases = {
      {"Enter in Edit1", TTarget::Edit1, Enter, TEffect::Ok},
      {"Enter in Edit2", TTarget::Edit2, Enter, TEffect::Ok},
      {"Shift+Enter in Edit2", TTarget::Edit2, ShiftEnter, TEffect::Nothing},
      {"Enter in Edit1, OK disabled", TTarget::Edit1, Enter, TEffect::Nothing, true},
      {"Enter on OK", TTarget::BitBtn2, Enter, TEffect::Ok},
      {"Enter on Close", TTarget::BitBtn1, Enter, TEffect::Close},
      {"Space on OK", TTarget::BitBtn2, Space, TEffect::Ok},
      {"Space on Close", TTarget::BitBtn1, Space, TEffect::Close},
      {"Escape in Edit1", TTarget::Edit1, Escape, TEffect::Nothing},
      {"Escape in Edit2", TTarget::Edit2, Escape, TEffect::Nothing},
      {"Escape on OK", TTarget::BitBtn2, Escape, TEffect::Nothing},
      {"Escape on Close", TTarget::BitBtn1, Escape, TEffect::Nothing},
      {"Alt+C in Edit1", TTarget::Edit1, AltC, TEffect::Close},
      {"Alt+C in Edit2", TTarget::Edit2, AltC, TEffect::Close},
      {"Alt+C on OK", TTarget::BitBtn2, AltC, TEffect::Close},
      {"C on OK", TTarget::BitBtn2, C, TEffect::Close},
      {"C in Edit2", TTarget::Edit2, C, TEffect::Nothing},
      {"C in Edit1", TTarget::Edit1, C, TEffect::Nothing},
  };
  for (const TKeyCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    Renew();
    TFrmTradulo& W = Form();
    ASSERT_TRUE(Driver::ShowActive(W));
    // This array must list the controls in the same order as TTarget, because the case's enum
    // value indexes into it.
    UToolkit::TControl* Targets[] = {&W.Edit1, &W.Edit2, &W.BitBtn1, &W.BitBtn2};
    UToolkit::TControl* Target = Targets[static_cast<int>(Case.Target)];
    Target->SetFocus();
    ASSERT_EQ(Driver::FocusedControl(), Target);
    // OK is disabled after the focus has been set, so the keystroke still starts from the intended
    // control.
    if (Case.OkDisabled) W.BitBtn2.SetEnabled(false);
    int OkPressed = 0;
    // The old handler is copied into the lambda, so the real run still follows the count.
    // Capturing OnClick by reference would make the new handler call itself.
    W.BitBtn2.OnClick = [&, Run = W.BitBtn2.OnClick](UToolkit::TControl* Sender) {
      ++OkPressed;
      Run(Sender);
    };

    Driver::PressKey(Case.Key);
    // Gives the key, and anything it triggers, time to be handled before the checks.
    Driver::Wait(10);

    EXPECT_EQ(OkPressed, Case.Effect == TEffect::Ok ? 1 : 0);
    EXPECT_EQ(W.Visible(), Case.Effect != TEffect::Close);
    // OK with both paths empty: the output cannot be created, and the error report says so.
    EXPECT_EQ(Dialogs.Messages.size(), Case.Effect == TEffect::Ok ? 1u : 0u);
    // Edit1 takes no typing; Edit2 does.
    const bool TypedIntoEdit2 =
        Case.Target == TTarget::Edit2 && Case.Key.Key == TKey::Character && !Case.Key.Alt;
    EXPECT_EQ(W.Edit1.Text(), "");
    EXPECT_EQ(W.Edit2.Text(), TypedIntoEdit2 ? "c" : "");
  }
}

TEST_F(TWindowTest, OnlyTheButtonThatEnterWouldPressShowsTheDefaultFrame) {
  TFrmTradulo& W = Form();
  ASSERT_TRUE(Driver::ShowActive(W));
  struct TFrameCase {
    UToolkit::TControl* Focus;
    bool OkFramed;
    bool CloseFramed;
  };
  const std::vector<TFrameCase> Cases = {
      {&W.Edit1, true, false},
      {&W.BitBtn1, false, true},
      {&W.BitBtn2, true, false},
      {&W.Edit2, true, false},
  };
  for (const TFrameCase& Case : Cases) {
    // The short wait lets the buttons redraw their frames after the focus moves.
    Case.Focus->SetFocus();
    Driver::Wait(5);
    ASSERT_EQ(Driver::FocusedControl(), Case.Focus);
    EXPECT_EQ(Driver::DefaultFrameShown(W.BitBtn2), Case.OkFramed);
    EXPECT_EQ(Driver::DefaultFrameShown(W.BitBtn1), Case.CloseFramed);
  }
}

TEST_F(TWindowTest, AfterARunTheFocusIsWhereItWasAndNothingIsSelected) {
  const auto Input = Scratch / "entrada.xml";
  WriteBytes(Input, Packet(3));
  TFrmTradulo& W = Form();
  W.Edit1.SetText(Text(Input));
  W.Edit2.SetText(Text(Scratch / "saida.txt"));
  ASSERT_TRUE(Driver::ShowActive(W));
  // One run is started with Space on OK and one with Enter in Edit2; after each, the focus must be
  // where it was before.
  for (UToolkit::TControl* Start : std::vector<UToolkit::TControl*>{&W.BitBtn2, &W.Edit2}) {
    Start->SetFocus();
    // As in PressOk, waiting more than 25 ms first.
    Driver::Wait(30);
    Driver::PressKey(Stroke(Start == &W.BitBtn2 ? TKey::Space : TKey::Enter));
    Driver::Wait(10);
    EXPECT_EQ(W.Label3.Caption(), Final);
    EXPECT_EQ(Driver::FocusedControl(), Start);
    EXPECT_EQ(Driver::SelectedText(W.Edit1), "");
  }
  EXPECT_TRUE(Dialogs.Messages.empty());
}

TEST_F(TWindowTest, TheReadOnlyEditShowsItsCaret) {
  TFrmTradulo& W = Form();
  W.Edit1.SetText("/dados/entrada.xml");
  ASSERT_TRUE(Driver::ShowActive(W));
  W.Edit2.SetFocus();
  Driver::Wait(5);
  // Edit1 is read-only and takes no typing, yet it shows a caret while it has the focus.
  EXPECT_FALSE(Driver::CaretShown(W.Edit1));
  W.Edit1.SetFocus();
  Driver::Wait(5);
  EXPECT_TRUE(Driver::CaretShown(W.Edit1));
}

TEST_F(TWindowTest, F4OrAltDownInAnEditOpenItsDialogAsInAComboBox) {
  enum class TTarget { Edit1, Edit2, BitBtn2 };
  struct TBrowseCase {
    const char* Name;
    TTarget Target;
    TKeyStroke Key;
    bool Opens;
  };
  const TKeyStroke F4 = Stroke(TKey::F4), AltDown{TKey::Down, 0, false, false, true};
  const std::vector<TBrowseCase> Cases = {
      {"F4 in Edit1", TTarget::Edit1, F4, true},
      {"Alt+Down in Edit1", TTarget::Edit1, AltDown, true},
      {"F4 in Edit2", TTarget::Edit2, F4, true},
      {"Alt+Down in Edit2", TTarget::Edit2, AltDown, true},
      {"Down in Edit1", TTarget::Edit1, Stroke(TKey::Down), false},
      {"Shift+F4 in Edit2", TTarget::Edit2, {TKey::F4, 0, true}, false},
      {"Ctrl+F4 in Edit1", TTarget::Edit1, {TKey::F4, 0, false, true}, false},
      {"Ctrl+Alt+Down in Edit2", TTarget::Edit2, {TKey::Down, 0, false, true, true}, false},
      {"F4 on OK", TTarget::BitBtn2, F4, false},
  };
  const std::string Chosen = "/dados/escolhido.xml";
  for (const TBrowseCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    Renew();
    TFrmTradulo& W = Form();
    ASSERT_TRUE(Driver::ShowActive(W));
    UToolkit::TControl* Targets[] = {&W.Edit1, &W.Edit2, &W.BitBtn2};
    UToolkit::TControl* Target = Targets[static_cast<int>(Case.Target)];
    Target->SetFocus();
    ASSERT_EQ(Driver::FocusedControl(), Target);
    // An answer is scripted only where a dialog should open; the request count below catches a
    // dialog opened anywhere else.
    if (Case.Opens) Dialogs.Answers = {Chosen};

    Driver::PressKey(Case.Key);
    Driver::Wait(10);

    // Edit2 browses with a save dialog, and its confirmed name gets ".txt" added; Edit1 browses
    // with an open dialog.
    const bool Save = Case.Target == TTarget::Edit2;
    ASSERT_EQ(Dialogs.Requests.size(), Case.Opens ? 1u : 0u);
    EXPECT_EQ(W.Edit1.Text(), Case.Opens && !Save ? Chosen : "");
    EXPECT_EQ(W.Edit2.Text(), Case.Opens && Save ? Chosen + ".txt" : "");
    if (Case.Opens) {
      EXPECT_EQ(Dialogs.Requests[0].Kind, Save ? TFileDialogKind::Save : TFileDialogKind::Open);
    }
    EXPECT_EQ(Driver::FocusedControl(), Target);
    EXPECT_TRUE(W.Visible());
    EXPECT_TRUE(Dialogs.Messages.empty());
  }
}

// --- What a screen reader says

TEST_F(TWindowTest, AScreenReaderNamesEachControlAsASightedUserReadsIt) {
  TFrmTradulo& W = Form();
  // Names are not the edits' contents.
  W.Edit1.SetText("/dados/entrada.xml");
  W.Edit2.SetText("/dados/saida.txt");
  ASSERT_TRUE(Driver::ShowActive(W));
  struct TNameCase {
    UToolkit::TControl* Control;
    std::string Name;
    UToolkit::TControl* Label;
  };
  const std::vector<TNameCase> Cases = {
      {&W, "Tradulo Vers\u00e3o 2.1 para TXT", nullptr},
      {&W.Edit1, "Selecione o Arquivo XML", &W.Label1},
      {&W.Edit2, "Salvar Como", &W.Label2},
      {&W.SpeedButton1, "Procurar o arquivo XML\u2026", nullptr},
      {&W.SpeedButton2, "Salvar como\u2026", nullptr},
      {&W.ProgressBar1, Initial, nullptr},
      {&W.BitBtn1, "Close", nullptr},
      {&W.BitBtn2, "OK", nullptr},
      {&W.Memo1, "Causa", nullptr},
  };
  for (const TNameCase& Case : Cases) {
    // The trace names the expected accessible name.
    SCOPED_TRACE(Case.Name);
    EXPECT_EQ(Driver::AccessibleName(*Case.Control), Case.Name);
    EXPECT_EQ(Driver::AccessibleLabel(*Case.Control), Case.Label);
  }
  // The keys that browse from an edit, which nothing on the screen shows.
  for (UToolkit::TControl* Edit : {&W.Edit1, &W.Edit2}) {
    const std::string Description = Driver::AccessibleDescription(*Edit);
    EXPECT_NE(Description.find("F4"), std::string::npos) << Description;
    EXPECT_NE(Description.find("Alt+Seta para baixo"), std::string::npos) << Description;
  }
}

// --- Dropping files

TEST_F(TWindowTest, AFileDroppedOnEdit2NamesTheOutputAndAnywhereElseTheInput) {
  const std::string Dropped = Text(Scratch / "pasta nova" / "a\u00e7\u00e3o.xml");
  const std::string Other = Text(Scratch / "outro.xml");
  TFrmTradulo& W = Form();
  ASSERT_TRUE(Driver::ShowActive(W));
  const std::vector<UToolkit::TControl*> Targets = {&W.Edit1,   &W.Edit2,        &W.Label1,
                                                    &W.Label3,  &W.SpeedButton2, &W.Panel2,
                                                    &W.BitBtn2, &W.ProgressBar1, &W.Memo1};
  for (UToolkit::TControl* Target : Targets) {
    const bool Output = Target == &W.Edit2;
    SCOPED_TRACE(Output ? "Edit2" : Driver::AccessibleName(*Target));
    // Both edits are reset before each drop, so each target's effect is seen on its own.
    W.Edit1.SetText("antes.xml");
    W.Edit2.SetText("antes.txt");
    // Of several files, the first is taken.
    EXPECT_TRUE(Driver::DropFiles(*Target, {Dropped, Other}));
    EXPECT_EQ(W.Edit1.Text(), Output ? "antes.xml" : Dropped);
    EXPECT_EQ(W.Edit2.Text(), Output ? Dropped : "antes.txt");
  }
  EXPECT_TRUE(Dialogs.Requests.empty());
  EXPECT_TRUE(Dialogs.Messages.empty());
  // A drop opens no dialog and starts no run, so Label3 still shows its initial text.
  EXPECT_EQ(W.Label3.Caption(), Initial);
}

// --- The command line

TEST_F(TWindowTest, AFileNamedOnTheCommandLineBecomesTheInputInFullAndNothingRuns) {
  const std::filesystem::path Here = std::filesystem::current_path();
  const std::string Absolute = Text(Scratch / "entrada.xml");
  struct TParamsCase {
    std::vector<std::string> Params;
    std::string Edit1;
  };
  // Cases: no parameters leave Edit1 empty; a relative name is made absolute against the current
  // folder; ".." is resolved rather than kept; and of two parameters only the first is used.
  const std::vector<TParamsCase> Cases = {
      {{}, ""},
      {{"entrada a\u00e7\u00e3o.xml"},
       Text(Here / std::filesystem::u8path("entrada a\u00e7\u00e3o.xml"))},
      {{Text(std::filesystem::path("..") / "dados" / "entrada.xml")},
       Text(Here.parent_path() / "dados" / "entrada.xml")},
      {{Absolute, "segundo.xml"}, Absolute},
  };
  for (const TParamsCase& Case : Cases) {
    SCOPED_TRACE(Case.Edit1);
    Renew();
    TFrmTradulo& W = Form();
    // The parameters are taken before the window is shown, as the program's entry would do it.
    W.TakeParams(Case.Params);
    ASSERT_TRUE(Driver::ShowActive(W));
    Driver::Wait(10);
    EXPECT_EQ(W.Edit1.Text(), Case.Edit1);
    EXPECT_EQ(W.Edit2.Text(), "");
    EXPECT_EQ(W.Label3.Caption(), Initial);
    EXPECT_TRUE(W.BitBtn2.Enabled());
    EXPECT_TRUE(Dialogs.Messages.empty());
  }
}

// --- Browsing

TEST_F(TWindowTest, OpenDialogPutsTheConfirmedPathInEdit1AndACancelChangesNothing) {
  const std::string Chosen = "/dados/n\u00e3o existe.xml";
  // The first click is cancelled, the second confirmed and the third cancelled again.
  Dialogs.Answers = {std::nullopt, Chosen, std::nullopt};
  TFrmTradulo& W = Form();
  W.Edit2.SetText("saida.txt");
  ASSERT_TRUE(Driver::ShowActive(W));

  Driver::Click(W.SpeedButton1);
  ASSERT_EQ(Dialogs.Requests.size(), 1u);
  EXPECT_EQ(Dialogs.Requests[0].Kind, TFileDialogKind::Open);
  // With Edit1 empty the dialog opens on "*.xml", with no filter.
  EXPECT_EQ(Dialogs.Requests[0].FileName, "*.xml");
  EXPECT_EQ(Dialogs.Requests[0].Filter, "");
  EXPECT_EQ(W.Edit1.Text(), "");

  Driver::Click(W.SpeedButton1);
  EXPECT_EQ(W.Edit1.Text(), Chosen);

  Driver::Click(W.SpeedButton1);
  ASSERT_EQ(Dialogs.Requests.size(), 3u);
  // The next dialog opens on the name last confirmed, and cancelling it leaves Edit1 as it was.
  EXPECT_EQ(Dialogs.Requests[2].FileName, Chosen);
  EXPECT_EQ(W.Edit1.Text(), Chosen);
  EXPECT_EQ(W.Edit2.Text(), "saida.txt");
  EXPECT_TRUE(Dialogs.Messages.empty());
  // The speed buttons never take the focus.
  EXPECT_EQ(Driver::FocusedControl(), &W.Edit1);
}

TEST_F(TWindowTest, SaveDialogAppendsTxtToEveryConfirmedNameAndRemembersItWithout) {
  struct TChoice {
    std::string Confirmed;
    std::string Edit2;
  };
  // ".txt" is added even when the name already ends in it: "/dados/relatorio.txt" becomes
  // "/dados/relatorio.txt.txt".
  const std::vector<TChoice> Choices = {
      {"/dados/relatorio", "/dados/relatorio.txt"},
      {"/dados/relatorio.txt", "/dados/relatorio.txt.txt"},
      {"/dados/saida.xml", "/dados/saida.xml.txt"},
  };
  TFrmTradulo& W = Form();
  ASSERT_TRUE(Driver::ShowActive(W));
  Dialogs.Answers = {std::nullopt};
  Driver::Click(W.SpeedButton2);
  ASSERT_EQ(Dialogs.Requests.size(), 1u);
  EXPECT_EQ(Dialogs.Requests[0].Kind, TFileDialogKind::Save);
  EXPECT_EQ(Dialogs.Requests[0].FileName, "*.xml");
  // The save dialog opens on "*.xml" like the open dialog, but with a "*.txt" filter.
  EXPECT_EQ(Dialogs.Requests[0].Filter, "*.txt");
  EXPECT_EQ(W.Edit2.Text(), "");

  // Each dialog opens on the name last confirmed, without the ".txt" that Edit2 got.
  std::string Previous = "*.xml";
  for (const TChoice& Choice : Choices) {
    SCOPED_TRACE(Choice.Confirmed);
    Dialogs.Answers = {Choice.Confirmed};
    Driver::Click(W.SpeedButton2);
    EXPECT_EQ(Dialogs.Requests.back().FileName, Previous);
    EXPECT_EQ(W.Edit2.Text(), Choice.Edit2);
    Previous = Choice.Confirmed;
  }

  Dialogs.Answers = {std::nullopt};
  Driver::Click(W.SpeedButton2);
  // A cancel opens on the last confirmed name and leaves Edit2 unchanged.
  EXPECT_EQ(Dialogs.Requests.back().FileName, "/dados/saida.xml");
  EXPECT_EQ(W.Edit2.Text(), "/dados/saida.xml.txt");
  EXPECT_EQ(W.Edit1.Text(), "");
}

// --- The run

TEST_F(TWindowTest, OkConvertsThePacketAndGivesTheWindowBack) {
  const auto Input = Scratch / "entrada.xml";
  const auto Output = Scratch / "saida.txt";
  WriteBytes(Input, Packet(3));
  // The output's old contents must be replaced, not appended to: the check after the run compares
  // the whole file.
  WriteBytes(Output, "old contents that must go");
  TFrmTradulo& W = Form();
  ASSERT_TRUE(Driver::ShowActive(W));
  Paths(Input, Output);

  // Each field starts at the opposite of what the run should show, so a pump that never happens
  // cannot pass; Seen reports that case directly.
  struct {
    bool Seen = false;
    bool OkEnabled = true;
    bool Busy = false;
    std::int32_t Max = 0;
  } During;
  PressOk([&] {
    During.Seen = true;
    During.OkEnabled = W.BitBtn2.Enabled();
    During.Busy = Driver::CursorShownBusy();
    During.Max = W.ProgressBar1.ShownMax();
  });

  EXPECT_EQ(ReadBytes(Output), Lines(3));
  ASSERT_TRUE(During.Seen) << "the run handled no events";
  EXPECT_FALSE(During.OkEnabled);
  EXPECT_TRUE(During.Busy);
  // The bar's maximum, as drawn during the run, is the record count.
  EXPECT_EQ(During.Max, 3);
  ExpectWindowGivenBack();
  EXPECT_EQ(W.ProgressBar1.Max, 3);
  EXPECT_TRUE(Dialogs.Messages.empty());
  EXPECT_EQ(W.Label3.Caption(), LastTextOfRun(3));
}

TEST_F(TWindowTest, AfterARunTheStatusLineShowsItsWholeText) {
  const auto Input = Scratch / "entrada.xml";
  WriteBytes(Input, Packet(3));
  TFrmTradulo& W = Form();
  ASSERT_TRUE(Driver::ShowActive(W));
  // Waits before each check so that the label has been drawn.
  Driver::Wait(50);
  EXPECT_TRUE(Driver::CaptionShownWhole(W.Label3)) << W.Label3.Caption();
  Paths(Input, Scratch / "saida.txt");
  PressOk();
  Driver::Wait(50);
  ASSERT_EQ(W.Label3.Caption(), Final);
  EXPECT_TRUE(Driver::CaptionShownWhole(W.Label3)) << "as the run left it";
  Driver::Repaint(W);
  EXPECT_TRUE(Driver::CaptionShownWhole(W.Label3)) << "painted anew";
}

// The clock of the estimator, read first during the first record of a run: what Label3
// shows at that moment is what the run left there before it.
std::string StatusAtFirstClockReading;
bool ClockRead = false;
double ProbingClock() {
  if (!ClockRead && FrmTradulo) {
    ClockRead = true;
    StatusAtFirstClockReading = FrmTradulo->Label3.Caption();
  }
  // A constant time, so no time passes between readings.
  return 45000.0;
}

TEST_F(TWindowTest, ASecondRunShowsTheFirstRunsLastTextUntilItsFirstRecord) {
  const auto Input = Scratch / "entrada.xml";
  const auto Output = Scratch / "saida.txt";
  WriteBytes(Input, Packet(3));
  TFrmTradulo& W = Form();
  ASSERT_TRUE(Driver::ShowActive(W));
  Paths(Input, Output);
  PressOk();
  const std::string FirstRunText = W.Label3.Caption();
  EXPECT_EQ(FirstRunText, Final);

  // The second run has fewer records than the first, so its texts cannot be mistaken for those of
  // the first.
  WriteBytes(Input, Packet(2));
  // The flag is cleared here, since it is global and kept from any earlier use; TearDown removes
  // the clock again.
  ClockRead = false;
  UAlgumasFuncoes::SetClock(&ProbingClock);
  std::string AtFirstPump;
  PressOk([&] { AtFirstPump = W.Label3.Caption(); });

  EXPECT_TRUE(ClockRead);
  // Until the second run's first record, Label3 still holds the first run's last text; it is not
  // cleared when the run starts.
  EXPECT_EQ(StatusAtFirstClockReading, FirstRunText);
  // After three records the estimator begins anew at position 1.
  EXPECT_EQ(AtFirstPump, Undefined);
  EXPECT_EQ(W.Label3.Caption(), Final);
  EXPECT_EQ(ReadBytes(Output), Lines(2));
}

TEST_F(TWindowTest, EachFailureShowsItsMessageAndTheWindowIsGivenBack) {
  struct TFailureCase {
    const char* Name;
    // A file is written only when InputBytes is non-empty.
    std::string InputBytes;  // empty: no input file
    bool OutputIsInput;
    bool OutputFolderMissing;
    TMessageKind Kind;
    std::string Message;  // empty: the writer's own message
    // What the output file must hold after the failure; it is not checked for the Error case.
    std::string OutputAfter;
    bool OkEnabledDuringMessage;
  };
  const std::vector<TFailureCase> Cases = {
      {"missing input", "", false, false, TMessageKind::Plain, UConversionRun::LoadFailureMessage,
       "", false},
      {"not a packet", "isto n\u00e3o \u00e9 um pacote", false, false, TMessageKind::Plain,
       UConversionRun::LoadFailureMessage, "", false},
      {"packet without NU_CPF", Packet(2, UTestSupport::TPacketShape().Without("NU_CPF")), false,
       false, TMessageKind::Plain, UConversionRun::RecordFailureMessage,
       Line(1).substr(0, ColumnsBeforeNuCpf()), false},
      {"output names the input", Packet(3), true, false, TMessageKind::Plain,
       UConversionRun::SameFileMessage, Packet(3), true},
      {"output folder missing", Packet(3), false, true, TMessageKind::Error, "", "", true},
  };
  for (const TFailureCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    Renew();
    bool OkEnabled = false;
    // The default differs from "", so a box that is never shown fails the check below.
    std::string CauseDuringMessage = "(no message)";
    Dialogs.AtDialog = [&] {
      OkEnabled = Form().BitBtn2.Enabled();
      CauseDuringMessage = Form().Memo1.Text();
    };
    // A new folder for each case, so no file from an earlier case is present.
    TScratchDir Folder;
    const auto Input = Folder / "entrada.xml";
    auto Output = Folder / "saida.txt";
    if (!Case.InputBytes.empty()) WriteBytes(Input, Case.InputBytes);
    if (Case.OutputIsInput) Output = Input;
    // The folder named does not exist, so the output cannot be created there.
    if (Case.OutputFolderMissing) Output = Folder / "sem-pasta" / "saida.txt";
    TFrmTradulo& W = Form();
    ASSERT_TRUE(Driver::ShowActive(W));
    Paths(Input, Output);

    PressOk();

    ASSERT_EQ(Dialogs.Messages.size(), 1u);
    // The cause shows under the bar once the box has been closed, as tradulo-cli says it.
    EXPECT_EQ(CauseDuringMessage, "");
    // For the same-file case the CLI gets the same path twice, just as the window did.
    EXPECT_EQ(W.Memo1.Text(), CauseAsTheCliSaysIt(Input, Output));
    const TShownMessage& Shown = Dialogs.Messages[0];
    EXPECT_EQ(Shown.Kind, Case.Kind);
    EXPECT_EQ(Shown.Caption, UToolkit::ApplicationTitle());
    if (!Case.Message.empty()) {
      EXPECT_EQ(Shown.Text, Case.Message);
    }
    if (Case.Kind == TMessageKind::Error) {
      // An Error box must name the missing folder and end with a full stop.
      EXPECT_NE(Shown.Text.find("sem-pasta"), std::string::npos) << Shown.Text;
      EXPECT_EQ(Shown.Text.back(), '.');
    } else {
      EXPECT_EQ(ReadBytes(Output), Case.OutputAfter);
    }
    EXPECT_EQ(OkEnabled, Case.OkEnabledDuringMessage);
    // After a failure, Label3 goes back to its initial text.
    EXPECT_EQ(W.Label3.Caption(), Initial);
    ExpectWindowGivenBack();
  }
}

TEST_F(TWindowTest, TheCauseOfAFailureGoesWhenTheNextRunStarts) {
  const auto Input = Scratch / "entrada.xml";
  const auto Output = Scratch / "saida.txt";
  TFrmTradulo& W = Form();
  ASSERT_TRUE(Driver::ShowActive(W));
  Paths(Input, Output);
  // No input file exists yet, so this run fails with one message and leaves a cause that names the
  // input.
  PressOk();
  ASSERT_EQ(Dialogs.Messages.size(), 1u);
  EXPECT_NE(W.Memo1.Text().find("entrada.xml"), std::string::npos) << W.Memo1.Text();

  WriteBytes(Input, Packet(ManyRecords));
  std::string AtFirstPump = "(no pump)";
  PressOk([&] { AtFirstPump = W.Memo1.Text(); });
  // The cause has already gone at the first pump, so it is cleared when the run starts, not when
  // it ends.
  EXPECT_EQ(AtFirstPump, "");
  EXPECT_EQ(W.Memo1.Text(), "");
  EXPECT_EQ(ReadBytes(Output), Lines(ManyRecords));
  // Still one message: the successful run adds none.
  EXPECT_EQ(Dialogs.Messages.size(), 1u);
}

TEST_F(TWindowTest, ADialogOpenedDuringARunShowsTheNormalCursor) {
  const auto Input = Scratch / "entrada.xml";
  const auto Output = Scratch / "saida.txt";
  WriteBytes(Input, Packet(ManyRecords));
  TFrmTradulo& W = Form();
  ASSERT_TRUE(Driver::ShowActive(W));
  Paths(Input, Output);
  std::vector<bool> BusyAtDialog;
  bool BusyAfterDialog = false;
  Dialogs.AtDialog = [&] { BusyAtDialog.push_back(Driver::CursorShownBusy()); };
  // The dialog opened during the run confirms this path.
  Dialogs.Answers = {"/dados/outra.xml"};

  PressOk([&] {
    // The speed button opens its dialog while the run is in progress.
    Driver::Click(W.SpeedButton1);
    BusyAfterDialog = Driver::CursorShownBusy();
  });

  // One dialog was shown, and the cursor was normal while it was up; once it closed, the run's
  // busy cursor came back.
  EXPECT_EQ(BusyAtDialog, std::vector<bool>{false});
  EXPECT_TRUE(BusyAfterDialog);
  // The path chosen serves the next run only.
  EXPECT_EQ(W.Edit1.Text(), "/dados/outra.xml");
  // The output still comes from the input the run started with.
  EXPECT_EQ(ReadBytes(Output), Lines(ManyRecords));
  ExpectWindowGivenBack();
}

TEST_F(TWindowTest, CloseDuringARunIsTakenOnceAllRecordsAreWritten) {
  struct TCloseCase {
    const char* Name;
    std::function<void(TFrmTradulo&)> Close;
  };
  const std::vector<TCloseCase> Cases = {
      {"Alt+C",
       [](TFrmTradulo&) {
         Driver::PressKey({TKey::Character, 'C', false, false, true});
       }},
      {"close box", [](TFrmTradulo& W) { Driver::ClickCloseBox(W); }},
  };
  for (const TCloseCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    Renew();
    const auto Input = Scratch / "entrada.xml";
    const auto Output = Scratch / "saida.txt";
    WriteBytes(Input, Packet(ManyRecords));
    TFrmTradulo& W = Form();
    Paths(Input, Output);

    bool VisibleAfterClose = false;
    bool Pressed = false;
    // Everything is scheduled with Later, so it runs inside RunLoop, as it would in the program.
    Driver::Later([&] {
      Driver::ShowActive(W);
      Driver::Wait(25);
      // Taken at the run's first pump: the close, then a message box, which must close at
      // once and leave the close request in place.
      Driver::Later([&] {
        Case.Close(W);
        VisibleAfterClose = W.Visible();
        UToolkit::ShowMessage("fechada de imediato");
      });
      // Set before the click, so it shows that the scheduled code ran at all.
      Pressed = true;
      Driver::Click(W.BitBtn2);
    });
    // The program's own loop, as the entry runs it; -1 when it had to be stopped.
    const int ExitCode = Driver::RunLoop(W, 10000);

    EXPECT_TRUE(Pressed);
    EXPECT_EQ(ExitCode, 0);
    // The close does not hide the window at once; the window is gone only after the run has
    // written every record.
    EXPECT_TRUE(VisibleAfterClose);
    EXPECT_FALSE(W.Visible());
    // The box shown after the close adds nothing to Messages.
    EXPECT_TRUE(Dialogs.Messages.empty());
    EXPECT_EQ(ReadBytes(Output), Lines(ManyRecords));
  }
}

// --- The application: error report, title, the system's message box

TEST_F(TWindowTest, ExceptionsLeavingAHandlerReachTheErrorReportAndTheLoopGoesOn) {
  struct TThrowCase {
    const char* Name;
    std::function<void()> Throw;
    std::optional<std::string> Shown;
  };
  // A full stop is added to a message that ends in a letter, but never doubled; an empty message
  // stays empty; EAbort shows nothing at all.
  const std::vector<TThrowCase> Cases = {
      {"message ending in a letter", [] { throw std::runtime_error("Disco cheio"); },
       "Disco cheio."},
      {"message ending in a point", [] { throw std::runtime_error("Disco cheio."); },
       "Disco cheio."},
      {"empty message", [] { throw std::runtime_error(""); }, ""},
      {"silent kind", [] { throw UToolkit::EAbort(); }, std::nullopt},
  };
  TFrmTradulo& W = Form();
  ASSERT_TRUE(Driver::ShowActive(W));
  for (const TThrowCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    // Cleared for each case, so only that case's box is counted.
    Dialogs.Messages.clear();
    // The thrown exception leaves the click handler and is handled by the toolkit's own loop.
    W.SpeedButton1.OnClick = [&](UToolkit::TControl*) { Case.Throw(); };
    Driver::Click(W.SpeedButton1);
    if (!Case.Shown) {
      EXPECT_TRUE(Dialogs.Messages.empty());
      continue;
    }
    ASSERT_EQ(Dialogs.Messages.size(), 1u);
    EXPECT_EQ(Dialogs.Messages[0].Kind, TMessageKind::Error);
    EXPECT_EQ(Dialogs.Messages[0].Caption, UToolkit::ApplicationTitle());
    EXPECT_EQ(Dialogs.Messages[0].Text, *Case.Shown);
  }
  // After every exception the window is still there.
  EXPECT_TRUE(W.Visible());
}

TEST(TApplicationTest, TheTitleIsTheExecutableNameCutAtItsFirstPoint) {
  // The title is the name up to its first point. A name written all in capitals keeps its first
  // capital and lowers the rest, also for letters such as "Á"; a name in lower case stays as it
  // is; and a name starting with a point gives an empty title.
  const std::vector<std::pair<std::string, std::string>> Cases = {
      {"/opt/app/Ferramenta.Beta.exe", "Ferramenta"},
      {"C:\\Programas\\MEUPROG.EXE", "Meuprog"},
      {"/usr/bin/tradulo", "tradulo"},
      {"/x/\u00c1RVORE.EXE", "\u00c1rvore"},
      {"/x/.oculto", ""},
  };
  for (const auto& [Path, Title] : Cases)
    EXPECT_EQ(UToolkit::ApplicationTitleFrom(Path), Title) << Path;
  // For this test program, the title comes from its own executable's name.
  EXPECT_EQ(UToolkit::ApplicationTitle(), "test_ui");
}

TEST(TApplicationTest, TheSystemsMessageBoxIsCentredAndAsWideAsItsCaption) {
  std::optional<UWindowDriver::TMessageBoxView> Seen;
  bool Centred = false;
  // MessageBox blocks, so the check runs from the event loop while the box is up. It polls until
  // the box exists and is centred on the screen, corner included, and then closes it so that the
  // call returns.
  Driver::Later([&] {
    Centred = WaitUntil([&] {
      Seen = Driver::OpenMessageBox();
      return Seen && CentredIn(Seen->Outer, Driver::ScreenRect(), true);
    });
    Driver::DismissMessageBox();
  });
  UToolkit::SystemDialogs().MessageBox(TMessageKind::Plain, "Ferramenta", "Pronto");
  // Seen keeps the last view taken, even when the box was never found centred.
  ASSERT_TRUE(Seen);
  EXPECT_EQ(Seen->Caption, "Ferramenta");
  EXPECT_GE(Seen->Outer.Width, Seen->CaptionWidth);
  EXPECT_TRUE(Centred) << "box at " << Seen->Outer.Left << ", " << Seen->Outer.Top;
}

}  // namespace

int main(int Argc, char** Argv) { return UTestSupport::RunWindowTests(Argc, Argv); }
