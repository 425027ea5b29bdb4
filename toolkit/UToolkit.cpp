// The toolkit layer's own rules, the same whichever toolkit shows the controls.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <limits>

#include "UControls.h"
#include "UErrorReport.h"
#include "UNative.h"

namespace UToolkit {

namespace {

// The system's boxes and dialogs.
class TSystemDialogs final : public TDialogService {
 public:
  void MessageBox(TMessageKind Kind, const std::string& Caption, const std::string& Text) override {
    Native::MessageBox(Kind, Caption, Text);
  }
  std::optional<std::string> FileDialog(const TFileDialogRequest& Request) override {
    return Native::FileDialog(Request);
  }
};

TSystemDialogs SystemDialogsObject;
TDialogService* CurrentDialogs = &SystemDialogsObject;

const TForm* TerminatingForm = nullptr;
bool CursorBusy = false;
int CursorLifts = 0;

// Input waits at most this long (plus one step and a tick of the clock) while a loop pumps
// through PumpDue.
constexpr std::int64_t PumpInterval = 4;  // ms
std::int64_t LastPump = std::numeric_limits<std::int64_t>::min() / 2;

// Milliseconds of a steady clock. PumpDue reads it after every record: on Linux the coarse
// clock (a tick of 1 to 4 ms) costs a fraction of the precise one.
std::int64_t PumpClock() noexcept {
#ifdef CLOCK_MONOTONIC_COARSE
  timespec Now{};
  clock_gettime(CLOCK_MONOTONIC_COARSE, &Now);
  return std::int64_t(Now.tv_sec) * 1000 + Now.tv_nsec / 1000000;
#else
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
#endif
}

std::string TitleOfProcess;

// While a box or a dialog is open the busy cursor gives way to the normal one.
class TCursorLift {
 public:
  TCursorLift() {
    if (CursorLifts++ == 0 && CursorBusy) Native::ShowBusyCursor(false);
  }
  ~TCursorLift() {
    if (--CursorLifts == 0 && CursorBusy) Native::ShowBusyCursor(true);
  }
};

}  // namespace

std::string ApplicationTitleFrom(std::string_view ExecutablePath) {
  const std::size_t Slash = ExecutablePath.find_last_of("/\\");
  std::string_view Name =
      Slash == std::string_view::npos ? ExecutablePath : ExecutablePath.substr(Slash + 1);
  Name = Name.substr(0, Name.find('.'));
  if (Name.empty()) return {};
  // The first character, whole even when it takes several bytes, keeps its case.
  std::size_t First = 1;
  while (First < Name.size() && (static_cast<unsigned char>(Name[First]) & 0xC0) == 0x80) ++First;
  return std::string(Name.substr(0, First)) + Native::LowerCase(std::string(Name.substr(First)));
}

std::string ApplicationTitle() {
  if (TitleOfProcess.empty()) TitleOfProcess = ApplicationTitleFrom(Native::ExecutablePath());
  return TitleOfProcess;
}

void HandleException(const std::exception_ptr& Error) {
  std::string Message;
  try {
    std::rethrow_exception(Error);
  } catch (const EAbort&) {
    return;
  } catch (const std::exception& Failure) {
    Message = Failure.what();
  } catch (...) {
    Message = "Exce\u00e7\u00e3o desconhecida";
  }
  if (Terminated()) return;
  TCursorLift Lift;
  DialogService().MessageBox(TMessageKind::Error, ApplicationTitle(),
                             UErrorReport::ErrorReportText(std::move(Message)));
}

TDialogService& DialogService() { return *CurrentDialogs; }
TDialogService& SystemDialogs() { return SystemDialogsObject; }

void SetDialogService(TDialogService* Service) {
  CurrentDialogs = Service ? Service : &SystemDialogsObject;
}

void NoteTerminating(const TForm* Form) { TerminatingForm = Form; }

void ForgetTerminating(const TForm* Form) {
  if (TerminatingForm == Form) TerminatingForm = nullptr;
}

bool Terminated() noexcept { return TerminatingForm != nullptr; }

void ShowMessage(const std::string& Text) {
  if (Terminated()) return;
  TCursorLift Lift;
  DialogService().MessageBox(TMessageKind::Plain, ApplicationTitle(), Text);
}

std::optional<std::string> ExecuteFileDialog(const TFileDialogRequest& Request) {
  TCursorLift Lift;
  return DialogService().FileDialog(Request);
}

bool PumpDue() noexcept {
  const std::int64_t Now = PumpClock();
  if (Now - LastPump < PumpInterval) return false;
  LastPump = Now;
  return true;
}

void ProcessMessages() { Native::ProcessMessages(); }

void SetBusyCursor(bool Busy) {
  if (Busy == CursorBusy) return;
  CursorBusy = Busy;
  if (CursorLifts == 0) Native::ShowBusyCursor(Busy);
}

bool BusyCursor() noexcept { return CursorBusy; }

std::filesystem::path FilePath(const std::string& Text) { return Native::FilePath(Text); }

// --- TControl

void TNativeDeleter::operator()(TNative* Handle) const noexcept { Native::Destroy(Handle); }

TControl::TControl(TControlKind Kind) : FKind(Kind) { FNative.reset(Native::Create(*this)); }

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

void TControl::SetParent(TWinControl& Parent) {
  if (FParent) std::erase(FParent->FControls, this);
  FParent = &Parent;
  Parent.FControls.push_back(this);
  Native::SetParent(*this, Parent);
}

TForm* TControl::Form() noexcept {
  TControl* Control = this;
  while (Control->FParent) Control = Control->FParent;
  return Control->FKind == TControlKind::Form ? static_cast<TForm*>(Control) : nullptr;
}

void TControl::SetBounds(int Left, int Top, int Width, int Height) {
  SetBoundsRect({Left, Top, std::max(Width, 0), std::max(Height, 0)});
}

void TControl::SetBoundsRect(const TRect& Bounds) {
  FBounds = Bounds;
  Native::SetBounds(*this, Bounds);
}

std::string TControl::Caption() const { return Native::Caption(*this); }

void TControl::SetCaption(const std::string& Value) { Native::SetCaption(*this, Value); }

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

void TControl::Click() {
  if (!FEnabled || !OnClick) return;
  if (TForm* Owner = Form())
    Owner->CallHandler([this] { OnClick(this); });
  else
    OnClick(this);
}

// --- TWinControl

TRect TWinControl::ClientRect() const { return {0, 0, Width(), Height()}; }

void TWinControl::SetBounds(int Left, int Top, int Width, int Height) {
  TControl::SetBounds(Left, Top, Width, Height);
  Realign();
}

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

TRect TPanel::ClientRect() const { return {1, 1, Width() - 2, Height() - 2}; }

// --- TLabel

TLabel::TLabel() : TControl(TControlKind::Label) {}

void TLabel::SetCaption(const std::string& Value) {
  if (Value == Caption()) return;
  TControl::SetCaption(Value);
  const TRect Extent = Native::TextExtent(*this, Value);
  SetBounds(Left(), Top(), Extent.Width, Extent.Height);
}

void TLabel::SetPosition(int Left, int Top) { SetBounds(Left, Top, Width(), Height()); }

// --- TEdit

TEdit::TEdit() : TControl(TControlKind::Edit) { FTabStop = true; }

void TEdit::SetReadOnly(bool Value) {
  FReadOnly = Value;
  Native::SetReadOnly(*this, Value);
}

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

void TBitBtn::SetKind(TKind Value) {
  FKind = Value;
  if (Value != TKind::Close) return;
  SetCaption("&Close");
  SetGlyph(PictureFromXpm(CloseXpm));
}

void TBitBtn::SetDefault(bool Value) {
  FDefault = Value;
  if (TForm* Owner = Form()) Owner->FocusChanged(Owner->ActiveControl());
}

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
  FShownMin = Min;
  FShownMax = Max;
  FShownPosition = Position;
  Native::ShowProgress(*this, Min, Max, Position);
}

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
    FClosePending = true;
    NoteTerminating(this);
    return;
  }
  Native::Close(*this);
}

