#include "UErrorReport.h"

#include <cstdio>

namespace UErrorReport {

std::string ErrorReportText(std::string Message) {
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
    std::snprintf(Escaped, sizeof Escaped, "\\x%02X", Code);
    Result.append(Escaped);
  }
  return Result;
}

}  // namespace UErrorReport
