// The window tests' driver over Qt: QTest's keys and clicks, Qt's own state read back.
#include <QAccessible>
#include <QApplication>
#include <QDropEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <QWindow>

#include "UNativeQt.h"
#include "UWindowDriver.h"

namespace UWindowDriver {

using UToolkit::NativeQt::ControlOf;
using UToolkit::NativeQt::Q;
using UToolkit::NativeQt::S;
using UToolkit::NativeQt::WidgetOf;

// Shows the form, asks Qt to make its window the active one, and returns whether it became active
// before QTest's wait gave up.
bool ShowActive(TForm& Form) {
  Form.Show();
  WidgetOf(Form)->activateWindow();
  return QTest::qWaitForWindowActive(WidgetOf(Form));
}

// The control behind whichever widget Qt reports as holding the keyboard focus.
TControl* FocusedControl() { return ControlOf(QApplication::focusWidget()); }

// Sends one stroke through QTest to the focused widget, or to the active window when no widget has
// the focus; with neither, the stroke goes nowhere. Shift, Ctrl and Alt become Qt modifiers held
// during the click.
void PressKey(const UToolkit::TKeyStroke& Stroke) {
  QWidget* Target = QApplication::focusWidget();
  if (!Target) Target = QApplication::activeWindow();
  if (!Target) return;
  Qt::KeyboardModifiers Held;
  if (Stroke.Shift) Held |= Qt::ShiftModifier;
  if (Stroke.Ctrl) Held |= Qt::ControlModifier;
  if (Stroke.Alt) Held |= Qt::AltModifier;
  Qt::Key Key = Qt::Key_unknown;
  switch (Stroke.Key) {
    case UToolkit::TKey::Tab:
      // Qt takes Shift+Tab as Key_Backtab, so the focus moves backwards only with that key.
      Key = Stroke.Shift ? Qt::Key_Backtab : Qt::Key_Tab;
      break;
    case UToolkit::TKey::Enter:
      Key = Qt::Key_Return;
      break;
    case UToolkit::TKey::Escape:
      Key = Qt::Key_Escape;
      break;
    case UToolkit::TKey::Space:
      Key = Qt::Key_Space;
      break;
    case UToolkit::TKey::F4:
      Key = Qt::Key_F4;
      break;
    case UToolkit::TKey::Down:
      Key = Qt::Key_Down;
      break;
    case UToolkit::TKey::Character:
      // Qt's letter and digit keys are consecutive like their characters, so an offset maps them:
      // 'C' gives Key_A + 2, that is Key_C, and '7' gives Key_0 + 7. Only upper-case letters count
      // as letters here.
      Key = Stroke.Character >= 'A' && Stroke.Character <= 'Z'
                ? Qt::Key(Qt::Key_A + (Stroke.Character - 'A'))
                : Qt::Key(Qt::Key_0 + (Stroke.Character - '0'));
      break;
    case UToolkit::TKey::Other:
      // A key with no Qt counterpart sends nothing.
      return;
  }
  QTest::keyClick(Target, Key, Held);
}

// QTest clicks at the centre of the widget when no point is given.
void Click(TControl& Control) { QTest::mouseClick(WidgetOf(Control), Qt::LeftButton); }

// True only when the window takes both the drag's entry and the drop itself.
bool DropFiles(TControl& Target, const std::vector<std::string>& Paths) {
  // To the window, as the platform hands a drag to it: Qt finds the widget under the point.
  QWidget* Widget = WidgetOf(Target);
  QWidget* Window = Widget->window();
  QWindow* Handle = Window->windowHandle();
  // A window that has no native window yet has nothing to deliver the events to.
  if (!Handle) return false;
  // The target's centre in the window's coordinates: a widget at (10, 20) in the window, 100 by 30
  // in size, gives (60, 35).
  const QPoint Point = Widget->mapTo(Window, Widget->rect().center());
  // As a file manager offers files: their URLs, and the same as plain text.
  QList<QUrl> Urls;
  QStringList Texts;
  for (const std::string& Path : Paths) {
    Urls.append(QUrl::fromLocalFile(Q(Path)));
    Texts.append(Urls.back().toString());
  }
  QMimeData Data;
  Data.setUrls(Urls);
  Data.setText(Texts.join(QLatin1Char('\n')));
  QDragEnterEvent Enter(Point, Qt::CopyAction | Qt::LinkAction, &Data, Qt::LeftButton,
                        Qt::NoModifier);
  QCoreApplication::sendEvent(Handle, &Enter);
  // A refused entry is followed by a leave, so the window holds no drag in progress.
  if (!Enter.isAccepted()) {
    QDragLeaveEvent Leave;
    QCoreApplication::sendEvent(Handle, &Leave);
    return false;
  }
  // The drop carries the action the window chose when it took the entry.
  QDropEvent Drop(Point, Enter.dropAction(), &Data, Qt::NoButton, Qt::NoModifier);
  QCoreApplication::sendEvent(Handle, &Drop);
  return Drop.isAccepted();
}

// close() sends the form's close event, as the close box does, so the form can take or refuse it.
void ClickCloseBox(TForm& Form) { WidgetOf(Form)->close(); }

void Wait(int Milliseconds) { QTest::qWait(Milliseconds); }

// A zero timeout runs the action once, on a later pass of the event loop.
void Later(std::function<void()> Action) { QTimer::singleShot(0, std::move(Action)); }

// Returns the code that ends the loop; the watchdog ends it with -1 once Milliseconds have passed,
// if nothing ended it earlier.
int RunLoop(TForm& Form, int Milliseconds) {
  QTimer Watchdog;
  Watchdog.setSingleShot(true);
  QObject::connect(&Watchdog, &QTimer::timeout, [] { QCoreApplication::exit(-1); });
  Watchdog.start(Milliseconds);
  Form.Show();
  return QApplication::exec();
}

bool CursorShownBusy() {
  const QCursor* Cursor = QGuiApplication::overrideCursor();
  // Only a wait cursor set over the whole application counts as busy.
  return Cursor && Cursor->shape() == Qt::WaitCursor;
}

bool DefaultFrameShown(const TControl& Button) {
  return static_cast<const QPushButton*>(WidgetOf(Button))->isDefault();
}

bool CaretShown(const TControl& Edit) {
  // What is painted: a column of the text's colour where the caret stands.
  if (!UToolkit::NativeQt::CaretDrawn(Edit)) return false;
  QWidget* Widget = WidgetOf(Edit);
  const QImage Picture = Widget->grab().toImage();
  const QRect Caret = UToolkit::NativeQt::CaretRect(Edit);
  const QRgb Ink = Widget->palette().color(QPalette::Text).rgb();
  const int X = Caret.center().x();
  // Only the caret's centre column is tested, without its first and last rows; every pixel of it
  // must have the text colour, with alpha left out, and any point outside the picture fails.
  for (int Y = Caret.top() + 1; Y < Caret.bottom(); ++Y)
    if (X < 0 || X >= Picture.width() || Y < 0 || Y >= Picture.height() ||
        (Picture.pixel(X, Y) & 0xFFFFFF) != (Ink & 0xFFFFFF))
      return false;
  // A caret 2 pixels high has bottom == top + 1, so the loop tests no row at all; such a caret
  // does not count.
  return Caret.height() > 2;
}

std::string SelectedText(const TControl& Edit) {
  return S(static_cast<const QLineEdit*>(WidgetOf(Edit))->selectedText());
}

namespace {

QAccessibleInterface* AccessibleOf(const TControl& Control) {
  return QAccessible::queryAccessibleInterface(WidgetOf(Control));
}

}  // namespace

std::string AccessibleName(const TControl& Control) {
  QAccessibleInterface* Accessible = AccessibleOf(Control);
  // Empty when Qt has no accessible interface for the widget.
  return Accessible ? S(Accessible->text(QAccessible::Name)) : std::string();
}

std::string AccessibleDescription(const TControl& Control) {
  QAccessibleInterface* Accessible = AccessibleOf(Control);
  return Accessible ? S(Accessible->text(QAccessible::Description)) : std::string();
}

TControl* AccessibleLabel(const TControl& Control) {
  QAccessibleInterface* Accessible = AccessibleOf(Control);
  if (!Accessible) return nullptr;
  // The first label relation whose object is a widget; labels that are not widgets are passed
  // over.
  for (const auto& [Label, Relation] : Accessible->relations(QAccessible::Label))
    if (Label && Label->object() && Label->object()->isWidgetType())
      return ControlOf(static_cast<QWidget*>(Label->object()));
  return nullptr;
}

// Paints the label's text again on its own background, in one line with its font, colours,
// alignment and contents rectangle, and compares it pixel for pixel with what the label shows; any
// pixel that differs gives false.
bool CaptionShownWhole(const TControl& Label) {
  auto* Widget = static_cast<QLabel*>(WidgetOf(Label));
  const QImage Shown = Widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
  QImage Whole(Shown.size(), QImage::Format_RGB32);
  // The same pixel ratio as the grab, so both pictures are painted at the same scale.
  Whole.setDevicePixelRatio(Shown.devicePixelRatio());
  Whole.fill(Widget->palette().color(Widget->backgroundRole()));
  QPainter Painter(&Whole);
  Painter.setFont(Widget->font());
  Painter.setPen(Widget->palette().color(Widget->foregroundRole()));
  Painter.drawText(Widget->contentsRect(), int(Widget->alignment()) | Qt::TextSingleLine,
                   Widget->text());
  Painter.end();
  return !Shown.isNull() && Shown == Whole;
}

void Repaint(TForm& Form) {
  WidgetOf(Form)->repaint();
  // Handles the events that are waiting, so the test reads the window after them.
  QCoreApplication::processEvents();
}

UToolkit::TRect WindowRect(const TForm& Form) {
  const QRect Outer = WidgetOf(Form)->frameGeometry();
  return {Outer.x(), Outer.y(), Outer.width(), Outer.height()};
}

UToolkit::TRect DesktopRect() {
  // The whole virtual desktop the primary screen is part of, where ScreenRect is that screen
  // alone.
  const QRect Area = QGuiApplication::primaryScreen()->virtualGeometry();
  return {Area.x(), Area.y(), Area.width(), Area.height()};
}

UToolkit::TRect ScreenRect() {
  const QRect Area = QGuiApplication::primaryScreen()->geometry();
  return {Area.x(), Area.y(), Area.width(), Area.height()};
}

std::optional<TMessageBoxView> OpenMessageBox() {
  // Only a QMessageBox that is the active modal widget counts; any other modal window gives
  // nullopt.
  auto* Box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
  if (!Box) return std::nullopt;
  const QRect Outer = Box->frameGeometry();
  return TMessageBoxView{S(Box->windowTitle()),
                         {Outer.x(), Outer.y(), Outer.width(), Outer.height()},
                         UToolkit::NativeQt::CaptionWidth(Box->windowTitle())};
}

void DismissMessageBox() {
  // Return presses the box's default button.
  if (auto* Box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
    QTest::keyClick(Box, Qt::Key_Return);
}

bool SaveWindowPicture(const TForm& Form, const std::string& Path) {
  QWidget* Widget = WidgetOf(Form);
  const QRect Area = Widget->frameGeometry();
  // Window 0 grabs from the screen itself, so the frame is in the picture, with whatever lies over
  // the window.
  const QPixmap Shot =
      Widget->screen()->grabWindow(0, Area.x(), Area.y(), Area.width(), Area.height());
  return Shot.save(Q(Path), "PNG");
}

}  // namespace UWindowDriver
