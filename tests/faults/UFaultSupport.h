// The fault suite's view of one conversion run: its outcome, what it said, the output file
// afterwards, and the check that it ended in one of its three ways.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "UConversionRun.h"
#include "UFailingTextFile.h"
#include "UPacketBuilder.h"
#include "URecordingHost.h"
#include "URunProcess.h"
#include "UTestSupport.h"

namespace UFaultSupport {

using namespace UTestSupport;
using UConversionRun::TRunOutcome;

// What one run left: its outcome, what it said, and the output file afterwards.
struct TRun {
  TRunOutcome Outcome = TRunOutcome::Converted;
  std::int32_t Records = 0;
  std::int32_t Max = 0;
  std::vector<std::string> Messages, Causes;
  bool GivenBack = false;
  bool OutputExists = false;
  std::string Output;
};

// Runs the conversion of the file at Input into Dir/saida.txt (an old file there first).
inline TRun RunFile(const TScratchDir& Dir, const std::filesystem::path& Input,
                    UTextFile::TTextFile* Writer = nullptr) {
  TRecordingHost Host;
  Host.Input = Input;
  Host.Output = Dir / "saida.txt";
  WriteBytes(Host.Output, "an earlier file");
  UClientDataSet::TClientDataSet DataSet;
  UTextFile::TTextFile Output;
  const UConversionRun::TRunResult Result =
      UConversionRun::RunConversion(Host, DataSet, Writer ? *Writer : Output);
  TRun Run;
  Run.Outcome = Result.Outcome;
  Run.Records = Result.RecordsWritten;
  Run.Max = Host.Bar.Max;
  Run.Messages = Host.Messages;
  Run.Causes = Host.Causes;
  Run.GivenBack = Host.GivenBack();
  Run.OutputExists = std::filesystem::is_regular_file(Host.Output);
  if (Run.OutputExists) {
    // One read: the output of a huge value runs to a hundred megabytes.
    Run.Output.resize(std::filesystem::file_size(Host.Output));
    std::FILE* File = std::fopen(Host.Output.c_str(), "rb");
    EXPECT_TRUE(File &&
                std::fread(Run.Output.data(), 1, Run.Output.size(), File) == Run.Output.size());
    if (File) std::fclose(File);
  }
  return Run;
}

inline TRun RunBytes(const TScratchDir& Dir, std::string_view Bytes) {
  WriteBytes(Dir / "entrada.xml", Bytes);
  return RunFile(Dir, Dir / "entrada.xml");
}

// The run ended in one of its three ways, said so, and gave the host back. After a load
// failure the output is there and empty.
inline void ExpectClean(const TRun& Run) {
  EXPECT_TRUE(Run.GivenBack);
  EXPECT_TRUE(Run.OutputExists);
  switch (Run.Outcome) {
    case TRunOutcome::Converted:
      EXPECT_THAT(Run.Messages, ::testing::IsEmpty());
      EXPECT_EQ(Run.Records, Run.Max);
      break;
    case TRunOutcome::LoadFailed:
      EXPECT_THAT(Run.Messages, ::testing::ElementsAre(UConversionRun::LoadFailureMessage));
      EXPECT_EQ(Run.Output, "");
      EXPECT_EQ(Run.Causes.size(), 1u);
      break;
    case TRunOutcome::RecordFailed:
      EXPECT_THAT(Run.Messages, ::testing::ElementsAre(UConversionRun::RecordFailureMessage));
      EXPECT_LT(Run.Records, Run.Max);
      break;
    case TRunOutcome::SameFile:
      ADD_FAILURE() << "two paths taken for one file";
  }
}

}  // namespace UFaultSupport
