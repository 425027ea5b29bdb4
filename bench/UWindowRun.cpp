// tradulo-windowrun: one conversion run of the real window, for the benchmark.
//
//   QT_QPA_PLATFORM=offscreen tradulo-windowrun ENTRADA SAIDA
//
// Builds the program's window, shows it, fills the two paths and clicks OK, timing from the
// click to the end of the run's clean-up (the click returns once the handler has). Prints
// "window_seconds=S" and "window_load_seconds=S" (click to first record) on stdout. A message box,
// which a benchmark cannot dismiss, is answered at once and makes the exit status 1, as does a
// window not given back at the end.
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>

#include "UFirstRecordClock.h"
#include "UToolkit.h"
#include "UTradulo.h"
#include "UWindowDriver.h"

namespace {

// Answers every box at once and remembers what it said.
class TRecordingDialogs final : public UToolkit::TDialogService {
 public:
  void MessageBox(UToolkit::TMessageKind /*Kind*/, const std::string& /*Caption*/,
                  const std::string& Text) override {
    std::fprintf(stderr, "tradulo-windowrun: mensagem: %s\n", Text.c_str());
    ++MessageCount;
  }
  std::optional<std::string> FileDialog(const UToolkit::TFileDialogRequest& /*Request*/) override {
    return std::nullopt;
  }
  int MessageCount = 0;
};

}  // namespace

int main(int ArgCount, char** Args) {
  if (ArgCount != 3) {
    std::fprintf(stderr, "Uso: tradulo-windowrun ENTRADA SAIDA\n");
    return 2;
  }
  UToolkit::TApplication Application(ArgCount, Args);
  TRecordingDialogs Dialogs;
  UToolkit::SetDialogService(&Dialogs);

  UTradulo::TFrmTradulo Form;
  UTradulo::FrmTradulo = &Form;
  Form.Show();
  UToolkit::ProcessMessages();
  Form.Edit1.SetText(Args[1]);
  Form.Edit2.SetText(Args[2]);
  UToolkit::ProcessMessages();

  UFirstRecordClock::Watch();
  const auto Start = std::chrono::steady_clock::now();
  UWindowDriver::Click(Form.BitBtn2);
  const auto End = std::chrono::steady_clock::now();
  const std::chrono::duration<double> Elapsed = End - Start;

  const bool GivenBack = Form.BitBtn2.Enabled() && Form.ProgressBar1.Position == 0;
  std::printf("window_seconds=%.6f\n", Elapsed.count());
  std::printf("window_load_seconds=%.6f\n", UFirstRecordClock::LoadSeconds(Start, End));
  std::printf("window_records=%d\n", Form.ProgressBar1.Max);
  std::fflush(stdout);
  UToolkit::SetDialogService(nullptr);
  if (!GivenBack) std::fprintf(stderr, "tradulo-windowrun: a janela n\u00e3o foi devolvida\n");
  return Dialogs.MessageCount == 0 && GivenBack ? 0 : 1;
}
