// The system's texts as the program shows them: a path, and the reason the system gives for
// an error, both as UTF-8.
#pragma once

#include <filesystem>
#include <string>

namespace USystemText {

// The path as written, as UTF-8 text: Windows' UTF-16 names are converted, a Linux name's
// bytes stand as they are.
std::string PathText(const std::filesystem::path& Path);

// The system's own words for an error number (errno on Linux, a Win32 error code on Windows)
// in the user's language where the system has them (the user's locale for messages on Linux,
// the user's language on Windows), without a line end. The process's locale is left alone.
std::string SystemReason(int ErrorCode);

// The error number of the system call that has just failed: errno, or GetLastError().
int LastSystemError() noexcept;

}  // namespace USystemText
