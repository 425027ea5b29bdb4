/*
 * Reads and writes whole files as bytes, and makes scratch folders under random names that are
 * removed with their contents.
 */
#include "UTestSupport.h"

#include <fstream>
#include <iterator>
#include <random>
#include <system_error>

namespace UTestSupport {

std::filesystem::path SharedDir() { return TRADULO_SHARED_DIR; }
std::filesystem::path RealPacketsDir() { return SharedDir() / "datapackets" / "real"; }

// A file that cannot be opened reads as an empty string.
std::string ReadBytes(const std::filesystem::path& Path) {
  std::ifstream In(Path, std::ios::binary);
  return {std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>()};
}

void WriteBytes(const std::filesystem::path& Path, std::string_view Bytes) {
  std::ofstream Out(Path, std::ios::binary | std::ios::trunc);
  Out.write(Bytes.data(), static_cast<std::streamsize>(Bytes.size()));
  // Closed before the check, so a failure while flushing the buffered bytes is reported too.
  Out.close();
  if (!Out) ADD_FAILURE() << "could not write " << Path.string();
}

TScratchDir::TScratchDir(TScratchPlace Place) {
  const std::filesystem::path Base =
      Place == TScratchPlace::Memory && std::filesystem::is_directory("/dev/shm")
          ? std::filesystem::path("/dev/shm")
          : std::filesystem::temp_directory_path();
  std::random_device Random;
  // A name nobody else holds: create_directory reports whether the folder is new.
  do {
    Path = Base / ("tradulo-test-" + std::to_string(Random()) + std::to_string(Random()));
  } while (!std::filesystem::create_directory(Path));
}

TScratchDir::~TScratchDir() {
  // Errors are swallowed so that the destructor never throws.
  std::error_code Ignored;
  std::filesystem::remove_all(Path, Ignored);
}

}  // namespace UTestSupport
