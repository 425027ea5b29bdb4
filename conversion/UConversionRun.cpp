#include "UConversionRun.h"

#include <algorithm>
#include <array>
#include <exception>
#include <system_error>
#include <utility>

#include "UErrorReport.h"
#include "UFastPath.h"
#include "URecordLayout.h"
#include "USystemText.h"

namespace UConversionRun {

using UClientDataSet::TField;
using URecordLayout::RecordLayout;

namespace {

// Where each column starts in a line.
constexpr std::array<std::size_t, RecordLayout.size()> ColumnStart = [] {
  std::array<std::size_t, RecordLayout.size()> Start{};
  std::size_t At = 0;
  for (std::size_t Column = 0; Column < RecordLayout.size(); ++Column) {
    Start[Column] = At;
    At += static_cast<std::size_t>(RecordLayout[Column].Width);
  }
  return Start;
}();

constexpr bool ColumnsFitOneCopy() {
  for (const URecordLayout::TColumn& Column : RecordLayout)
    if (Column.Width < 0 || static_cast<std::size_t>(Column.Width) > UFastPath::ShortMax)
      return false;
  return true;
}
static_assert(ColumnsFitOneCopy(), "PutRecord: each value is put in one short copy");

// The room a line is put in: the record, CR LF, and the blanks written past them a step at a
// time.
constexpr std::size_t LineRoom = URecordLayout::RecordWidth + 2 + UFastPath::BlankSlack;
static_assert(URecordLayout::RecordWidth + UFastPath::BlankSlack <= LineRoom,
              "the line's blanks, put a step at a time, stay within its room");

// The value of Field put over the blanks of its column at Line; false for a value longer than
// the column.
inline bool PutValue(char* Line, TField& Field, std::size_t Column) {
  const std::string_view Value = URecordLayout::TrimControls(Field.AsString());
  if (Value.size() > static_cast<std::size_t>(RecordLayout[Column].Width)) return false;
  UFastPath::CopyShort(Line + ColumnStart[Column], Value.data(), Value.size());
  return true;
}

// The current record in one step, straight into the output's buffer, when the buffer has
// room for it as it is and every value fits its column (the usual case): the line's blanks,
// then each value over its column. False, with nothing written, for any other record and one
// whose values cannot be read: that one is written column by column, which fails where it
// must and writes out the buffer where it fills.
template <std::size_t... Column>
bool PutRecord(const std::array<TField*, sizeof...(Column)>& Fields, UTextFile::TTextFile& Output,
               std::index_sequence<Column...>) {
  char* const Line = Output.Room(LineRoom);
  if (Line == nullptr) return false;
  UFastPath::PutBlanks(Line, URecordLayout::RecordWidth);
  try {
    if (!(PutValue(Line, *Fields[Column], Column) && ...)) return false;
  } catch (...) {
    return false;
  }
  Line[URecordLayout::RecordWidth] = '\r';
  Line[URecordLayout::RecordWidth + 1] = '\n';
  Output.Commit(URecordLayout::RecordWidth + 2);
  return true;
}

std::string RecordCause(std::int32_t Record, std::string_view Field, const char* Reason) {
  std::string Cause = "registro " + std::to_string(Record + 1);
  if (!Field.empty()) Cause.append(", campo ").append(Field);
  return Cause.append(": ").append(Reason);
}

// A message of the run and what lies behind it, whose first letter is shown in capitals.
void Tell(TConversionHost& Host, const char* Message, const std::string& Cause) {
  Host.ShowMessage(Message);
  Host.ReportCause(UErrorReport::Sentence(Cause));
}

// Gives the host back what the run took: the output closed, the bar at 0, the cursor and OK.
// The state is given back even when the close fails; that failure is raised afterwards,
// unless another error is already on its way out, which then stays the one reported.
void CleanUp(TConversionHost& Host, UTextFile::TTextFile& Output, bool Unwinding) {
  std::exception_ptr CloseFailure;
  if (Output.IsOpen()) {
    try {
      Output.Close();
    } catch (...) {
      CloseFailure = std::current_exception();
    }
  }
  Host.ProgressBar().Position = 0;
  Host.ProgressChanged();
  Host.SetBusy(false);
  if (CloseFailure && !Unwinding) std::rethrow_exception(CloseFailure);
}

// The input opened for the load, or the reason it could not be (told once the output is
// ready, as the load's failure).
struct TInput {
  std::unique_ptr<UPacketFile::TPacketSource> Source;
  std::exception_ptr Failure;
};

TInput OpenInput(const std::filesystem::path& Path) {
  TInput Input;
  try {
    Input.Source = UPacketFile::OpenFile(Path, USystemText::PathText(Path));
  } catch (const std::exception&) {
    Input.Failure = std::current_exception();
  }
  return Input;
}

// Steps from the emptied output to the last record; the caller cleans up.
TRunOutcome Convert(TConversionHost& Host, UClientDataSet::TClientDataSet& DataSet,
                    UTextFile::TTextFile& Output, const std::filesystem::path& InputPath,
                    TInput& Input, std::int32_t& RecordsWritten) {
  Output.Truncate();
  Host.SetBusy(true);

  try {
    if (Input.Failure) std::rethrow_exception(Input.Failure);
    // The window keeps answering while a large packet is read.
    DataSet.LoadFromSource(std::move(Input.Source), InputPath, [&Host] { Host.ProcessMessages(); });
    DataSet.Open();
  } catch (const std::exception& Error) {
    Tell(Host, LoadFailureMessage, Error.what());
    return TRunOutcome::LoadFailed;
  }

  UAlgumasFuncoes::TProgressBar& Bar = Host.ProgressBar();
  Bar.Max = DataSet.RecordCount();
  Host.ProgressChanged();

  // The fields are looked up once; a missing one fails the first record at its column,
  // after the columns before it have been written, as a look-up per record would.
  std::array<TField*, RecordLayout.size()> Fields{};
  for (std::size_t Column = 0; Column < RecordLayout.size(); ++Column)
    Fields[Column] = DataSet.FindField(RecordLayout[Column].FieldName);

  const bool AllFound =
      std::all_of(Fields.begin(), Fields.end(), [](const TField* Field) { return Field; });

  // A move reads the next record from the file: one that cannot (the file changed since the
  // load) fails the run as a record that cannot be converted.
  const auto Move = [&](void (UClientDataSet::TClientDataSet::*Step)()) {
    try {
      (DataSet.*Step)();
      return true;
    } catch (const UClientDataSet::EDatabaseError& Error) {
      Tell(Host, RecordFailureMessage, RecordCause(RecordsWritten, {}, Error.what()));
      return false;
    }
  };

  std::string StatusText;  // one text, its room reused from record to record
  if (!Move(&UClientDataSet::TClientDataSet::First)) return TRunOutcome::RecordFailed;
  while (!DataSet.Eof()) {
    std::size_t Column = 0;
    try {
      if (!AllFound ||
          !PutRecord(Fields, Output, std::make_index_sequence<RecordLayout.size()>())) {
        for (; Column < RecordLayout.size(); ++Column) {
          TField& Field = Fields[Column] ? *Fields[Column]
                                         : DataSet.FieldByName(RecordLayout[Column].FieldName);
          Output.WritePadded(URecordLayout::TrimControls(Field.AsString()),
                             static_cast<std::size_t>(RecordLayout[Column].Width));
        }
        Output.WriteLn();
      }
    } catch (const std::exception& Error) {
      Tell(Host, RecordFailureMessage,
           RecordCause(
               RecordsWritten,
               Column < RecordLayout.size() ? RecordLayout[Column].FieldName : std::string_view(),
               Error.what()));
      return TRunOutcome::RecordFailed;
    }
    ++RecordsWritten;
    Bar.StepIt();
    Host.ProgressChanged();
    UAlgumasFuncoes::ProgressRemainingTime(&Bar, StatusText);
    Host.SetStatusText(StatusText);
    Host.ProcessMessages();
    if (!Move(&UClientDataSet::TClientDataSet::Next)) return TRunOutcome::RecordFailed;
  }
  return TRunOutcome::Converted;
}

}  // namespace

TRunResult RunConversion(TConversionHost& Host, UClientDataSet::TClientDataSet& DataSet,
                         UTextFile::TTextFile& Output) {
  // However the run ends, the input file is let go of (the dataset keeps what it loaded).
  struct TReleaseInput {
    UClientDataSet::TClientDataSet& DataSet;
    ~TReleaseInput() { DataSet.ReleaseFile(); }
  } ReleaseInput{DataSet};
  TRunResult Result;
  const std::filesystem::path OutputPath = Host.OutputPath();
  const std::filesystem::path InputPath = Host.InputPath();

  // Both files are opened before anything changes: the input for the load, the output held
  // (created if need be, but not yet emptied), so that a second run writing it fails first.
  // Nothing is deleted: a link is written through, a pipe or a device is written as it is.
  TInput Input = OpenInput(InputPath);
  try {
    Output.Hold(OutputPath);
  } catch (...) {
    CleanUp(Host, Output, true);
    throw;
  }

  // An output that is the input would empty the input before it is read. The two open files
  // are compared, not their paths: no spelling, link or drive letter can hide one from the
  // other, and a device (NUL, /dev/null) is no file that could be the input.
  const auto OutputIdentity = Output.Identity();
  if (Input.Source && OutputIdentity && Input.Source->Identity() == OutputIdentity) {
    Input.Source.reset();
    Output.Close();  // nothing was written: the file is as it was
    Tell(Host, SameFileMessage,
         "\"" + USystemText::PathText(OutputPath) + "\" e \"" + USystemText::PathText(InputPath) +
             "\" s\u00e3o o mesmo arquivo");
    Result.Outcome = TRunOutcome::SameFile;
    return Result;
  }

  try {
    Result.Outcome = Convert(Host, DataSet, Output, InputPath, Input, Result.RecordsWritten);
  } catch (...) {
    CleanUp(Host, Output, true);
    throw;
  }
  CleanUp(Host, Output, false);
  return Result;
}

}  // namespace UConversionRun
