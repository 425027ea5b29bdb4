// The controls over Qt Widgets (the dialogs are UDialogsQt's).
#include "UNativeQt.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QBasicTimer>
#include <QCloseEvent>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFrame>
#include <QIcon>
#include <QIconEngine>
#include <QKeyEvent>
#include <QLabel>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QLocale>
#include <QMimeData>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcutEvent>
#include <QStyle>
#include <QStyleOption>
#include <QStyleOptionProgressBar>
#include <QToolButton>
#include <QTranslator>
#include <algorithm>
#include <memory>
#include <vector>

#include "UCentringQt.h"
#include "UNative.h"

namespace UToolkit {

using NativeQt::KeepNoSettings;
using NativeQt::Q;
using NativeQt::S;
using NativeQt::TCentring;

namespace {

constexpr const char* ControlProperty = "tradulo.control";

QImage ImageOf(const TPicture& Picture) {
  QImage Image(Picture.Width, Picture.Height, QImage::Format_ARGB32);
  for (int Y = 0; Y < Picture.Height; ++Y)
    std::copy_n(Picture.Pixels.data() + std::size_t(Y) * Picture.Width, Picture.Width,
                reinterpret_cast<QRgb*>(Image.scanLine(Y)));
  return Image;
}

// A button's glyph drawn as the Win32 window draws it: scaled by the largest whole factor
// that the space asked for (the glyph's size at the screen's scale) holds, each pixel a
// square of its own colour, in the middle of that space. Qt would smooth it to the scale,
// and a line one pixel wide would turn grey.
class TGlyphEngine : public QIconEngine {
 public:
  TGlyphEngine(TPicture Enabled, TPicture Disabled)
      : Enabled(std::move(Enabled)), Disabled(std::move(Disabled)) {}
  QIconEngine* clone() const override { return new TGlyphEngine(*this); }
  QSize actualSize(const QSize& Size, QIcon::Mode, QIcon::State) override { return Size; }
  QPixmap pixmap(const QSize& Size, QIcon::Mode Mode, QIcon::State State) override {
    return scaledPixmap(Size, Mode, State, 1);
  }
  QPixmap scaledPixmap(const QSize& Size, QIcon::Mode Mode, QIcon::State, qreal) override {
    const bool Greyed = Mode == QIcon::Disabled;
    const TPicture& Cell = Greyed && !Disabled.Empty() ? Disabled : Enabled;
    const int Factor = std::max(1, std::min(Size.width() / std::max(Cell.Width, 1),
                                            Size.height() / std::max(Cell.Height, 1)));
    const QImage Glyph = ImageOf(Scaled(Cell, Factor));
    QImage Canvas(Size, QImage::Format_ARGB32_Premultiplied);
    Canvas.fill(Qt::transparent);
    QPainter Painter(&Canvas);
    Painter.drawImage((Size.width() - Glyph.width()) / 2, (Size.height() - Glyph.height()) / 2,
                      Glyph);
    Painter.end();
    QPixmap Result = QPixmap::fromImage(Canvas);
    if (!Greyed || !Disabled.Empty()) return Result;
    // One cell: greyed by the style, as Qt greys any icon.
    QStyleOption Option;
    Option.palette = QGuiApplication::palette();
    return QApplication::style()->generatedIconPixmap(QIcon::Disabled, Result, &Option);
  }
  void paint(QPainter* Painter, const QRect& Rect, QIcon::Mode Mode, QIcon::State State) override {
    const qreal Scale = Painter->device()->devicePixelRatio();
    QPixmap Picture = scaledPixmap(Rect.size() * Scale, Mode, State, Scale);
    Picture.setDevicePixelRatio(Scale);
    Painter->drawPixmap(Rect.topLeft(), Picture);
  }

