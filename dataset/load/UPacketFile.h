// Where a packet's bytes come from: a file, read a piece at a time at any offset and held
// open (and, on Windows, shut to writers) while the dataset reads it, or bytes in memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "UFileIdentity.h"

namespace UPacketFile {

class TPacketSource {
 public:
  virtual ~TPacketSource() = default;
  // The name used in messages.
  const std::string& Name() const noexcept { return SourceName; }
  std::uint64_t Size() const noexcept { return ByteCount; }
  // Up to Count bytes from Offset into Buffer; fewer only at the end of the bytes. Safe to
  // call from two threads at once. A failure throws the dataset's read failure.
  virtual std::size_t ReadAt(std::uint64_t Offset, char* Buffer, std::size_t Count) = 0;
  // The bytes themselves, when they are in memory (nullptr for a file).
  virtual const char* Data() const noexcept { return nullptr; }
  // True when the file has been written to since it was opened (a packet whose bytes moved
  // under the reader cannot be trusted).
  virtual bool Changed() const noexcept { return false; }
  // Which file this is (nothing for bytes in memory).
  virtual std::optional<UFileIdentity::TFileIdentity> Identity() const noexcept {
    return std::nullopt;
  }

 protected:
  std::string SourceName;
  std::uint64_t ByteCount = 0;
};

// Opens a packet file for reading. Anything but a regular file is refused before it is read
// (a FIFO would block the reader, a folder has no bytes), and so is a file the system says is
// empty but that has bytes (the virtual files of /proc). Other programs may go on reading and
// writing it (a spreadsheet that exported it may hold it open); Changed tells whether one
// did. Failures throw the dataset's read failure naming the file and the system's reason.
std::unique_ptr<TPacketSource> OpenFile(const std::filesystem::path& Path, std::string Name);

// Packet bytes already in memory.
std::unique_ptr<TPacketSource> FromBytes(std::string Bytes, std::string Name);

// The text of a path for messages (UTF-8).
std::string PathText(const std::filesystem::path& Path);

}  // namespace UPacketFile
