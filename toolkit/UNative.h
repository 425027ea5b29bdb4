// What each toolkit implements under the controls: create and show the native controls, tell
// them their state, measure text, and run the system's boxes, dialogs and event loop. Only
// the toolkit layer includes this.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "UControls.h"

namespace UToolkit::Native {

TNative* Create(TControl& Control);
void Destroy(TNative* Native) noexcept;

void SetParent(TControl& Control, TWinControl& Parent);
void SetBounds(TControl& Control, const TRect& Bounds);
void SetEnabled(TControl& Control, bool Enabled);
void SetCaption(TControl& Control, const std::string& Caption);
std::string Caption(const TControl& Control);
void SetFocus(TControl& Control);
bool Focused(const TControl& Control);
// Gives the keyboard focus to the form itself, so that no control has it.
void FocusForm(TForm& Form);

// A label's size for a caption in its form's font.
TRect TextExtent(const TControl& Control, const std::string& Caption);
void SetGlyph(TControl& Control, const TPicture& Glyph, int Cells);
void SetReadOnly(TEdit& Edit, bool ReadOnly);
// The control's accessible name and description have changed.
void SetAccessibleText(TControl& Control);
// A screen reader takes the label's text as the control's name.
void SetFocusControl(TLabel& Label, TControl& Control);
// The button shows the frame of the button that Enter presses.
void ShowDefaultFrame(TBitBtn& Button, bool Shown);
// The width in pixels over which the bar's fill is drawn.
int ProgressFillWidth(const TProgressBar& Bar);
void ShowProgress(TProgressBar& Bar, std::int32_t Min, std::int32_t Max, std::int32_t Position);

void SetClientSize(TForm& Form, int Width, int Height);
void SetFont(TForm& Form);
void SetIcon(TForm& Form, const TPicture& Icon);
void Show(TForm& Form);
bool Visible(const TForm& Form);
// Takes the close: the form is hidden and, when it is the main form, the event loop ends.
void Close(TForm& Form);

void ProcessMessages();
void ShowBusyCursor(bool Busy);
std::string LowerCase(const std::string& Text);
std::string ExecutablePath();
std::filesystem::path FilePath(const std::string& Text);
std::vector<std::string> ParamStrs();
std::string ExpandFileName(const std::string& FileName);

void MessageBox(TMessageKind Kind, const std::string& Caption, const std::string& Text);
std::optional<std::string> FileDialog(const TFileDialogRequest& Request);

}  // namespace UToolkit::Native
