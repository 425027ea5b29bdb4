// The toolkit layer's services, the same whichever toolkit shows the controls: the boxes and
// dialogs (through a service tests replace), the busy cursor, the event pump, the title and
// the handling of an exception that reaches the event loop.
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

std::vector<std::string> ParamStrs() { return Native::ParamStrs(); }

std::string ExpandFileName(const std::string& FileName) {
  return FileName.empty() ? FileName : Native::ExpandFileName(FileName);
}

}  // namespace UToolkit
