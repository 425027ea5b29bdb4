// tradulo-runphases: one conversion run, as tradulo-cli makes it, timed in its two phases.
//
//   tradulo-runphases ENTRADA SAIDA
//
// Prints "load_seconds=S" (from the start of the run to its first record: the estimator's
// first reading of the clock) and "run_seconds=S" (the whole run), and exits 1 when the run
// did not convert every record.
#include <chrono>
#include <cstdio>

#include "UConversionRun.h"
#include "UFirstRecordClock.h"

namespace {

using TSteady = std::chrono::steady_clock;

class THost final : public UConversionRun::TConversionHost {
 public:
  THost(const char* Input, const char* Output) : Input(Input), Output(Output) {}
  std::filesystem::path OutputPath() override { return Output; }
  std::filesystem::path InputPath() override { return Input; }
  UAlgumasFuncoes::TProgressBar& ProgressBar() override { return Bar; }
  void ProgressChanged() override {}
  void SetStatusText(const std::string&) override {}
  void SetBusy(bool) override {}
  void ProcessMessages() override {}
  void ShowMessage(const std::string& Text) override {
    std::fprintf(stderr, "tradulo-runphases: %s\n", Text.c_str());
  }
  void ReportCause(const std::string& Cause) override {
    std::fprintf(stderr, "Causa: %s\n", Cause.c_str());
  }

 private:
  std::filesystem::path Input, Output;
  UAlgumasFuncoes::TProgressBar Bar;
};

double Seconds(TSteady::duration Span) { return std::chrono::duration<double>(Span).count(); }

}  // namespace

int main(int ArgCount, char** Args) {
  if (ArgCount != 3) {
    std::fprintf(stderr, "Uso: tradulo-runphases ENTRADA SAIDA\n");
    return 2;
  }
  UFirstRecordClock::Watch();
  THost Host(Args[1], Args[2]);
  UClientDataSet::TClientDataSet DataSet;
  UTextFile::TTextFile Output;
  const TSteady::time_point Start = TSteady::now();
  const UConversionRun::TRunResult Result = UConversionRun::RunConversion(Host, DataSet, Output);
  const TSteady::time_point End = TSteady::now();
  std::printf("load_seconds=%.6f\nrun_seconds=%.6f\n", UFirstRecordClock::LoadSeconds(Start, End),
              Seconds(End - Start));
  return Result.Outcome == UConversionRun::TRunOutcome::Converted ? 0 : 1;
}
