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
