// What only the Qt toolkit has to see to: Qt's own texts in the window's language, a form that
// a screen reader takes for a window, Qt's own file dialog taking a name typed in full, glyphs
// kept sharp at any scale (ctest runs those tests at 1.5 and 2 times too), and no D-Bus daemon
// started where there is none.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "UControls.h"
#include "UNativeQt.h"
#include "UPicture.h"
#include "URunProcess.h"
#include "UTestSupport.h"
#include "UToolkit.h"
#include "UWindowDriver.h"

namespace {

using namespace UToolkit;

TEST(TToolkitQtTest, QtsOwnTextsAreInBrazilianPortuguese) {
  EXPECT_EQ(QCoreApplication::translate("QLineEdit", "&Undo").toStdString(), "&Desfazer");
  EXPECT_NE(QCoreApplication::translate("QFileDialog", "&Open").toStdString(), "&Open");
  EXPECT_EQ(QLocale().name().toStdString(), "pt_BR");
}

TEST(TToolkitQtTest, AScreenReaderTakesAFormForAWindowNamedByItsCaption) {
  UToolkit::TForm Form;
  Form.SetCaption("Janela");
  QAccessibleInterface* Accessible =
      QAccessible::queryAccessibleInterface(UToolkit::NativeQt::WidgetOf(Form));
  ASSERT_NE(Accessible, nullptr);
  EXPECT_EQ(Accessible->role(), QAccessible::Window);
  EXPECT_EQ(Accessible->text(QAccessible::Name).toStdString(), "Janela");
}

struct TTyped {
  bool AcceptEnabled = false;
  std::optional<std::string> Chosen;
};

// Qt's file dialog answered as a user does: a name typed key by key into its name field,
// then Enter. Active: the dialog is the active window and the keys go where the keyboard
// sends them (the completer's list while it is shown); otherwise the keys reach the name
// field of a dialog that is not active (a window manager that has not activated it).
TTyped TypeIntoFileDialog(const TFileDialogRequest& Request, const QString& Typed, bool Active) {
  TTyped Result;
  QTimer::singleShot(0, [&] {
    auto* Dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (!Dialog) return;
    // Whatever happens, the dialog does not outlive the test.
    QTimer::singleShot(20000, Dialog, &QDialog::reject);
    QTest::qWait(50);
    auto* Name = Dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    auto* Buttons = Dialog->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
    if (!Name || !Buttons) return Dialog->reject();
    if (!Active) QApplication::setActiveWindow(nullptr);
    const auto Target = [&]() -> QWidget* {
      QWidget* Popup = QApplication::activePopupWidget();
      return Active && Popup ? Popup : Name;
    };
    QTest::keyClick(Target(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(Target(), Qt::Key_Delete);
    for (const QChar Character : Typed) {
      QTest::keyClick(Target(), Character.toLatin1());
      QTest::qWait(5);
    }
    QTest::qWait(50);
    Result.AcceptEnabled = Buttons->buttons().first()->isEnabled();
    QTest::keyClick(Target(), Qt::Key_Return);
  });
  Result.Chosen = SystemDialogs().FileDialog(Request);
  return Result;
}

TEST(TToolkitQtTest, QtsFileDialogsTakeANameTypedInFull) {
  UTestSupport::TScratchDir ShownFolder, OtherFolder;
  for (const auto& Folder : {ShownFolder.Path, OtherFolder.Path})
    for (const char* Name : {"entrada.xml", "saida.txt"})
      UTestSupport::WriteBytes(Folder / Name, "x");
  // A dialog opened with "*.xml" shows the current folder.
  const std::filesystem::path Before = std::filesystem::current_path();
  std::filesystem::current_path(ShownFolder.Path);
  const QString Shown = QString::fromStdString(ShownFolder.Path.string()) + '/';
  const QString Other = QString::fromStdString(OtherFolder.Path.string()) + '/';
  struct TCase {
    TFileDialogKind Kind;
    QString FileName;  // the dialog's initial name
    const char* Filter;
    QString Typed;
    QString Chosen;
  };
  const auto Open = TFileDialogKind::Open;
  const auto Save = TFileDialogKind::Save;
  const TCase Cases[] = {
      // An existing file of the folder shown, by its full path, at the first opening and at
      // a later one (the dialog then shows the folder of the name it was given).
      {Open, "*.xml", "", Shown + "entrada.xml", Shown + "entrada.xml"},
      {Save, "*.xml", "*.txt", Shown + "saida.txt", Shown + "saida.txt"},
      {Open, Shown + "saida.txt", "", Shown + "entrada.xml", Shown + "entrada.xml"},
      {Save, Shown + "saida.txt", "*.txt", Shown + "saida.txt", Shown + "saida.txt"},
      // A bare name, a full path in another folder, a new file.
      {Open, "*.xml", "", "entrada.xml", Shown + "entrada.xml"},
      {Open, "*.xml", "", Other + "entrada.xml", Other + "entrada.xml"},
      {Save, "*.xml", "*.txt", Other + "saida.txt", Other + "saida.txt"},
      {Save, "*.xml", "*.txt", Shown + "nova.txt", Shown + "nova.txt"},
  };
  for (const bool Active : {true, false}) {
    for (const TCase& Case : Cases) {
      SCOPED_TRACE((Active ? "active dialog, typed " : "dialog not active, typed ") +
                   Case.Typed.toStdString());
      const TTyped Result = TypeIntoFileDialog(
          {Case.Kind, Case.FileName.toStdString(), Case.Filter, nullptr}, Case.Typed, Active);
      EXPECT_TRUE(Result.AcceptEnabled);
      EXPECT_EQ(Result.Chosen, std::optional<std::string>(Case.Chosen.toStdString()));
    }
  }
  std::filesystem::current_path(Before);
}

// Two cells of 8 x 8: on red, a black line one pixel wide across and one down; the
// disabled cell blue. The bottom-left colour is transparent.
const char* const LinedGlyph[] = {"16 8 4 1",         ". c #808000",      "r c #FF0000",
                                  "k c #000000",      "b c #0000FF",      "rrrkrrrrbbbkbbbb",
                                  "rrrkrrrrbbbkbbbb", "kkkkkkkkkkkkkkkk", "rrrkrrrrbbbkbbbb",
                                  "rrrkrrrrbbbkbbbb", "rrrkrrrrbbbkbbbb", "rrrkrrrrbbbkbbbb",
                                  ".rrkrrrr.bbkbbbb"};

// How many pixels of the button, as the screen shows it, have exactly that colour.
int PixelsOf(const TControl& Button, QRgb Colour) {
  const QImage Shown = NativeQt::WidgetOf(Button)->grab().toImage();
  int Count = 0;
  for (int Y = 0; Y < Shown.height(); ++Y)
    for (int X = 0; X < Shown.width(); ++X) Count += (Shown.pixel(X, Y) & 0xFFFFFF) == Colour;
  return Count;
}

TEST(TToolkitQtTest, GlyphsAreScaledByWholeFactorsWithoutSmoothing) {
  const double Scale = qApp->devicePixelRatio();
  // The largest whole factor the scale holds.
  const int Factor = std::max(1, int(std::floor(Scale + 1e-6)));
  SCOPED_TRACE(Scale);
  TForm Form;
  TSpeedButton Speed;
  TBitBtn Bit;
  for (TControl* Button : {static_cast<TControl*>(&Speed), static_cast<TControl*>(&Bit)}) {
    Button->SetParent(Form);
    Button->SetBounds(0, 0, 40, 30);
  }
  Speed.SetGlyph(PictureFromXpm(LinedGlyph));
  Bit.SetGlyph(PictureFromXpm(LinedGlyph));
  Form.Show();
  UWindowDriver::Wait(20);
  // Each pixel of the drawing a square of Factor x Factor, in its own colour.
  for (const TControl* Button : {static_cast<TControl*>(&Speed), static_cast<TControl*>(&Bit)}) {
    EXPECT_EQ(PixelsOf(*Button, 0x000000), 15 * Factor * Factor);
    EXPECT_EQ(PixelsOf(*Button, 0xFF0000), 48 * Factor * Factor);
  }
  Bit.SetEnabled(false);
  UWindowDriver::Wait(20);
  EXPECT_EQ(PixelsOf(Bit, 0x0000FF), 48 * Factor * Factor);
  Form.Close();
}

// The window shown for a moment, in a child process the next test starts.
TEST(TToolkitQtTest, DISABLED_ShowsAWindowForAMoment) {
  TForm Form;
  TLabel Label;
  Label.SetParent(Form);
  Label.SetCaption("pronto");
  Form.Show();
  UWindowDriver::Wait(1500);
  Form.Close();
}

// Where a program is installed, or an empty text.
std::string Which(const std::string& Program) {
  const UTestSupport::TProcessResult Found =
      UTestSupport::RunProcess({"/bin/sh", "-c", "command -v " + Program});
  return Found.ExitCode == 0 ? Found.Out.substr(0, Found.Out.find('\n')) : std::string();
}

// The child above on an X display of its own, with HOME in Home and no session bus but Bus;
// once it has ended, the processes whose HOME is still Home are listed ("left: PID").
std::vector<UTestSupport::TArgument> WindowShownFor(const UTestSupport::TScratchDir& Home,
                                                    const std::string& Bus) {
  const char* Script = R"(home=$1 bus=$2; shift 2
env -u DBUS_SESSION_BUS_ADDRESS -u XDG_RUNTIME_DIR HOME="$home" QT_QPA_PLATFORM=xcb \
  ${bus:+DBUS_SESSION_BUS_ADDRESS=$bus} "$@"
status=$?
sleep 0.5
for p in /proc/[0-9]*; do
  { tr '\0' '\n' <"$p/environ"; } 2>/dev/null | grep -qxF "HOME=$home" && echo "left: ${p#/proc/}"
done
exit $status)";
  return {Which("xvfb-run"),
          "-a",
          "-s",
          "-screen 0 640x480x24",
          "/bin/sh",
          "-c",
          Script,
          "sh",
          Home.Path,
          Bus,
          std::filesystem::read_symlink("/proc/self/exe"),
          "--gtest_also_run_disabled_tests",
          "--gtest_filter=TToolkitQtTest.DISABLED_ShowsAWindowForAMoment"};
}

// Where no session bus runs, the D-Bus library would start one (dbus-launch) for Qt's
// accessibility bridge; it would outlive the program and write ~/.dbus. Where one runs, the
// program connects to it, so that a screen reader can reach it.
TEST(TToolkitQtTest, NoSessionBusIsStartedAndOneThatRunsIsUsed) {
  for (const char* Program : {"xvfb-run", "dbus-launch", "dbus-daemon", "dbus-send"})
    if (Which(Program).empty()) GTEST_SKIP() << Program << " is not installed";
  UTestSupport::TScratchDir Home;
  const UTestSupport::TProcessResult Alone = UTestSupport::RunProcess(WindowShownFor(Home, ""));
  EXPECT_EQ(Alone.ExitCode, 0) << Alone.Err;
  std::istringstream Lines(Alone.Out);
  for (std::string Line; std::getline(Lines, Line);)
    if (Line.rfind("left: ", 0) == 0) {
      ADD_FAILURE() << "left running: " << Line;
      ::kill(std::stoi(Line.substr(6)), SIGTERM);
    }
  EXPECT_FALSE(std::filesystem::exists(Home.Path / ".dbus"));

  // A session bus of the test's own, which starts nothing.
  const std::string Bus = "unix:path=" + (Home.Path / "bus").string();
  UTestSupport::WriteBytes(
      Home.Path / "bus.conf",
      "<busconfig><type>session</type><listen>" + Bus +
          "</listen><policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
          "<allow eavesdrop=\"true\"/>"
          "<allow own=\"*\"/></policy></busconfig>");
  const UTestSupport::TProcessResult Daemon = UTestSupport::RunProcess(
      {Which("dbus-daemon"), "--config-file=" + (Home.Path / "bus.conf").string(), "--fork",
       "--print-pid"});
  ASSERT_EQ(Daemon.ExitCode, 0) << Daemon.Err;
  bool Connected = false;
  {
    UTestSupport::TProcess Child(WindowShownFor(Home, Bus));
    for (int Round = 0; Round < 50 && !Connected; ++Round) {
      const UTestSupport::TProcessResult Asked = UTestSupport::RunProcess(
          {Which("dbus-send"), "--bus=" + Bus, "--dest=org.freedesktop.DBus", "--print-reply",
           "/org/freedesktop/DBus", "org.freedesktop.DBus.ListNames"});
      // Besides the bus itself: the one asking, and the window.
      std::istringstream Names(Asked.Out);
      int Connections = 0;
      for (std::string Line; std::getline(Names, Line);)
        Connections += Line.find("\":1.") != std::string::npos;
      Connected = Connections >= 2;
      if (!Connected) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_EQ(Child.Wait().ExitCode, 0);
  }
  ::kill(std::stoi(Daemon.Out), SIGTERM);
  EXPECT_TRUE(Connected) << "the window did not connect to the session bus";
}

}  // namespace
