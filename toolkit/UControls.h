// The controls a form is built from: the form itself, panels that align to their parent,
// labels that size to their text, edits, a read-only memo, speed buttons, bitmap buttons, a
// progress bar that keeps its numbers apart from what it shows, and the file dialogs.
//
// Positions and sizes are pixels at 96 dots per inch from the top-left corner of the
// parent's client area; a toolkit scales them for the screen. The keyboard of a form (tab
// order, default button, access keys, the keys that browse from an edit), the files dropped
// on it, its close requests and the dispatch of its handlers are decided here, once; a
// toolkit only shows the controls and reports what the user does.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "UPicture.h"
#include "UToolkit.h"

namespace UToolkit {

class TControl;
class TWinControl;
class TForm;
class TBitBtn;

using TNotifyEvent = std::function<void(TControl* Sender)>;

struct TRect {
  int Left = 0;
  int Top = 0;
  int Width = 0;
  int Height = 0;
  int Right() const noexcept { return Left + Width; }
  int Bottom() const noexcept { return Top + Height; }
  bool operator==(const TRect&) const = default;
};

// A key as the form's keyboard sees it. Character keys carry their letter or digit in upper
// case; every other key is Other and left to the control.
enum class TKey { Other, Tab, Enter, Escape, Space, Character, F4, Down };

struct TKeyStroke {
  TKey Key = TKey::Other;
  char Character = 0;
  bool Shift = false;
  bool Ctrl = false;
  bool Alt = false;
  bool Repeat = false;
};

// What a toolkit keeps for one control; each toolkit defines it.
struct TNative;
struct TNativeDeleter {
  void operator()(TNative* Native) const noexcept;
};

enum class TControlKind { Form, Panel, Label, Edit, Memo, SpeedButton, BitBtn, ProgressBar };

class TControl {
 public:
  virtual ~TControl();
  TControl(const TControl&) = delete;
  TControl& operator=(const TControl&) = delete;

  TControlKind Kind() const noexcept { return FKind; }
  TWinControl* Parent() const noexcept { return FParent; }
  // Puts the control in Parent, above the controls put there before it.
  void SetParent(TWinControl& Parent);
  TForm* Form() noexcept;

  int Left() const noexcept { return FBounds.Left; }
  int Top() const noexcept { return FBounds.Top; }
  int Width() const noexcept { return FBounds.Width; }
  int Height() const noexcept { return FBounds.Height; }
  const TRect& BoundsRect() const noexcept { return FBounds; }
  virtual void SetBounds(int Left, int Top, int Width, int Height);

  // The text a control shows: a form's title, a label's or button's caption, an edit's text.
  std::string Caption() const;
  virtual void SetCaption(const std::string& Value);

  bool Enabled() const noexcept { return FEnabled; }
  void SetEnabled(bool Value);

  // Tab order among the controls of the same parent; only tab stops take the focus by Tab.
  int TabOrder() const noexcept { return FTabOrder; }
  void SetTabOrder(int Value) noexcept { FTabOrder = Value; }
  bool TabStop() const noexcept { return FTabStop; }

  bool Focused() const;
  void SetFocus();

  TNotifyEvent OnClick;
  // The click as the user makes it: the handler, through the form's dispatch.
  virtual void Click();

  // What a screen reader says of the control besides its kind and state. A control with a
  // label beside it takes the label's text as its name (TLabel::SetFocusControl); one without
  // is given its name here.
  const std::string& AccessibleName() const noexcept { return FAccessibleName; }
  void SetAccessibleName(const std::string& Value);
  const std::string& AccessibleDescription() const noexcept { return FAccessibleDescription; }
  void SetAccessibleDescription(const std::string& Value);

  TNative* Native() const noexcept { return FNative.get(); }

 protected:
  explicit TControl(TControlKind Kind);
  void SetBoundsRect(const TRect& Bounds);

  bool FTabStop = false;