 private:
  TPicture Enabled;
  TPicture Disabled;
};

QIcon GlyphIcon(const TPicture& Glyph, int Cells) {
  return QIcon(new TGlyphEngine(GlyphCell(Glyph, Cells, 0),
                                Cells > 1 ? GlyphCell(Glyph, Cells, 1) : TPicture()));
}

// The font of the given family and pixel height, or the nearest sans-serif font at that
// height when the family is not installed.
QFont FontOf(const QString& Family, int PixelHeight) {
  const QStringList Candidates = {Family, QStringLiteral("Microsoft Sans Serif"),
                                  QStringLiteral("DejaVu Sans Condensed"),
                                  QStringLiteral("Liberation Sans"), QStringLiteral("Arial")};
  QFont Font;
  Font.setStyleHint(QFont::SansSerif);
  Font.setFamily(QStringLiteral("Sans Serif"));
  for (const QString& Candidate : Candidates) {
    if (QFontDatabase::hasFamily(Candidate)) {
      Font.setFamily(Candidate);
      break;
    }
  }
  Font.setPixelSize(PixelHeight);
  return Font;
}

TKeyStroke StrokeOf(const QKeyEvent* Event) {
  TKeyStroke Stroke;
  const Qt::KeyboardModifiers Held = Event->modifiers();
  Stroke.Shift = Held & Qt::ShiftModifier;
  Stroke.Ctrl = Held & Qt::ControlModifier;
  Stroke.Alt = Held & Qt::AltModifier;
  Stroke.Repeat = Event->isAutoRepeat();
  const int Key = Event->key();
  if (Key == Qt::Key_Tab || Key == Qt::Key_Backtab) {
    Stroke.Key = TKey::Tab;
    Stroke.Shift = Stroke.Shift || Key == Qt::Key_Backtab;
  } else if (Key == Qt::Key_Return || Key == Qt::Key_Enter) {
    Stroke.Key = TKey::Enter;
  } else if (Key == Qt::Key_Escape) {
    Stroke.Key = TKey::Escape;
  } else if (Key == Qt::Key_Space) {
    Stroke.Key = TKey::Space;
  } else if (Key == Qt::Key_F4) {
    Stroke.Key = TKey::F4;
  } else if (Key == Qt::Key_Down) {
    Stroke.Key = TKey::Down;
  } else if (Key >= Qt::Key_A && Key <= Qt::Key_Z) {
    Stroke.Key = TKey::Character;
    Stroke.Character = char('A' + (Key - Qt::Key_A));
  } else if (Key >= Qt::Key_0 && Key <= Qt::Key_9) {
    Stroke.Key = TKey::Character;
    Stroke.Character = char('0' + (Key - Qt::Key_0));
  }
  return Stroke;
}

// Hands every key pressed in a control to its form's keyboard first.
class TKeyboard : public QObject {
 protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override {
    if (Event->type() != QEvent::KeyPress) return false;
    TControl* Control = NativeQt::ControlOf(static_cast<QWidget*>(Watched));
    TForm* Form = Control ? Control->Form() : nullptr;
    // Keys that reach the form itself, while no control has the focus, count as well.
    if (Control == Form) Control = nullptr;
    if (!Form || !Form->KeyDown(Control, StrokeOf(static_cast<QKeyEvent*>(Event)))) return false;
    Event->accept();
    return true;
  }
};

TKeyboard& Keyboard() {
  static TKeyboard Instance;
  return Instance;
}

// The control a widget belongs to: its own, or that of the nearest parent that shows one.
TControl* ControlAround(QWidget* Widget) {
  for (; Widget; Widget = Widget->parentWidget())
    if (TControl* Control = NativeQt::ControlOf(Widget)) return Control;
  return nullptr;
}

// The local files a drag carries, in its order.
std::vector<std::string> DraggedFiles(const QMimeData* Data) {
  std::vector<std::string> Files;
  if (!Data) return Files;
  for (const QUrl& Url : Data->urls())
    if (Url.isLocalFile()) Files.push_back(S(QDir::toNativeSeparators(Url.toLocalFile())));
  return Files;
}

// Files dragged over a form are the form's to take, whatever control lies under them: the
// edits would otherwise take them as text, or refuse them. Drags that reach the form itself
// come from controls that take no drops of their own; the control under the drop is found
// by its position.
class TFileDrops : public QObject {
 protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override {
    const QEvent::Type Type = Event->type();
    if (Type != QEvent::DragEnter && Type != QEvent::DragMove && Type != QEvent::Drop) return false;
    auto* Drop = static_cast<QDropEvent*>(Event);
    auto* Widget = static_cast<QWidget*>(Watched);
    TControl* Control = ControlAround(Widget);
    TForm* Form = Control ? Control->Form() : nullptr;
    const std::vector<std::string> Files = DraggedFiles(Drop->mimeData());
    if (!Form || !Form->AcceptsFiles() || Files.empty()) {
      Drop->ignore();
      return true;
    }
    Drop->acceptProposedAction();
    if (Type == QEvent::Drop) {
      if (Control == Form) Control = ControlAround(Widget->childAt(Drop->position().toPoint()));
      Form->FilesDropped(Control, Files);
    }
    return true;
  }
};

TFileDrops& FileDrops() {
  static TFileDrops Instance;
  return Instance;
}

class TQtForm;

// The form is a window to a screen reader (a plain widget would be a filler in the window).
QAccessibleInterface* FormAccessible(const QString& /*Class*/, QObject* Object);

class TQtForm : public QWidget {
 public:
  explicit TQtForm(TNative& Native) : Native(Native) {
    static const bool Installed = (QAccessible::installFactory(FormAccessible), true);
    (void)Installed;
    setAcceptDrops(true);
    installEventFilter(&FileDrops());
  }

