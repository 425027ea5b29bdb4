#include "UConversionRun.h"

#include <algorithm>
#include <array>
#include <exception>
#include <system_error>
#include <utility>

#include "URecordLayout.h"
#include "USystemText.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace UConversionRun {

using UClientDataSet::TField;
using URecordLayout::RecordLayout;

namespace {

#ifdef _WIN32

// A file is known by the serial number of its volume and its index on that volume, whatever
// the spelling (another drive letter for the same folder, \\?\, a short name, a hard link).
struct TFileIdentity {
  DWORD Volume = 0;
  DWORD IndexHigh = 0;
  DWORD IndexLow = 0;
  bool operator==(const TFileIdentity&) const = default;
};

// 0 with Identity filled in, or the Win32 error that kept it unknown.
DWORD IdentityOf(const std::filesystem::path& Path, TFileIdentity& Identity) noexcept {
  const HANDLE Handle =
      ::CreateFileW(Path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (Handle == INVALID_HANDLE_VALUE) return ::GetLastError();
  BY_HANDLE_FILE_INFORMATION Information;
  const bool Known = ::GetFileInformationByHandle(Handle, &Information) != 0;
  const DWORD Error = Known ? 0 : ::GetLastError();
  ::CloseHandle(Handle);
  if (Known)
    Identity = {Information.dwVolumeSerialNumber, Information.nFileIndexHigh,
                Information.nFileIndexLow};
  return Error;
}

// \\.\ names a device or a pipe, never a file that could be the input; opening it to look
// would connect to the pipe, taking the place of the run's own open.
bool IsDevicePath(const std::filesystem::path& Path) noexcept {
  const std::wstring& Text = Path.native();
  return Text.size() >= 4 && (Text[0] == L'\\' || Text[0] == L'/') &&
         (Text[1] == L'\\' || Text[1] == L'/') && Text[2] == L'.' &&
         (Text[3] == L'\\' || Text[3] == L'/');
}

bool Exists(const std::filesystem::path& Path) noexcept {
  return ::GetFileAttributesW(Path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

#endif

enum class TSameness { Different, Same, Unknown };

// Unknown: the output exists but could not be told apart from the input; Reason then says why.
TSameness Sameness(const std::filesystem::path& Input, const std::filesystem::path& Output,
                   std::string& Reason) {
  if (Input.empty() || Output.empty()) return TSameness::Different;
#ifdef _WIN32
  if (IsDevicePath(Input) || IsDevicePath(Output)) return TSameness::Different;
  TFileIdentity InputIdentity, OutputIdentity;
  // An input that cannot be opened cannot be lost: its load fails and says why.
  if (IdentityOf(Input, InputIdentity) != 0) return TSameness::Different;
  if (const DWORD Error = IdentityOf(Output, OutputIdentity)) {
    if (!Exists(Output)) return TSameness::Different;
    Reason = USystemText::SystemReason(static_cast<int>(Error));
    return TSameness::Unknown;
  }
  return InputIdentity == OutputIdentity ? TSameness::Same : TSameness::Different;
#else
  (void)Reason;
  std::error_code Error;
  const bool Same = std::filesystem::equivalent(Input, Output, Error);
  return !Error && Same ? TSameness::Same : TSameness::Different;
#endif
}

}  // namespace

bool SameFile(const std::filesystem::path& A, const std::filesystem::path& B) noexcept {
  try {
    std::string Reason;
    return Sameness(A, B, Reason) == TSameness::Same;
  } catch (...) {
    return false;
  }
}

namespace {

// The value of Field fitted to its column at Q, Q then moved past the column; false (Q as it
// was) for a value longer than Width.
inline bool PutValue(char*& Q, TField& Field, std::int32_t Width) {
  const std::string_view Value = URecordLayout::TrimControls(Field.AsString());
  if (Value.size() > static_cast<std::size_t>(Width)) return false;
  URecordLayout::PutColumn(Q, Value, static_cast<std::size_t>(Width));
  Q += Width;
  return true;
}

constexpr bool LayoutFitsPutRecord() {
  std::int32_t Sum = 0;
  for (const URecordLayout::TColumn& Column : RecordLayout) {
    if (Column.Width < 0 || Column.Width > 64) return false;
    Sum += Column.Width;
  }
  return Sum == URecordLayout::RecordWidth;
}
static_assert(LayoutFitsPutRecord(), "PutRecord: columns of 64 bytes at most, RecordWidth in all");

// The current record in one step, straight into the output's buffer, when the buffer has
// room for it as it is and every value fits its column (the usual case); false, with nothing
// written, for any other record and one whose values cannot be read: that one is written
// column by column, which fails where it must and writes out the buffer where it fills.
template <std::size_t... Column>
bool PutRecord(const std::array<TField*, sizeof...(Column)>& Fields, UTextFile::TTextFile& Output,
               std::index_sequence<Column...>) {
  constexpr std::size_t Slack = 16;  // for the last column's blanks
  char* const Line = Output.Room(URecordLayout::RecordWidth + 2 + Slack);
  if (Line == nullptr) return false;
  char* Q = Line;
  try {
    if (!(PutValue(Q, *Fields[Column], RecordLayout[Column].Width) && ...)) return false;
  } catch (...) {
    return false;
  }
  Q[0] = '\r';
  Q[1] = '\n';
  Output.Commit(static_cast<std::size_t>(Q + 2 - Line));
  return true;
}

std::string RecordCause(std::int32_t Record, std::string_view Field, const char* Reason) {
  std::string Cause = "registro " + std::to_string(Record + 1);
  if (!Field.empty()) Cause.append(", campo ").append(Field);
  return Cause.append(": ").append(Reason);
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

// Steps from the emptied output to the last record; the caller cleans up.
TRunOutcome Convert(TConversionHost& Host, UClientDataSet::TClientDataSet& DataSet,
                    UTextFile::TTextFile& Output, const std::filesystem::path& OutputPath,
                    const std::filesystem::path& InputPath, std::int32_t& RecordsWritten) {
  // The output is opened (created if need be), held for the whole run and only then emptied,
  // so that a second run writing it fails before it changes anything. Nothing is deleted: a
  // link is written through, a pipe or a device is written as it is.
  Output.Rewrite(OutputPath);
  Host.SetBusy(true);

  try {
    // The window keeps answering while a large packet is read.
    DataSet.LoadFromFile(InputPath, [&Host] { Host.ProcessMessages(); });
    DataSet.Open();
  } catch (const std::exception& Error) {
    Host.ShowMessage(LoadFailureMessage);
    Host.ReportCause(Error.what());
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

  std::string StatusText;  // one text, its room reused from record to record
  for (DataSet.First(); !DataSet.Eof(); DataSet.Next()) {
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
      Host.ShowMessage(RecordFailureMessage);
      Host.ReportCause(RecordCause(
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

  // An output that is the input would empty the input before it is read. An existing output
  // that cannot be told apart from the input is refused too, rather than risk the input.
  std::string Reason;
  if (const TSameness Same = Sameness(InputPath, OutputPath, Reason);
      Same != TSameness::Different) {
    Host.ShowMessage(SameFileMessage);
    std::string Cause = "\"";
    Cause.append(USystemText::PathText(OutputPath))
        .append("\" e \"")
        .append(USystemText::PathText(InputPath));
    if (Same == TSameness::Same)
      Cause.append("\" s\u00e3o o mesmo arquivo");
    else
      Cause.append("\" podem ser o mesmo arquivo (n\u00e3o foi poss\u00edvel verificar: ")
          .append(Reason)
          .append(")");
    Host.ReportCause(Cause);
    Result.Outcome = TRunOutcome::SameFile;
    return Result;
  }

  try {
    Result.Outcome = Convert(Host, DataSet, Output, OutputPath, InputPath, Result.RecordsWritten);
  } catch (...) {
    CleanUp(Host, Output, true);
    throw;
  }
  CleanUp(Host, Output, false);
  return Result;
}

}  // namespace UConversionRun