 private:
  TControlKind FKind;
  TWinControl* FParent = nullptr;
  TRect FBounds;
  bool FEnabled = true;
  int FTabOrder = 0;
  std::string FAccessibleName;
  std::string FAccessibleDescription;
  std::unique_ptr<TNative, TNativeDeleter> FNative;
};

// A control that holds others.
class TWinControl : public TControl {
 public:
  const std::vector<TControl*>& Controls() const noexcept { return FControls; }
  // The area the aligned children share, in the control's own coordinates.
  virtual TRect ClientRect() const;
  // Puts every aligned child where its alignment wants it, and their children in turn.
  void Realign();
  void SetBounds(int Left, int Top, int Width, int Height) override;

 protected:
  using TControl::TControl;

 private:
  friend class TControl;
  std::vector<TControl*> FControls;
};

// A panel with a raised bevel of one pixel. Aligned, it follows its parent's client area
// (inside a panel's bevel): filling it, or as a strip at its bottom that keeps its height.
class TPanel : public TWinControl {
 public:
  enum class TAlign { None, Client, Bottom };

  TPanel();
  TAlign Align() const noexcept { return FAlign; }
  void SetAlign(TAlign Value);
  TRect ClientRect() const override;
  void SetTabOrder(int Value) noexcept { TControl::SetTabOrder(Value); }

 private:
  TAlign FAlign = TAlign::None;
};

// A label as wide and high as its text in the form's font.
class TLabel : public TControl {
 public:
  TLabel();
  void SetCaption(const std::string& Value) override;
  // Puts the label with its top-left corner at Left, Top.
  void SetPosition(int Left, int Top);
  // The control the label names: a screen reader reads the label as the control's name.
  void SetFocusControl(TControl& Control);
};

class TEdit : public TControl {
 public:
  TEdit();
  std::string Text() const { return Caption(); }
  void SetText(const std::string& Value) { SetCaption(Value); }
  // Read-only: no typing, no pasting; the text can still be selected and copied, with a
  // caret to select it by keyboard.
  bool ReadOnly() const noexcept { return FReadOnly; }
  void SetReadOnly(bool Value);
  // The button that browses for the edit's value: F4 or Alt+Down in the edit presses it, as
  // they open the list of a combo box.
  TControl* BrowseButton = nullptr;

 private:
  bool FReadOnly = false;
};

// A read-only text of a few lines, wrapped at the memo's width, without a border on the
// button face: it can be selected and copied, and shows a scroll bar while it is longer than
// the memo; Tab passes over it.
class TMemo : public TControl {
 public:
  TMemo();
  std::string Text() const { return Caption(); }
  void SetText(const std::string& Value) { SetCaption(Value); }
};

// A raised button that shows only its glyph and never takes the focus.
class TSpeedButton : public TControl {
 public:
  TSpeedButton();
  // Two cells: enabled, disabled.
  void SetGlyph(const TPicture& Glyph, int Cells = 2);
};

// A push button with a caption and a two-cell glyph. Its access key is the letter after "&"
// in its caption.
class TBitBtn : public TControl {
 public:
  enum class TKind { Custom, Close };

  TBitBtn();
  void SetGlyph(const TPicture& Glyph, int Cells = 2);
  // Close: the caption "&Close", the door picture, and a click closes the form.
  void SetKind(TKind Value);
  TKind Kind() const noexcept { return FKind; }
  // The default button: Enter in an edit of its form presses it.
  bool Default() const noexcept { return FDefault; }
  void SetDefault(bool Value);
  char AccessKey() const;
  void Click() override;

