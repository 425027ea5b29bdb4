// The text writer with its system calls failing as a full disk or a failing close makes
// them fail, and matchers for the errors the writer throws.
#pragma once

#include <gmock/gmock.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <limits>
#include <optional>
#include <ostream>
#include <string>

#include "UTextFile.h"

namespace UTextFile {

// Readable failure output: the error number and the message.
inline void PrintTo(const EInOutError& Error, std::ostream* Out) {
  *Out << "EInOutError " << Error.ErrorCode << " \"" << Error.what() << "\"";
}

}  // namespace UTextFile

namespace UTestSupport {

// The writer's own buffering stays intact; what it hands to the system reaches the file
// (and Written) up to Quota bytes, as the system would leave a full disk, and then the
// write fails with ENOSPC. A close reports CloseError, when set, after closing the file.
class TFailingTextFile : public UTextFile::TTextFile {
 public:
  static constexpr std::size_t NoQuota = std::numeric_limits<std::size_t>::max();

  explicit TFailingTextFile(std::size_t BufferSize = 64 * 1024, std::size_t Quota = NoQuota)
      : TTextFile(BufferSize), Quota(Quota) {}

  std::string Written;  // every byte that reached the file
  int Writes = 0;       // calls of the system's write
  std::size_t Quota;
  int CloseError = 0;

 protected:
  int SysWrite(std::FILE* File, const char* Data, std::size_t Size) override {
    ++Writes;
    const std::size_t Accepted = std::min(Size, Quota - std::min(Quota, Written.size()));
    Written.append(Data, Accepted);
    if (Accepted > 0)
      if (const int Error = TTextFile::SysWrite(File, Data, Accepted)) return Error;
    return Accepted < Size ? ENOSPC : 0;
  }
  int SysClose(std::FILE* File) override {
    const int Error = TTextFile::SysClose(File);
    return CloseError != 0 ? CloseError : Error;
  }
};

// Matches what ThrownBy<UTextFile::EInOutError> returns: an error with that number.
inline auto InOutError(int Code) {
  return ::testing::Optional(
      ::testing::Field("ErrorCode", &UTextFile::EInOutError::ErrorCode, Code));
}

// The same, with that message.
inline auto InOutError(int Code, const std::string& Message) {
  return ::testing::Optional(::testing::AllOf(
      ::testing::Field("ErrorCode", &UTextFile::EInOutError::ErrorCode, Code),
      ::testing::Property("what", &UTextFile::EInOutError::what, ::testing::StrEq(Message))));
}

}  // namespace UTestSupport
