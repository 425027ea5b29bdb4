// The system's error numbers the tests expect: errno values on Linux, Win32 error codes on
// Windows (where the writer reports those).
#pragma once

#include <cerrno>
#include <string>

namespace UTestSupport {

#ifdef _WIN32
inline constexpr int FileNotFoundError = 2;     // ERROR_FILE_NOT_FOUND
inline constexpr int PathNotFoundError = 3;     // ERROR_PATH_NOT_FOUND
inline constexpr int AccessDeniedError = 5;     // ERROR_ACCESS_DENIED
inline constexpr int DirectoryAsFileError = 5;  // a folder opened as a file: access denied
inline constexpr int DiskFullError = 112;       // ERROR_DISK_FULL
inline constexpr int DeviceError = 1117;        // ERROR_IO_DEVICE
#else
inline constexpr int FileNotFoundError = ENOENT;
inline constexpr int PathNotFoundError = ENOENT;
inline constexpr int AccessDeniedError = EACCES;
inline constexpr int DirectoryAsFileError = EISDIR;
inline constexpr int DiskFullError = ENOSPC;
inline constexpr int DeviceError = EIO;
#endif

// A message as tradulo-cli reports it: a capital first letter (the texts here begin with an
// ASCII one), and a point when it ends in a character above "." (a Windows reason ends in its
// own point).
inline std::string ReportText(std::string Message) {
  if (!Message.empty() && Message[0] >= 'a' && Message[0] <= 'z') Message[0] -= 'a' - 'A';
  if (!Message.empty() && static_cast<unsigned char>(Message.back()) > '.') Message += '.';
  return Message;
}

}  // namespace UTestSupport