 protected:
  void closeEvent(QCloseEvent* Event) override {
    if (!Native.Closing) {
      Native.InCloseEvent = true;
      static_cast<TForm*>(Native.Control)->CloseRequested();
      Native.InCloseEvent = false;
    }
    if (Native.Closing) {
      Native.Closing = false;
      QWidget::closeEvent(Event);
    } else {
      Event->ignore();
    }
  }
  void resizeEvent(QResizeEvent* Event) override {
    QWidget::resizeEvent(Event);
    static_cast<TForm*>(Native.Control)->ClientResized(width(), height());
  }

 private:
  TNative& Native;
};

// Qt draws no caret in a read-only line edit; this one does, so that a selection can be
// made by keyboard.
class TQtEdit : public QLineEdit {
 public:
  bool CaretOn = false;
  QRect Caret() const { return cursorRect(); }

 protected:
  void focusInEvent(QFocusEvent* Event) override {
    QLineEdit::focusInEvent(Event);
    Restart();
  }
  void focusOutEvent(QFocusEvent* Event) override {
    QLineEdit::focusOutEvent(Event);
    Blink.stop();
    CaretOn = false;
  }
  void keyPressEvent(QKeyEvent* Event) override {
    QLineEdit::keyPressEvent(Event);
    Restart();
  }
  void mousePressEvent(QMouseEvent* Event) override {
    QLineEdit::mousePressEvent(Event);
    Restart();
  }
  void timerEvent(QTimerEvent* Event) override {
    if (Event->timerId() != Blink.timerId()) return QLineEdit::timerEvent(Event);
    CaretOn = !CaretOn;
    update();
  }
  void paintEvent(QPaintEvent* Event) override {
    QLineEdit::paintEvent(Event);
    if (!isReadOnly() || !CaretOn || !hasFocus()) return;
    QPainter Painter(this);
    const QRect Rect = cursorRect();
    Painter.fillRect(QRect(Rect.center().x(), Rect.top(), 1, Rect.height()),
                     palette().color(QPalette::Text));
  }

 private:
  void Restart() {
    if (!isReadOnly() || !hasFocus()) return;
    CaretOn = true;
    const int Flash = QApplication::cursorFlashTime();
    if (Flash > 0) Blink.start(Flash / 2, this);
    update();
  }
  QBasicTimer Blink;
};

QAccessibleInterface* FormAccessible(const QString& /*Class*/, QObject* Object) {
  if (auto* Form = dynamic_cast<TQtForm*>(Object))
    return new QAccessibleWidget(Form, QAccessible::Window);
  return nullptr;
}

// A read-only text on the button face, without a frame, wrapped anywhere a line must break.
QPlainTextEdit* CreateMemo() {
  auto* Memo = new QPlainTextEdit;
  Memo->setReadOnly(true);
  Memo->setFrameShape(QFrame::NoFrame);
  Memo->setFocusPolicy(Qt::ClickFocus);
  Memo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  Memo->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  Memo->document()->setDocumentMargin(0);
  Memo->viewport()->setBackgroundRole(QPalette::Button);
  Memo->viewport()->installEventFilter(&FileDrops());
  Memo->installEventFilter(&Keyboard());
  return Memo;
}

class TQtBitBtn : public QPushButton {
 public:
  explicit TQtBitBtn(TControl& Control) : Control(Control) {
    setAutoDefault(false);
    connect(this, &QAbstractButton::clicked, this, [this] { this->Control.Click(); });
  }

 protected:
  bool event(QEvent* Event) override {
    // Qt presses a button through its access key with an animated click that ends 100 ms
    // later; the press is taken at once instead.
    if (Event->type() == QEvent::Shortcut && !static_cast<QShortcutEvent*>(Event)->isAmbiguous()) {
      Control.Click();
      return true;
    }
    return QPushButton::event(Event);
  }