void TForm::CloseRequested() { Close(); }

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

bool TForm::KeyDown(TControl* Target, const TKeyStroke& Stroke) {
  if (Target == this) Target = nullptr;
  const bool OnButton = Target && Target->Kind() == TControlKind::BitBtn;
  switch (Stroke.Key) {
    case TKey::Tab: {
      if (Stroke.Ctrl || Stroke.Alt) return false;
      std::vector<TControl*> Chain = TabChain();
      std::erase_if(
          Chain, [Target](TControl* Control) { return Control != Target && !Control->Enabled(); });
      if (Chain.empty()) return true;
      auto Here = std::find(Chain.begin(), Chain.end(), Target);
      std::size_t Index = Here == Chain.end() ? Chain.size() - 1 : Here - Chain.begin();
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
      return true;
    case TKey::Space:
      if (!OnButton || Stroke.Ctrl || Stroke.Alt) return false;
      if (!Stroke.Repeat) Target->Click();
      return true;
    case TKey::Character: {
      // Alt and the letter anywhere; the letter alone while a button has the focus.
      if (Stroke.Ctrl || !(Stroke.Alt || OnButton)) return false;
      TBitBtn* Button = ButtonWithAccessKey(Stroke.Character);
      if (!Button) return OnButton;
      if (!Stroke.Repeat) Button->Click();
      return true;
    }
    case TKey::Other:
      return false;
  }
  return false;
}

void TForm::FocusChanged(TControl* Control) {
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
  Native::FocusForm(*this);
  FocusChanged(nullptr);
  FParkedFocus = &Control;
}

void TForm::Enabled(TControl& Control) {
  if (FParkedFocus != &Control) return;
  FParkedFocus = nullptr;
  if (!FActiveControl) Control.SetFocus();
}

void TForm::ClientResized(int Width, int Height) {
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
  const std::optional<std::string> Chosen = ExecuteFileDialog(Request);
  if (!Chosen) return false;
  FileName = *Chosen;
  return true;
}

}  // namespace UToolkit
