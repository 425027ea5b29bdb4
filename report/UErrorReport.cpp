#include "UErrorReport.h"

namespace UErrorReport {

std::string ErrorReportText(std::string Message) {
  if (!Message.empty() && static_cast<unsigned char>(Message.back()) > '.') Message += '.';
  return Message;
}

}  // namespace UErrorReport
