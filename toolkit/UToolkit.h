// The application side of the toolkit layer: the application object with its title, error
// report and event pump, the message boxes and file dialogs (behind a seam that tests
// replace) and the busy cursor. Texts are UTF-8. The same header serves every toolkit the
// program is built on; which one is chosen when the program is built.
#pragma once

#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace UToolkit {

class TForm;

// The silent exception: a handler that throws it ends without any message.
class EAbort : public std::exception {
 public:
  const char* what() const noexcept override { return "Operation aborted"; }
};

// The file name of the executable without its folder, cut before its first ".", every
// character after the first in lower case: "/opt/Ferramenta.Beta.exe" gives "Ferramenta".
std::string ApplicationTitleFrom(std::string_view ExecutablePath);
// The title of the running program, the caption of every message box.
std::string ApplicationTitle();

// The error report: EAbort is dropped, anything else is shown in a box with the stop icon.
void HandleException(const std::exception_ptr& Error);

// The message boxes and file dialogs go through this service. The default one shows the
// system's; tests install one that answers in advance.
enum class TMessageKind { Plain, Error };
enum class TFileDialogKind { Open, Save };

struct TFileDialogRequest {
  TFileDialogKind Kind = TFileDialogKind::Open;
  std::string FileName;  // shown as the initial name; a full path after a confirmed choice
  std::string Filter;    // empty: no filter
  TForm* Parent = nullptr;
};

class TDialogService {
 public:
  virtual ~TDialogService() = default;
  // Returns once the box has been dismissed.
  virtual void MessageBox(TMessageKind Kind, const std::string& Caption,
                          const std::string& Text) = 0;
  // The confirmed full path, or nothing when cancelled or not shown.
  virtual std::optional<std::string> FileDialog(const TFileDialogRequest& Request) = 0;
};

TDialogService& DialogService();
// nullptr puts the system's boxes and dialogs back.
void SetDialogService(TDialogService* Service);
// The system's boxes and dialogs, whatever service is installed.
TDialogService& SystemDialogs();

// The end of the program has been asked for: a form noted a close request that it takes
// once its running handler has returned. Cleared when that form is destroyed.
void NoteTerminating(const TForm* Form);
void ForgetTerminating(const TForm* Form);
bool Terminated() noexcept;

// The plain message box: the text, one OK button, no icon, the application title as caption.
// Once the end has been asked for, a box closes at once without waiting; so does the error
// report. While a box or a file dialog is open the busy cursor is lifted.
void ShowMessage(const std::string& Text);
std::optional<std::string> ExecuteFileDialog(const TFileDialogRequest& Request);

// The event pump. PumpDue is the cheap check a loop makes after every step: true when a few
// milliseconds have passed since the last pump, so that input is still handled in time.
// ProcessMessages handles every pending event, then returns without waiting.
bool PumpDue() noexcept;
void ProcessMessages();

// The application-wide busy cursor; setting the same state twice changes nothing.
void SetBusyCursor(bool Busy);
bool BusyCursor() noexcept;

// A path typed or chosen in the window (UTF-8), in the file system's encoding.
std::filesystem::path FilePath(const std::string& Text);

// The arguments the program was started with, its own name left out (UTF-8): on Windows as
// the wide command line gives them, elsewhere without the options the toolkit took.
std::vector<std::string> ParamStrs();
// The full path of a file name relative to the current folder (UTF-8 in and out).
std::string ExpandFileName(const std::string& FileName);

// The application object. Exceptions that leave an event handler are caught where the event
// was dispatched and handed to the error report; the event loop then goes on.
class TApplication {
 public:
  TApplication(int& Argc, char** Argv);
  ~TApplication();
  TApplication(const TApplication&) = delete;
  TApplication& operator=(const TApplication&) = delete;
  // Shows the main form, makes it the active window and runs the event loop until the main
  // form has been closed. Returns the exit code.
  int Run(TForm& MainForm);
};

}  // namespace UToolkit
