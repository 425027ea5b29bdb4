// The error report's text for a failure that no handler answered, shared by the window's
// toolkits and the command line.
#pragma once

#include <string>

namespace UErrorReport {

// The message as the report shows it: "." is appended when the last character's code lies
// above that of "." (a letter, a digit, a non-ASCII character); an empty message stays empty.
// UTF-8 text: the last byte of a multi-byte character is above "." as its code is.
std::string ErrorReportText(std::string Message);

}  // namespace UErrorReport
