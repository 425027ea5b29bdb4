// How a failure's text is shown, shared by the window's toolkits and the command line: the
// error report's text for a failure that no handler answered, and the first letter of every
// error text the program shows in capitals.
#pragma once

#include <string>
#include <string_view>

namespace UErrorReport {

// The text with its first letter in capitals (UTF-8: an ASCII letter, or a Latin-1 one such
// as "é"); anything else stays as it is. The failures' texts are made to be joined ("registro
// 5, campo X: não foi possível …"), so they begin in lower case until they are shown.
std::string Sentence(std::string Text);

// The message as the report shows it: a Sentence, with "." appended when the last
// character's code lies above that of "." (a letter, a digit, a non-ASCII character); an
// empty message stays empty. UTF-8 text: the last byte of a multi-byte character is above
// "." as its code is.
std::string ErrorReportText(std::string Message);

// A cause as a person is shown it, on a terminal or in a window: it may quote bytes of the
// packet, so control characters (codes 0 to 31 and 127) are shown as \xNN, that a NUL cannot
// cut it short nor an ESC reach the terminal.
std::string PrintableText(std::string_view Text);

}  // namespace UErrorReport