 private:
  TControl& Control;
};

QWidget* CreateWidget(TNative& Native) {
  TControl& Control = *Native.Control;
  switch (Control.Kind()) {
    case TControlKind::Form: {
      auto* Form = new TQtForm(Native);
      // The name the desktop shows for the window minimised or in its task list.
      Form->setWindowIconText(Q(ApplicationTitle()));
      Form->setBackgroundRole(QPalette::Button);
      Form->installEventFilter(&Keyboard());
      new TCentring(*Form, true);
      return Form;
    }
    case TControlKind::Panel: {
      auto* Panel = new QFrame;
      Panel->setFrameStyle(QFrame::Panel | QFrame::Raised);
      Panel->setLineWidth(1);
      Panel->setBackgroundRole(QPalette::Button);
      Panel->setAutoFillBackground(true);
      return Panel;
    }
    case TControlKind::Label: {
      auto* Label = new QLabel;
      Label->setTextFormat(Qt::PlainText);
      return Label;
    }
    case TControlKind::Edit: {
      auto* Edit = new TQtEdit;
      Edit->installEventFilter(&Keyboard());
      Edit->installEventFilter(&FileDrops());
      return Edit;
    }
    case TControlKind::Memo:
      return CreateMemo();
    case TControlKind::SpeedButton: {
      auto* Button = new QToolButton;
      Button->setFocusPolicy(Qt::NoFocus);
      Button->setAutoRaise(false);
      Button->setToolButtonStyle(Qt::ToolButtonIconOnly);
      QObject::connect(Button, &QAbstractButton::clicked, Button, [&Control] { Control.Click(); });
      return Button;
    }
    case TControlKind::BitBtn: {
      auto* Button = new TQtBitBtn(Control);
      Button->installEventFilter(&Keyboard());
      return Button;
    }
    case TControlKind::ProgressBar: {
      auto* Bar = new QProgressBar;
      Bar->setTextVisible(false);
      Bar->setFocusPolicy(Qt::NoFocus);
      return Bar;
    }
  }
  return nullptr;
}

// Qt's own texts (dialogs, the edit's menu) in Brazilian Portuguese, whatever the system's
// language, like the rest of the window.
void SpeakPortuguese(QApplication& Application) {
  QLocale::setDefault(QLocale(QLocale::Portuguese, QLocale::Brazil));
  auto* Translator = new QTranslator(&Application);
  if (Translator->load(QStringLiteral("qtbase_pt_BR"),
                       QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
    QCoreApplication::installTranslator(Translator);
}

// Qt's accessibility bridge asks for the session bus as soon as a control shows something.
// Where none runs, the D-Bus library starts one (dbus-launch) that outlives the program and
// writes ~/.dbus. Without a session bus no screen reader can reach the program anyway (the
// bridge finds the accessibility bus through it), so the program then asks for none; where
// one runs (named in the environment, or at $XDG_RUNTIME_DIR/bus), it is used as ever.
void StartNoSessionBus() {
  if (qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS")) return;
  const QString Runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
  if (!Runtime.isEmpty() && QFileInfo::exists(Runtime + QStringLiteral("/bus"))) return;
  qputenv("DBUS_SESSION_BUS_ADDRESS", "disabled:");
}

}  // namespace

// --- NativeQt

TControl* NativeQt::ControlOf(const QWidget* Widget) {
  return Widget ? static_cast<TControl*>(Widget->property(ControlProperty).value<void*>())
                : nullptr;
}

bool NativeQt::CaretDrawn(const TControl& Edit) {
  const auto* Widget = static_cast<const TQtEdit*>(WidgetOf(Edit));
  return Widget->hasFocus() && (!Widget->isReadOnly() || Widget->CaretOn);
}

QRect NativeQt::CaretRect(const TControl& Edit) {
  return static_cast<const TQtEdit*>(WidgetOf(Edit))->Caret();
}

int NativeQt::CaptionWidth(const QString& Caption) {
  // Title bars set their caption larger and bold, beside an icon and three buttons.
  QFont Title = QApplication::font();
  Title.setBold(true);
  Title.setPointSizeF(Title.pointSizeF() * 1.25);
  return QFontMetrics(Title).horizontalAdvance(Caption) + 4 * 32 + 24;
}

// --- Native

namespace Native {

using NativeQt::WidgetOf;

TNative* Create(TControl& Control) {
  auto* Handle = new TNative;
  Handle->Control = &Control;
  Handle->Widget = CreateWidget(*Handle);
  Handle->Widget->setProperty(ControlProperty, QVariant::fromValue<void*>(&Control));
  if (Control.Kind() == TControlKind::Form) {
    QObject::connect(qApp, &QApplication::focusChanged, Handle->Widget,
                     [&Control](QWidget* /*Old*/, QWidget* Now) {
                       static_cast<TForm&>(Control).FocusChanged(NativeQt::ControlOf(Now));
                     });
  }
  return Handle;
}

void Destroy(TNative* Handle) noexcept {
  if (!Handle) return;
  // Children go with their parent widget; the parent's own destructor may run first.
  Handle->Widget->setProperty(ControlProperty, QVariant());
  // A form's focus reports stop before its widget goes.
  if (Handle->Control->Kind() == TControlKind::Form)
    QObject::disconnect(qApp, nullptr, Handle->Widget, nullptr);
  // The widgets of other controls are theirs to delete; a widget's own parts go with it.
  const QObjectList Children = Handle->Widget->children();
  for (QObject* Child : Children)
    if (Child->isWidgetType() && NativeQt::ControlOf(static_cast<QWidget*>(Child)))
      static_cast<QWidget*>(Child)->setParent(nullptr);
  delete Handle->Widget;
  delete Handle;
}

void SetParent(TControl& Control, TWinControl& Parent) {
  QWidget* Widget = WidgetOf(Control);
  Widget->setParent(WidgetOf(Parent));
  Widget->show();
}

void SetBounds(TControl& Control, const TRect& Bounds) {
  if (Control.Kind() == TControlKind::Form) return;
  WidgetOf(Control)->setGeometry(Bounds.Left, Bounds.Top, Bounds.Width, Bounds.Height);
}

void SetEnabled(TControl& Control, bool Enabled) { WidgetOf(Control)->setEnabled(Enabled); }

void SetCaption(TControl& Control, const std::string& Caption) {
  QWidget* Widget = WidgetOf(Control);
  switch (Control.Kind()) {
    case TControlKind::Form:
      Widget->setWindowTitle(Q(Caption));
      break;
    case TControlKind::Label:
      static_cast<QLabel*>(Widget)->setText(Q(Caption));
      break;
    case TControlKind::Edit:
      static_cast<QLineEdit*>(Widget)->setText(Q(Caption));
      break;
    case TControlKind::Memo:
      static_cast<QPlainTextEdit*>(Widget)->setPlainText(Q(Caption));
      break;
    case TControlKind::SpeedButton:
    case TControlKind::BitBtn:
      static_cast<QAbstractButton*>(Widget)->setText(Q(Caption));
      break;
    default:
      break;
  }
}

std::string Caption(const TControl& Control) {
  const QWidget* Widget = WidgetOf(Control);
  switch (Control.Kind()) {
    case TControlKind::Form:
      return S(Widget->windowTitle());
    case TControlKind::Label:
      return S(static_cast<const QLabel*>(Widget)->text());
    case TControlKind::Edit:
      return S(static_cast<const QLineEdit*>(Widget)->text());
    case TControlKind::Memo:
      return S(static_cast<const QPlainTextEdit*>(Widget)->toPlainText());
    case TControlKind::SpeedButton:
    case TControlKind::BitBtn:
      return S(static_cast<const QAbstractButton*>(Widget)->text());
    default:
      return {};
  }
}

void SetFocus(TControl& Control) { WidgetOf(Control)->setFocus(Qt::OtherFocusReason); }

bool Focused(const TControl& Control) { return WidgetOf(Control)->hasFocus(); }

void FocusForm(TForm& Form) { WidgetOf(Form)->setFocus(Qt::OtherFocusReason); }

TRect TextExtent(const TControl& Control, const std::string& /*Caption*/) {
  const QSize Size = WidgetOf(Control)->sizeHint();
  return {0, 0, Size.width(), Size.height()};
}

void SetGlyph(TControl& Control, const TPicture& Glyph, int Cells) {
  auto* Button = static_cast<QAbstractButton*>(WidgetOf(Control));
  Button->setIcon(GlyphIcon(Glyph, Cells));
  Button->setIconSize(QSize(Glyph.Width / std::max(Cells, 1), Glyph.Height));
}

void SetReadOnly(TEdit& Edit, bool ReadOnly) {
  static_cast<QLineEdit*>(WidgetOf(Edit))->setReadOnly(ReadOnly);
}

void SetAccessibleText(TControl& Control) {
  QWidget* Widget = WidgetOf(Control);
  Widget->setAccessibleName(Q(Control.AccessibleName()));
  Widget->setAccessibleDescription(Q(Control.AccessibleDescription()));
}

void SetFocusControl(TLabel& Label, TControl& Control) {
  static_cast<QLabel*>(WidgetOf(Label))->setBuddy(WidgetOf(Control));
}

void ShowDefaultFrame(TBitBtn& Button, bool Shown) {
  static_cast<QPushButton*>(WidgetOf(Button))->setDefault(Shown);
}

int ProgressFillWidth(const TProgressBar& Bar) {
  auto* Widget = static_cast<QProgressBar*>(WidgetOf(Bar));
  QStyleOptionProgressBar Option;
  Option.initFrom(Widget);
  Option.rect = QRect(0, 0, Bar.Width(), Bar.Height());
  return Widget->style()->subElementRect(QStyle::SE_ProgressBarContents, &Option, Widget).width();
}

void ShowProgress(TProgressBar& Bar, std::int32_t Min, std::int32_t Max, std::int32_t Position) {
  auto* Widget = static_cast<QProgressBar*>(WidgetOf(Bar));
  if (Widget->minimum() != Min || Widget->maximum() != Max) Widget->setRange(Min, Max);
  Widget->setValue(Position);
}

void SetClientSize(TForm& Form, int Width, int Height) { WidgetOf(Form)->resize(Width, Height); }

void SetFont(TForm& Form) {
  WidgetOf(Form)->setFont(FontOf(Q(Form.FontFamily()), Form.FontHeight()));
}

void SetIcon(TForm& Form, const TPicture& Icon) {
  WidgetOf(Form)->setWindowIcon(QIcon(QPixmap::fromImage(ImageOf(Icon))));
}

void Show(TForm& Form) {
  QWidget* Widget = WidgetOf(Form);
  Widget->show();
  // Without a window manager showing alone does not make the window active.
  Widget->activateWindow();
}

bool Visible(const TForm& Form) { return WidgetOf(Form)->isVisible(); }

void Close(TForm& Form) {
  TNative& Handle = *Form.Native();
  Handle.Closing = true;
  if (!Handle.InCloseEvent) Handle.Widget->close();
}

void ProcessMessages() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

void ShowBusyCursor(bool Busy) {
  if (Busy)
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
  else
    QGuiApplication::restoreOverrideCursor();
}

std::string LowerCase(const std::string& Text) { return S(Q(Text).toLower()); }

std::string ExecutablePath() {
  return QCoreApplication::instance() ? S(QCoreApplication::applicationFilePath()) : std::string();
}

std::filesystem::path FilePath(const std::string& Text) {
  return std::filesystem::path(QFile::encodeName(Q(Text)).toStdString());
}

std::vector<std::string> ParamStrs() {
  std::vector<std::string> Params;
  const QStringList Arguments = QCoreApplication::arguments();
  for (qsizetype Index = 1; Index < Arguments.size(); ++Index)
    Params.push_back(S(Arguments[Index]));
  return Params;
}

std::string ExpandFileName(const std::string& FileName) {
  return S(QDir::toNativeSeparators(QDir::cleanPath(QFileInfo(Q(FileName)).absoluteFilePath())));
}

}  // namespace Native

// --- TApplication

namespace {

class TQtApplication : public QApplication {
 public:
  using QApplication::QApplication;
  bool notify(QObject* Receiver, QEvent* Event) override {
    try {
      return QApplication::notify(Receiver, Event);
    } catch (...) {
      HandleException(std::current_exception());
      return false;
    }
  }
};

std::unique_ptr<TQtApplication> TheApplication;

}  // namespace

TApplication::TApplication(int& Argc, char** Argv) {
  KeepNoSettings();
  StartNoSessionBus();
  TheApplication = std::make_unique<TQtApplication>(Argc, Argv);
  SpeakPortuguese(*TheApplication);
  ApplicationTitle();
}

TApplication::~TApplication() { TheApplication.reset(); }

int TApplication::Run(TForm& MainForm) {
  MainForm.Show();
  return QApplication::exec();
}

}  // namespace UToolkit
