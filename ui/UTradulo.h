// The program's one window: the input path chosen through an open dialog (or dropped, or
// named on the command line), the output path typed or chosen through a save dialog, the
// progress of a run with its remaining-time estimate and, after a failure, its cause, OK,
// which runs the conversion, and Close.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "UClientDataSet.h"
#include "UControls.h"
#include "UConversionRun.h"
#include "UPicture.h"

namespace UTradulo {

class TFrmTradulo : public UToolkit::TForm, public UConversionRun::TConversionHost {
 public:
  TFrmTradulo();
  ~TFrmTradulo() override;

  UToolkit::TPanel Panel1;
  UToolkit::TLabel Label1;
  UToolkit::TEdit Edit1;
  UToolkit::TLabel Label2;
  UToolkit::TEdit Edit2;
  UToolkit::TSpeedButton SpeedButton1;
  UToolkit::TSpeedButton SpeedButton2;
  UToolkit::TPanel Panel2;
  UToolkit::TBitBtn BitBtn1;
  UToolkit::TOpenDialog OpenDialog1;
  UToolkit::TProgressBar ProgressBar1;
  UToolkit::TLabel Label3;
  UToolkit::TSaveDialog SaveDialog1;
  UToolkit::TBitBtn BitBtn2;
  UClientDataSet::TClientDataSet ClientDataSet1;
  // Under the bar, beside the buttons: why the last run failed.
  UToolkit::TMemo Memo1;

  // Browse for the input file: a confirmed choice becomes Edit1's text.
  void SpeedButton1Click(UToolkit::TControl* Sender);
  // Browse for the output file: a confirmed choice, followed by ".txt", becomes Edit2's text.
  void SpeedButton2Click(UToolkit::TControl* Sender);
  // The conversion run.
  void BitBtn2Click(UToolkit::TControl* Sender);
  // A file dropped on Edit2 becomes the output path; anywhere else on the window, the input.
  void FormFileDrop(UToolkit::TControl* Target, const std::string& FileName);
  // The program's arguments: a file named there becomes the input path (in full); nothing
  // runs until OK.
  void TakeParams(const std::vector<std::string>& Params);

  std::string PadField(std::string_view Value, std::int32_t Width) const;

 private:
  // What the run sees of the window.
  std::filesystem::path OutputPath() override;
  std::filesystem::path InputPath() override;
  UAlgumasFuncoes::TProgressBar& ProgressBar() override;
  void ProgressChanged() override;
  void SetStatusText(const std::string& Text) override;
  void SetBusy(bool Busy) override;
  void ProcessMessages() override;
  void ShowMessage(const std::string& Text) override;
  void ReportCause(const std::string& Cause) override;

  void ShowStatus();

  // ProgressBar1's numbers as the run steps them and the estimator reads them: taken from the
  // bar when the run asks for them, shown by the bar whenever they change.
  UAlgumasFuncoes::TProgressBar RunProgress;

  // The latest status text of the run; Label3 is given it before anything can be seen.
  std::string StatusText;
  bool StatusPending = false;
};

// The window, once the entry has created it.
extern TFrmTradulo* FrmTradulo;

// The program's icon, 32 x 32.
UToolkit::TPicture MainIcon();

}  // namespace UTradulo
