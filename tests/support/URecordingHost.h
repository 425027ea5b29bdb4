// A host for the conversion run that records all the run tells it: the messages and their
// causes, the status texts, every change of the busy state, the event pumps and the progress
// maximum last shown. Free of gtest, so that the conversion fuzzer drives the run with
// it too.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "UConversionRun.h"

namespace UTestSupport {

class TRecordingHost : public UConversionRun::TConversionHost {
 public:
  std::filesystem::path Input, Output;
  UAlgumasFuncoes::TProgressBar Bar;
  std::vector<std::string> Messages, Causes, StatusTexts;
  std::vector<bool> BusyStates;  // every SetBusy, in order
  int Pumps = 0;                 // calls of ProcessMessages
  int MaxSeen = -1;              // the bar's maximum when the progress was last shown

  // Busy as the last SetBusy left it (not busy before the first).
  bool Busy() const { return !BusyStates.empty() && BusyStates.back(); }
  // The run gave back what it took: not busy, and the bar at its start.
  bool GivenBack() const { return !Busy() && Bar.Position == 0; }

  std::filesystem::path OutputPath() override { return Output; }
  std::filesystem::path InputPath() override { return Input; }
  UAlgumasFuncoes::TProgressBar& ProgressBar() override { return Bar; }
  void ProgressChanged() override { MaxSeen = Bar.Max; }
  void SetStatusText(const std::string& Text) override { StatusTexts.push_back(Text); }
  void SetBusy(bool Value) override { BusyStates.push_back(Value); }
  void ProcessMessages() override { ++Pumps; }
  void ShowMessage(const std::string& Text) override { Messages.push_back(Text); }
  void ReportCause(const std::string& Cause) override { Causes.push_back(Cause); }
};

}  // namespace UTestSupport
