/*
 * Shapes failure texts for showing: Sentence capitalizes the first letter, ErrorReportText builds
 * on Sentence and closes the text with a period, and PrintableText escapes control bytes.
 */
#include "UErrorReport.h"

#include <cstdio>

namespace UErrorReport {

std::string Sentence(std::string Text) {
  if (Text.empty()) return Text;
  const auto First = static_cast<unsigned char>(Text[0]);
  if (First >= 'a' && First <= 'z') {
    Text[0] = static_cast<char>(First - 'a' + 'A');
  } else if (First == 0xC3 && Text.size() > 1) {
    // U+00E0 to U+00FE but U+00F7 (the division sign): their capitals lie 0x20 below.
    const auto Second = static_cast<unsigned char>(Text[1]);
    if (Second >= 0xA0 && Second <= 0xBE && Second != 0xB7)
      Text[1] = static_cast<char>(Second - 0x20);
  }
  return Text;
}

std::string ErrorReportText(std::string Message) {
  Message = Sentence(std::move(Message));
  // A message ending in ".", "!", ")" or a space keeps its end, while "Falhou" becomes "Falhou.".
  if (!Message.empty() && static_cast<unsigned char>(Message.back()) > '.') Message += '.';
  return Message;
}

std::string PrintableText(std::string_view Text) {
  std::string Result;
  Result.reserve(Text.size());
  for (const char C : Text) {
    const auto Code = static_cast<unsigned char>(C);
    if (Code >= 32 && Code != 127) {
      Result.push_back(C);
      continue;
    }
    char Escaped[5];
    // Five bytes hold the four characters of \xNN plus the terminator, so 0x1B becomes \x1B.
    std::snprintf(Escaped, sizeof Escaped, "\\x%02X", Code);
    Result.append(Escaped);
  }
  return Result;
}

}  // namespace UErrorReport
