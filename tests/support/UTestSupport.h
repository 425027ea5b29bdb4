// The test kit's everyday part: the real packets beside the project, files as bytes, a
// scratch folder, the exception a call throws, and gmock's matchers for every suite.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace UTestSupport {

std::filesystem::path SharedDir();
std::filesystem::path RealPacketsDir();

std::string ReadBytes(const std::filesystem::path& Path);
void WriteBytes(const std::filesystem::path& Path, std::string_view Bytes);

// The UTF-8 bytes of a character, written here rather than taken from the reader.
inline void AppendUtf8(char32_t Code, std::string& Out) {
  if (Code < 0x80) {
    Out += static_cast<char>(Code);
    return;
  }
  constexpr unsigned char Lead[] = {0, 0xC0, 0xE0, 0xF0};
  const int Tail = Code < 0x800 ? 1 : Code < 0x10000 ? 2 : 3;
  Out += static_cast<char>(Lead[Tail] | (Code >> (6 * Tail)));
  for (int Shift = 6 * (Tail - 1); Shift >= 0; Shift -= 6)
    Out += static_cast<char>(0x80 | ((Code >> Shift) & 0x3F));
}

// Bytes as text for a failure's message: printable ASCII as it is, the rest as \xNN.
inline std::string Hex(std::string_view Bytes) {
  std::string Out;
  for (const char C : Bytes) {
    const auto Byte = static_cast<unsigned char>(C);
    if (Byte >= 0x20 && Byte < 0x7F && Byte != '\\') {
      Out += C;
    } else {
      constexpr char Digits[] = "0123456789ABCDEF";
      Out += "\\x";
      Out += Digits[Byte >> 4];
      Out += Digits[Byte & 15];
    }
  }
  return Out;
}

// The text up to its first line feed.
inline std::string FirstLine(const std::string& Text) { return Text.substr(0, Text.find('\n')); }

enum class TScratchPlace {
  TempFolder,  // the system's temporary folder, on a real file system
  Memory,      // /dev/shm where there is one (else the temporary folder): for suites that
               // write thousands of files, whose pace a disk would otherwise set
};

// A fresh folder for one test, removed with everything in it when the object goes.
class TScratchDir {
 public:
  explicit TScratchDir(TScratchPlace Place = TScratchPlace::TempFolder);
  ~TScratchDir();
  TScratchDir(const TScratchDir&) = delete;
  TScratchDir& operator=(const TScratchDir&) = delete;

  std::filesystem::path operator/(const std::filesystem::path& Name) const { return Path / Name; }
  std::filesystem::path Path;
};

// Runs Callable and returns what it threw as an E, or nothing when it returned. Any other
// exception goes on, and gtest reports it as the test's failure.
template <class E, class F>
std::optional<E> ThrownBy(F&& Callable) {
  try {
    std::forward<F>(Callable)();
  } catch (const E& Error) {
    return Error;
  }
  return std::nullopt;
}

// Names each case of a parameterised test after its Name, so that a failure says which.
struct TCaseName {
  template <class T>
  std::string operator()(const ::testing::TestParamInfo<T>& Info) const {
    return Info.param.Name;
  }
};

}  // namespace UTestSupport

// Skips the test when the shared real packets are not beside the project.
#define TRADULO_REQUIRE_REAL_PACKETS()                                                  \
  do {                                                                                  \
    if (!std::filesystem::is_directory(UTestSupport::RealPacketsDir()))                 \
      GTEST_SKIP() << "no real packets at " << UTestSupport::RealPacketsDir().string(); \
  } while (false)
