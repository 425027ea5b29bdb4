#include "UTradulo.h"

#include <exception>

#include "UErrorReport.h"
#include "URecordLayout.h"
#include "UTextFile.h"

namespace UTradulo {

TFrmTradulo* FrmTradulo = nullptr;

namespace {

#include "images/GlyphA.xpm"
#include "images/GlyphB.xpm"
#include "images/GlyphC.xpm"
#include "images/MainIcon.xpm"

using UToolkit::PictureFromXpm;

void Put(UToolkit::TControl& Control, UToolkit::TWinControl& Parent, int Left, int Top, int Width,
         int Height) {
  Control.SetParent(Parent);
  Control.SetBounds(Left, Top, Width, Height);
}

void Put(UToolkit::TLabel& Label, UToolkit::TWinControl& Parent, int Left, int Top,
         const std::string& Caption) {
  Label.SetParent(Parent);
  Label.SetPosition(Left, Top);
  Label.SetCaption(Caption);
}

}  // namespace

UToolkit::TPicture MainIcon() { return PictureFromXpm(MainIconXpm); }

TFrmTradulo::TFrmTradulo() {
  SetCaption("Tradulo Vers\u00e3o 2.1 para TXT");
  SetFont("MS Sans Serif", 11);
  SetIcon(MainIcon());
  SetClientSize(444, 215);
  Position = TPosition::DesktopCenter;

  // In the order of creation: a later control lies over an earlier one of the same parent.
  Panel1.SetParent(*this);
  Panel1.SetAlign(UToolkit::TPanel::TAlign::Client);
  Put(Label1, Panel1, 16, 16, "Selecione o Arquivo XML");
  Put(Label2, Panel1, 16, 83, "Salvar Como");
  Put(SpeedButton1, Panel1, 408, 40, 23, 22);
  SpeedButton1.SetGlyph(PictureFromXpm(GlyphAXpm));
  Put(SpeedButton2, Panel1, 408, 104, 23, 22);
  SpeedButton2.SetGlyph(PictureFromXpm(GlyphBXpm));
  Put(Label3, Panel1, 8, 144, "Evolu\u00e7\u00e3o do Processo");
  Put(Edit1, Panel1, 16, 40, 377, 21);
  Edit1.SetReadOnly(true);
  Edit1.SetTabOrder(0);
  Put(Edit2, Panel1, 16, 104, 377, 21);
  Edit2.SetTabOrder(1);
  Put(Panel2, Panel1, 1, 173, 442, 41);
  Panel2.SetAlign(UToolkit::TPanel::TAlign::Bottom);
  Panel2.SetTabOrder(2);
  Put(BitBtn1, Panel2, 360, 8, 75, 25);
  BitBtn1.SetKind(UToolkit::TBitBtn::TKind::Close);
  BitBtn1.SetTabOrder(0);
  Put(BitBtn2, Panel2, 280, 8, 75, 25);
  BitBtn2.SetCaption("OK");
  BitBtn2.SetGlyph(PictureFromXpm(GlyphCXpm));
  BitBtn2.SetDefault(true);
  BitBtn2.SetTabOrder(1);
  Put(ProgressBar1, Panel1, 6, 160, 433, 16);
  ProgressBar1.SetTabOrder(3);
  Put(Memo1, Panel2, 7, 8, 265, 26);

  // What a screen reader says: each control by the text a sighted user reads beside it, and
  // the keys that browse from the edits.
  Label1.SetFocusControl(Edit1);
  Label2.SetFocusControl(Edit2);
  SpeedButton1.SetAccessibleName("Procurar o arquivo XML\u2026");
  SpeedButton2.SetAccessibleName("Salvar como\u2026");
  ProgressBar1.SetAccessibleName("Evolu\u00e7\u00e3o do Processo");
  Memo1.SetAccessibleName("Causa");
  Edit1.BrowseButton = &SpeedButton1;
  Edit2.BrowseButton = &SpeedButton2;
  Edit1.SetAccessibleDescription("F4 ou Alt+Seta para baixo: procurar o arquivo XML");
  Edit2.SetAccessibleDescription("F4 ou Alt+Seta para baixo: salvar como");

  OpenDialog1.FileName = "*.xml";
  SaveDialog1.FileName = "*.xml";
  SaveDialog1.Filter = "*.txt";

  StatusText = Label3.Caption();

  SpeedButton1.OnClick = [this](UToolkit::TControl* Sender) { SpeedButton1Click(Sender); };
  SpeedButton2.OnClick = [this](UToolkit::TControl* Sender) { SpeedButton2Click(Sender); };
  BitBtn2.OnClick = [this](UToolkit::TControl* Sender) { BitBtn2Click(Sender); };
  OnFileDrop = [this](UToolkit::TControl* Target, const std::string& FileName) {
    FormFileDrop(Target, FileName);
  };
}

TFrmTradulo::~TFrmTradulo() {
  if (FrmTradulo == this) FrmTradulo = nullptr;
}

void TFrmTradulo::SpeedButton1Click(UToolkit::TControl* /*Sender*/) {
  if (OpenDialog1.Execute(this)) Edit1.SetText(OpenDialog1.FileName);
}

void TFrmTradulo::SpeedButton2Click(UToolkit::TControl* /*Sender*/) {
  // The suffix goes into the edit only; the dialog keeps the name as it was confirmed.
  if (SaveDialog1.Execute(this)) Edit2.SetText(SaveDialog1.FileName + ".txt");
}

void TFrmTradulo::BitBtn2Click(UToolkit::TControl* /*Sender*/) {
  Memo1.SetText("");
  UTextFile::TTextFile Output;
  try {
    UConversionRun::RunConversion(*this, ClientDataSet1, Output);
  } catch (const UToolkit::EAbort&) {
    throw;
  } catch (const std::exception& Error) {
    // The error report shows it as it would once the handler had returned; the message
    // stays under the bar once its box has been closed, as a cause does.
    UToolkit::HandleException(std::current_exception());
    Memo1.SetText(UErrorReport::PrintableText(UErrorReport::ErrorReportText(Error.what())));
  }
}

void TFrmTradulo::FormFileDrop(UToolkit::TControl* Target, const std::string& FileName) {
  (Target == &Edit2 ? Edit2 : Edit1).SetText(FileName);
}

void TFrmTradulo::TakeParams(const std::vector<std::string>& Params) {
  if (!Params.empty()) Edit1.SetText(UToolkit::ExpandFileName(Params.front()));
}

std::string TFrmTradulo::PadField(std::string_view Value, std::int32_t Width) const {
  return URecordLayout::PadField(Value, Width);
}

std::filesystem::path TFrmTradulo::OutputPath() { return UToolkit::FilePath(Edit2.Text()); }

std::filesystem::path TFrmTradulo::InputPath() { return UToolkit::FilePath(Edit1.Text()); }

UAlgumasFuncoes::TProgressBar& TFrmTradulo::ProgressBar() {
  RunProgress.Max = ProgressBar1.Max;
  RunProgress.Min = ProgressBar1.Min;
  RunProgress.Position = ProgressBar1.Position;
  RunProgress.Step = ProgressBar1.Step;
  return RunProgress;
}

void TFrmTradulo::ProgressChanged() {
  ProgressBar1.Max = RunProgress.Max;
  ProgressBar1.Min = RunProgress.Min;
  ProgressBar1.Position = RunProgress.Position;
  ProgressBar1.Step = RunProgress.Step;
  ProgressBar1.Sync();
}

// A label change costs as much as many records, and is seen only when the window paints,
// which happens only inside the event pump: Label3 is given the latest text right before
// each pump, before a message box and at the end of the run.
void TFrmTradulo::SetStatusText(const std::string& Text) {
  if (Text == StatusText) return;
  StatusText = Text;
  StatusPending = true;
}

void TFrmTradulo::ShowStatus() {
  if (!StatusPending) return;
  StatusPending = false;
  Label3.SetCaption(StatusText);
}

void TFrmTradulo::SetBusy(bool Busy) {
  if (!Busy) ShowStatus();
  UToolkit::SetBusyCursor(Busy);
  BitBtn2.SetEnabled(!Busy);
}

void TFrmTradulo::ProcessMessages() {
  if (!UToolkit::PumpDue()) return;
  ShowStatus();
  UToolkit::ProcessMessages();
}

void TFrmTradulo::ShowMessage(const std::string& Text) {
  ShowStatus();
  UToolkit::ShowMessage(Text);
}

// Told once the run's message box has been closed.
void TFrmTradulo::ReportCause(const std::string& Cause) {
  Memo1.SetText(UErrorReport::PrintableText(Cause));
}

}  // namespace UTradulo