 private:
  TKind FKind = TKind::Custom;
  bool FDefault = false;
};

// A progress bar's numbers, and what it shows of them: the control is told them only when
// what it shows would change (Sync), because redrawing the control costs far more than a step.
class TProgressBar : public UToolkit::TControl {
 public:
  TProgressBar();
  std::int32_t Max = 100;
  std::int32_t Min = 0;
  std::int32_t Position = 0;
  std::int32_t Step = 1;
  void StepIt() { Position += Step; }
  void Sync();
  // What the control shows.
  std::int32_t ShownPosition() const noexcept { return FShownPosition; }
  std::int32_t ShownMax() const noexcept { return FShownMax; }
  void SetBounds(int Left, int Top, int Width, int Height) override;

 private:
  std::int64_t FillLevel() const noexcept;

  std::int32_t FShownMax = 0;
  std::int32_t FShownMin = 0;
  std::int32_t FShownPosition = 0;
  std::int64_t FShownLevel = -1;
  int FFillWidth = 1;
};

// A top-level window. Closing the main form ends the event loop.
class TForm : public TWinControl {
 public:
  enum class TPosition { Designed, DesktopCenter };

  TForm();
  ~TForm() override;

  TPosition Position = TPosition::Designed;

  // A file dropped on the form (on any of its controls, Target, or on the form itself:
  // nullptr). A form without the handler ignores drops.
  std::function<void(TControl* Target, const std::string& FileName)> OnFileDrop;

  // The size of the client area.
  void SetClientSize(int Width, int Height);
  void SetFont(const std::string& Family, int PixelHeight);
  const std::string& FontFamily() const noexcept { return FFontFamily; }
  int FontHeight() const noexcept { return FFontHeight; }
  void SetIcon(const TPicture& Icon);

  void Show();
  bool Visible() const;
  // Asks the form to close; while a handler runs, the request is noted and taken once the
  // outermost handler has returned.
  void Close();
  bool CloseNoted() const noexcept { return FClosePending; }

  // Calls an event handler. An exception that leaves it goes to the error report.
  void CallHandler(const std::function<void()>& Handler);

  TBitBtn* DefaultButton() const;
  // The controls that Tab visits, in order.
  std::vector<TControl*> TabChain() const;
  // The control that has the focus, or nullptr.
  TControl* ActiveControl() const noexcept { return FActiveControl; }

  // What a toolkit reports: a key pressed in the focused control (true: taken by the form),
  // the focus moved, the client area resized, the user asking to close.
  bool KeyDown(TControl* Target, const TKeyStroke& Stroke);
  void FocusChanged(TControl* Control);
  void ClientResized(int Width, int Height);
  void CloseRequested();
  bool AcceptsFiles() const noexcept { return bool(OnFileDrop); }
  // Files dropped on Target (nullptr: the form); the first one is taken.
  void FilesDropped(TControl* Target, const std::vector<std::string>& FileNames);
  // The button that Enter presses now: the focused button, else the default button.
  TBitBtn* ButtonForEnter() const;

 private:
  friend class TControl;
  void Disabling(TControl& Control);
  void Enabled(TControl& Control);
  TBitBtn* ButtonWithAccessKey(char Key) const;

  int FHandlerDepth = 0;
  bool FClosePending = false;
  std::string FFontFamily;
  int FFontHeight = 0;
  TControl* FActiveControl = nullptr;
  TControl* FParkedFocus = nullptr;
  TBitBtn* FFramedButton = nullptr;
};

// A file dialog's settings. Execute shows it modally; a confirmed choice becomes its
// FileName (the full path) and is shown at the next opening; a cancel keeps it.
class TFileDialog {
 public:
  explicit TFileDialog(TFileDialogKind Kind) : FKind(Kind) {}
  bool Execute(TForm* Parent);

  std::string FileName;
  std::string Filter;

 private:
  TFileDialogKind FKind;
};

class TOpenDialog : public TFileDialog {
 public:
  TOpenDialog() : TFileDialog(TFileDialogKind::Open) {}
};

class TSaveDialog : public TFileDialog {
 public:
  TSaveDialog() : TFileDialog(TFileDialogKind::Save) {}
};

}  // namespace UToolkit
