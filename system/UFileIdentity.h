// Which file an open handle is, whatever path opened it: two handles on the same file give
// the same identity through any spelling, link, junction, drive letter, SUBST or mapped drive.
#pragma once

#include <cstdint>
#include <optional>

namespace UFileIdentity {

// The device (Windows: the volume's serial number) and the file's number on it (Windows: the
// file's 128-bit ID, or its 64-bit index where the file system has no other).
struct TFileIdentity {
  std::uint64_t Device = 0;
  std::uint64_t FileHigh = 0;
  std::uint64_t FileLow = 0;
  bool operator==(const TFileIdentity&) const = default;
};

// A file's state that changes whenever it is written (Linux: size, modification and change
// times; Windows: size and last-write time, and the file's index, which a file renamed over it
// changes). The change time cannot be set back by hand, as the modification time can.
struct TFileStamp {
  std::uint64_t Size = 0;
  std::int64_t Modified = 0;
  std::int64_t ModifiedFraction = 0;
  std::int64_t Changed = 0;
  std::int64_t ChangedFraction = 0;
  TFileIdentity Identity;
  bool operator==(const TFileStamp&) const = default;
};

#ifdef _WIN32
using TNativeHandle = void*;  // a HANDLE
#else
using TNativeHandle = int;  // a file descriptor
#endif

// The identity of the regular file on a disk that Handle has open; nothing for anything else
// (a pipe, a device such as NUL or the console, a handle the system will not describe).
std::optional<TFileIdentity> IdentityOf(TNativeHandle Handle) noexcept;

// The stamp of the file Handle has open; nothing when the system will not tell it.
std::optional<TFileStamp> StampOf(TNativeHandle Handle) noexcept;

}  // namespace UFileIdentity
