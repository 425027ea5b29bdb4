// The error report's text for a failure that no handler answered, shared by the window's
// toolkits and the command line.
#pragma once

#include <string>
#include <string_view>

namespace UErrorReport {

// The message as the report shows it: "." is appended when the last character's code lies
// above that of "." (a letter, a digit, a non-ASCII character); an empty message stays empty.
// UTF-8 text: the last byte of a multi-byte character is above "." as its code is.
std::string ErrorReportText(std::string Message);

// A cause as a person is shown it, on a terminal or in a window: it may quote bytes of the
// packet, so control characters (codes 0 to 31 and 127) are shown as \xNN, that a NUL cannot
// cut it short nor an ESC reach the terminal.
std::string PrintableText(std::string_view Text);

}  // namespace UErrorReport
