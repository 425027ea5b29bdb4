// The controls' own rules, the same whichever toolkit shows them: layout, keyboard, close
// requests and the dispatch of handlers.
#include "UControls.h"

#include <algorithm>
#include <cstdint>

#include "UNative.h"

namespace UToolkit {

// --- TControl

void TNativeDeleter::operator()(TNative* Handle) const noexcept { Native::Destroy(Handle); }

// Each control gets its native peer at construction; FNative owns it, and TNativeDeleter destroys
// it through Native::Destroy.
TControl::TControl(TControlKind Kind) : FKind(Kind) { FNative.reset(Native::Create(*this)); }

// The owning form's pointers to this control are cleared so that the active control, the parked
// focus and the framed button never point at a destroyed control; then it leaves its parent's
// list.
TControl::~TControl() {
  // A form is no longer a TForm here; a control's form still is.
  TForm* Owner = FKind == TControlKind::Form ? nullptr : Form();
  if (Owner) {
    if (Owner->FActiveControl == this) Owner->FActiveControl = nullptr;
    if (Owner->FParkedFocus == this) Owner->FParkedFocus = nullptr;
    if (Owner->FFramedButton == this) Owner->FFramedButton = nullptr;
  }
  if (FParent) std::erase(FParent->FControls, this);
}

// The control is removed from its previous parent's list first, so it is listed under one parent
// at a time.
void TControl::SetParent(TWinControl& Parent) {
  if (FParent) std::erase(FParent->FControls, this);
  FParent = &Parent;
  Parent.FControls.push_back(this);
  Native::SetParent(*this, Parent);
}

// Climbs to the topmost ancestor. A control whose chain does not end in a form, such as one not
// yet parented, yields nullptr.
TForm* TControl::Form() noexcept {
  TControl* Control = this;
  while (Control->FParent) Control = Control->FParent;
  return Control->FKind == TControlKind::Form ? static_cast<TForm*>(Control) : nullptr;
}

// Negative sizes are clamped, so SetBounds(10, 10, -5, 20) stores a width of 0.
void TControl::SetBounds(int Left, int Top, int Width, int Height) {
  SetBoundsRect({Left, Top, std::max(Width, 0), std::max(Height, 0)});
}

void TControl::SetBoundsRect(const TRect& Bounds) {
  FBounds = Bounds;
  Native::SetBounds(*this, Bounds);
}

std::string TControl::Caption() const { return Native::Caption(*this); }

void TControl::SetCaption(const std::string& Value) { Native::SetCaption(*this, Value); }

// Order matters: the form hears of a disabling while the control can still report its focus, and
// of an enabling only after it is enabled, so that SetFocus can land on it. The form itself is
// never reported to itself.
void TControl::SetEnabled(bool Value) {
  if (Value == FEnabled) return;
  TForm* Owner = Form();
  if (!Value && Owner && Owner != this) Owner->Disabling(*this);
  FEnabled = Value;
  Native::SetEnabled(*this, Value);
  if (Value && Owner && Owner != this) Owner->Enabled(*this);
}

bool TControl::Focused() const { return Native::Focused(*this); }

void TControl::SetFocus() { Native::SetFocus(*this); }

// Going through CallHandler routes any exception to HandleException, and a Close called inside the
// handler waits until the handler returns.
void TControl::Click() {
  if (!FEnabled || !OnClick) return;
  if (TForm* Owner = Form())
    Owner->CallHandler([this] { OnClick(this); });
  else
    OnClick(this);
}

void TControl::SetAccessibleName(const std::string& Value) {
  FAccessibleName = Value;
  Native::SetAccessibleText(*this);
}

void TControl::SetAccessibleDescription(const std::string& Value) {
  FAccessibleDescription = Value;
  Native::SetAccessibleText(*this);
}

// --- TWinControl

TRect TWinControl::ClientRect() const { return {0, 0, Width(), Height()}; }

void TWinControl::SetBounds(int Left, int Top, int Width, int Height) {
  TControl::SetBounds(Left, Top, Width, Height);
  Realign();
}

// Only panels are laid out. A Client panel fills the client rect; a Bottom panel keeps its height
// and spans the width: a client of {0,0,400,300} and a height of 40 give {0,260,400,40}. Laid-out
// panels then lay out their own children.
void TWinControl::Realign() {
  const TRect Client = ClientRect();
  for (TControl* Child : FControls) {
    if (Child->Kind() != TControlKind::Panel) continue;
    auto* Panel = static_cast<TPanel*>(Child);
    switch (Panel->Align()) {
      case TPanel::TAlign::None:
        continue;
      case TPanel::TAlign::Client:
        Panel->SetBoundsRect(Client);
        break;
      case TPanel::TAlign::Bottom:
        Panel->SetBoundsRect(
            {Client.Left, Client.Bottom() - Panel->Height(), Client.Width, Panel->Height()});
        break;
    }
    Panel->Realign();
  }
}

// --- TPanel

TPanel::TPanel() : TWinControl(TControlKind::Panel) {}

void TPanel::SetAlign(TAlign Value) {
  FAlign = Value;
  if (Parent()) Parent()->Realign();
}

// The client area is inset by one pixel on each side: a 100x50 panel gives {1,1,98,48}.
TRect TPanel::ClientRect() const { return {1, 1, Width() - 2, Height() - 2}; }

// --- TLabel

TLabel::TLabel() : TControl(TControlKind::Label) {}

// A label sizes itself to its text. An unchanged caption returns early and skips the measuring.
void TLabel::SetCaption(const std::string& Value) {
  if (Value == Caption()) return;
  TControl::SetCaption(Value);
  const TRect Extent = Native::TextExtent(*this, Value);
  SetBounds(Left(), Top(), Extent.Width, Extent.Height);
}

void TLabel::SetPosition(int Left, int Top) { SetBounds(Left, Top, Width(), Height()); }

void TLabel::SetFocusControl(TControl& Control) { Native::SetFocusControl(*this, Control); }

// --- TEdit

TEdit::TEdit() : TControl(TControlKind::Edit) { FTabStop = true; }

void TEdit::SetReadOnly(bool Value) {
  FReadOnly = Value;
  Native::SetReadOnly(*this, Value);
}

// --- TMemo

TMemo::TMemo() : TControl(TControlKind::Memo) {}

// --- TSpeedButton

TSpeedButton::TSpeedButton() : TControl(TControlKind::SpeedButton) {}

void TSpeedButton::SetGlyph(const TPicture& Glyph, int Cells) {
  Native::SetGlyph(*this, Glyph, Cells);
}

// --- TBitBtn

namespace {
#include "images/Close.xpm"
}  // namespace

TBitBtn::TBitBtn() : TControl(TControlKind::BitBtn) { FTabStop = true; }

void TBitBtn::SetGlyph(const TPicture& Glyph, int Cells) { Native::SetGlyph(*this, Glyph, Cells); }

// Only the Close kind sets a caption and a glyph; other kinds leave both as they are.
void TBitBtn::SetKind(TKind Value) {
  FKind = Value;
  if (Value != TKind::Close) return;
  SetCaption("&Close");
  SetGlyph(PictureFromXpm(CloseXpm));
}

// The default frame is recomputed for the current active control.
void TBitBtn::SetDefault(bool Value) {
  FDefault = Value;
  if (TForm* Owner = Form()) Owner->FocusChanged(Owner->ActiveControl());
}

// Returns the letter after the first single '&', upper-cased when it is a-z, while "&&" is skipped
// as a literal ampersand: "Save && &Quit" gives 'Q'. A caption with no marker, or with a '&' at
// the very end, gives 0.
char TBitBtn::AccessKey() const {
  const std::string Text = Caption();
  for (std::size_t Index = 0; Index + 1 < Text.size(); ++Index) {
    if (Text[Index] != '&') continue;
    if (Text[Index + 1] == '&') {
      ++Index;
      continue;
    }
    const char Key = Text[Index + 1];
    return Key >= 'a' && Key <= 'z' ? char(Key - 'a' + 'A') : Key;
  }
  return 0;
}

// A Close-kind button closes its form in place of calling OnClick.
void TBitBtn::Click() {
  if (!Enabled()) return;
  if (FKind == TKind::Close) {
    if (TForm* Owner = Form()) Owner->Close();
    return;
  }
  TControl::Click();
}

// --- TProgressBar

TProgressBar::TProgressBar() : UToolkit::TControl(TControlKind::ProgressBar) {
  // Records what has been handed to the native bar so that Sync can compare against it.
  FShownMin = Min;
  FShownMax = Max;
  FShownPosition = Position;
  Native::ShowProgress(*this, Min, Max, Position);
}

// Fill in pixels, with the position clamped into range: Min 0, Max 200, Position 50 and FFillWidth
// 100 give 25. An empty or inverted range gives 0, and 64-bit arithmetic keeps the product from
// overflowing.
std::int64_t TProgressBar::FillLevel() const noexcept {
  const std::int64_t Span = std::int64_t(Max) - Min;
  if (Span <= 0) return 0;
  const std::int64_t Done = std::clamp<std::int64_t>(std::int64_t(Position) - Min, 0, Span);
  return Done * FFillWidth / Span;
}

void TProgressBar::Sync() {
  if (Max != FShownMax || Min != FShownMin) {
    FShownMin = Min;
    FShownMax = Max;
    // A changed range forces a redraw, since -1 never equals a computed level.
    FShownLevel = -1;
  }
  // The fill is drawn in whole pixels: a step that moves no pixel is not shown. At either
  // end what is shown is made exact.
  const std::int64_t Level = FillLevel();
  const bool AtEnd = Position <= Min || Position >= Max;
  if (Level != FShownLevel || (AtEnd && FShownPosition != Position)) {
    FShownPosition = Position;
    FShownLevel = Level;
    Native::ShowProgress(*this, Min, Max, Position);
  }
}

// A resize changes the pixel width of the fill; it is kept at least 1, and the shown level is
// invalidated so that Sync redraws.
void TProgressBar::SetBounds(int Left, int Top, int Width, int Height) {
  UToolkit::TControl::SetBounds(Left, Top, Width, Height);
  FFillWidth = std::max(1, Native::ProgressFillWidth(*this));
  FShownLevel = -1;
  Sync();
}

// --- TForm

TForm::TForm() : TWinControl(TControlKind::Form) {}

TForm::~TForm() { ForgetTerminating(this); }

void TForm::SetClientSize(int Width, int Height) {
  Native::SetClientSize(*this, Width, Height);
  ClientResized(Width, Height);
}

void TForm::SetFont(const std::string& Family, int PixelHeight) {
  FFontFamily = Family;
  FFontHeight = PixelHeight;
  Native::SetFont(*this);
}

void TForm::SetIcon(const TPicture& Icon) { Native::SetIcon(*this, Icon); }

void TForm::Show() {
  Native::Show(*this);
  if (!FActiveControl) {
    const std::vector<TControl*> Chain = TabChain();
    if (!Chain.empty()) Chain.front()->SetFocus();
  }
}

bool TForm::Visible() const { return Native::Visible(*this); }

void TForm::Close() {
  // The handler finishes first: the window stays until it has returned.
  if (FHandlerDepth > 0) {
    // Native::Close runs later, in CallHandler, once the outermost handler has returned.
    FClosePending = true;
    NoteTerminating(this);
    return;
  }
  Native::Close(*this);
}

void TForm::CloseRequested() { Close(); }

// The depth counter lets handlers nest. Exceptions never escape, so the depth is always
// decremented, and a pending close runs only at depth 0.
void TForm::CallHandler(const std::function<void()>& Handler) {
  ++FHandlerDepth;
  try {
    Handler();
  } catch (...) {
    HandleException(std::current_exception());
  }
  --FHandlerDepth;
  if (FHandlerDepth == 0 && FClosePending) {
    FClosePending = false;
    Native::Close(*this);
  }
}

// A depth-first walk with an explicit stack, descending into panels; the first button marked
// Default is returned.
TBitBtn* TForm::DefaultButton() const {
  std::vector<const TWinControl*> Pending{this};
  while (!Pending.empty()) {
    const TWinControl* Holder = Pending.back();
    Pending.pop_back();
    for (TControl* Child : Holder->Controls()) {
      if (Child->Kind() == TControlKind::BitBtn && static_cast<TBitBtn*>(Child)->Default())
        return static_cast<TBitBtn*>(Child);
      if (Child->Kind() == TControlKind::Panel) Pending.push_back(static_cast<TPanel*>(Child));
    }
  }
  return nullptr;
}

// Children are stable-sorted by TabOrder, so ties keep their insertion order. A panel contributes
// its own stops at the panel's place in its parent's order.
std::vector<TControl*> TForm::TabChain() const {
  std::vector<TControl*> Chain;
  const std::function<void(const TWinControl&)> Visit = [&](const TWinControl& Holder) {
    std::vector<TControl*> Children = Holder.Controls();
    std::stable_sort(Children.begin(), Children.end(),
                     [](TControl* A, TControl* B) { return A->TabOrder() < B->TabOrder(); });
    for (TControl* Child : Children) {
      if (Child->Kind() == TControlKind::Panel)
        Visit(*static_cast<TPanel*>(Child));
      else if (Child->TabStop())
        Chain.push_back(Child);
    }
  };
  Visit(*this);
  return Chain;
}

TBitBtn* TForm::ButtonWithAccessKey(char Key) const {
  std::vector<const TWinControl*> Pending{this};
  while (!Pending.empty()) {
    const TWinControl* Holder = Pending.back();
    Pending.pop_back();
    for (TControl* Child : Holder->Controls()) {
      if (Child->Kind() == TControlKind::BitBtn && Child->Enabled() &&
          static_cast<TBitBtn*>(Child)->AccessKey() == Key)
        return static_cast<TBitBtn*>(Child);
      if (Child->Kind() == TControlKind::Panel) Pending.push_back(static_cast<TPanel*>(Child));
    }
  }
  return nullptr;
}

TBitBtn* TForm::ButtonForEnter() const {
  if (FActiveControl && FActiveControl->Kind() == TControlKind::BitBtn)
    return static_cast<TBitBtn*>(FActiveControl);
  return DefaultButton();
}

// Returns true when the key was consumed here.
bool TForm::KeyDown(TControl* Target, const TKeyStroke& Stroke) {
  if (Target == this) Target = nullptr;
  const bool OnButton = Target && Target->Kind() == TControlKind::BitBtn;
  switch (Stroke.Key) {
    case TKey::Tab: {
      if (Stroke.Ctrl || Stroke.Alt) return false;
      std::vector<TControl*> Chain = TabChain();
      // Disabled controls are dropped, except the target itself, so that its position can still be
      // found.
      std::erase_if(
          Chain, [Target](TControl* Control) { return Control != Target && !Control->Enabled(); });
      if (Chain.empty()) return true;
      auto Here = std::find(Chain.begin(), Chain.end(), Target);
      // A target that is not in the chain (none, or a control that is not a tab stop) counts as
      // the last entry, so Tab moves to the first one.
      std::size_t Index = Here == Chain.end() ? Chain.size() - 1 : Here - Chain.begin();
      // Wraps around at both ends: in a chain of 3, Shift+Tab from index 0 gives (0 + 2) % 3 = 2.
      Index = Stroke.Shift ? (Index + Chain.size() - 1) % Chain.size() : (Index + 1) % Chain.size();
      Chain[Index]->SetFocus();
      return true;
    }
    case TKey::Enter: {
      if (Stroke.Shift || Stroke.Ctrl || Stroke.Alt) return false;
      if (OnButton) {
        Target->Click();
      } else if (TBitBtn* Button = DefaultButton(); Button && Button->Enabled()) {
        Button->Click();
      }
      return true;
    }
    case TKey::Escape:
      // Escape is consumed and does nothing.
      return true;
    case TKey::Space:
      if (!OnButton || Stroke.Ctrl || Stroke.Alt) return false;
      if (!Stroke.Repeat) Target->Click();
      return true;
    case TKey::Character: {
      // Alt and the letter anywhere; the letter alone while a button has the focus.
      if (Stroke.Ctrl || !(Stroke.Alt || OnButton)) return false;
      TBitBtn* Button = ButtonWithAccessKey(Stroke.Character);
      // When no button matches, a letter typed while a button has the focus is still swallowed.
      if (!Button) return OnButton;
      if (!Stroke.Repeat) Button->Click();
      return true;
    }
    case TKey::F4:
    case TKey::Down: {
      // F4 or Alt+Down in an edit browse for its value, as they open a combo box's list.
      const bool Browse = Stroke.Key == TKey::F4 ? !(Stroke.Shift || Stroke.Ctrl || Stroke.Alt)
                                                 : Stroke.Alt && !(Stroke.Shift || Stroke.Ctrl);
      if (!Browse || !Target || Target->Kind() != TControlKind::Edit) return false;
      TControl* Button = static_cast<TEdit*>(Target)->BrowseButton;
      if (!Button) return false;
      if (!Stroke.Repeat) Button->Click();
      return true;
    }
    case TKey::Other:
      return false;
  }
  return false;
}

void TForm::FocusChanged(TControl* Control) {
  // A control of another form, or the form itself, counts as no active control.
  if (Control && (Control == this || Control->Form() != this)) Control = nullptr;
  FActiveControl = Control;
  if (Control) FParkedFocus = nullptr;
  // Only the button that Enter would press wears the default frame.
  TBitBtn* Framed = ButtonForEnter();
  if (Framed == FFramedButton) return;
  if (FFramedButton) Native::ShowDefaultFrame(*FFramedButton, false);
  FFramedButton = Framed;
  if (Framed) Native::ShowDefaultFrame(*Framed, true);
}

void TForm::Disabling(TControl& Control) {
  // A control that loses the focus by being disabled gets it back once it is enabled again,
  // unless the user has put the focus elsewhere in the meantime.
  if (!Control.Focused()) return;
  // The focus is moved to the form itself and the active control is cleared before the control is
  // parked.
  Native::FocusForm(*this);
  FocusChanged(nullptr);
  FParkedFocus = &Control;
}

void TForm::Enabled(TControl& Control) {
  // The parked control gets the focus back only if nothing else took it in the meantime.
  if (FParkedFocus != &Control) return;
  FParkedFocus = nullptr;
  if (!FActiveControl) Control.SetFocus();
}

void TForm::FilesDropped(TControl* Target, const std::vector<std::string>& FileNames) {
  // Only the first dropped name reaches the handler; a drop on the form itself is reported with a
  // null target.
  if (!OnFileDrop || FileNames.empty()) return;
  if (Target == this) Target = nullptr;
  CallHandler([&] { OnFileDrop(Target, FileNames.front()); });
}

void TForm::ClientResized(int Width, int Height) {
  // An unchanged size does nothing. Otherwise the new size is stored and the children are laid out
  // again.
  if (Width == this->Width() && Height == this->Height()) return;
  TControl::SetBoundsRect({Left(), Top(), Width, Height});
  Realign();
}

// --- TFileDialog

bool TFileDialog::Execute(TForm* Parent) {
  TFileDialogRequest Request;
  Request.Kind = FKind;
  Request.FileName = FileName;
  Request.Filter = Filter;
  Request.Parent = Parent;
  // FileName changes only when a file was chosen; a cancelled dialog leaves it as it was.
  const std::optional<std::string> Chosen = ExecuteFileDialog(Request);
  if (!Chosen) return false;
  FileName = *Chosen;
  return true;
}

}  // namespace UToolkit
