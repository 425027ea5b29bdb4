/*
 * Reads which file an open handle names, and the state that changes when the file is written, from
 * GetFileInformationByHandle on Windows or fstat elsewhere. On Windows, IdentityOf and StampOf
 * share InformationOf and IdentityFrom, so both give the same identity for one handle. Elsewhere
 * both functions build the identity from the device and the inode, with FileHigh left 0. A failed
 * system call gives an empty optional, not an exception.
 */
#include "UFileIdentity.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#endif

namespace UFileIdentity {

#ifdef _WIN32

namespace {

std::optional<BY_HANDLE_FILE_INFORMATION> InformationOf(HANDLE Handle) noexcept {
  BY_HANDLE_FILE_INFORMATION Information;
  if (!::GetFileInformationByHandle(Handle, &Information)) return std::nullopt;
  return Information;
}

// The 128-bit ID where the file system gives one (ReFS has no unique 64-bit index), else the
// 64-bit index of the older call.
TFileIdentity IdentityFrom(HANDLE Handle, const BY_HANDLE_FILE_INFORMATION& Information) noexcept {
  FILE_ID_INFO Id;
  if (::GetFileInformationByHandleEx(Handle, FileIdInfo, &Id, sizeof Id)) {
    std::uint64_t High = 0, Low = 0;
    // The 16 ID bytes are read least significant first: bytes 0 to 7 form Low and bytes 8 to 15
    // form High.
    for (int I = 0; I < 8; ++I) {
      Low |= std::uint64_t(Id.FileId.Identifier[I]) << (8 * I);
      High |= std::uint64_t(Id.FileId.Identifier[8 + I]) << (8 * I);
    }
    return {Id.VolumeSerialNumber, High, Low};
  }
  // Without the 128-bit ID, the two 32-bit halves of the index make FileLow, and FileHigh stays 0.
  return {Information.dwVolumeSerialNumber, 0,
          (std::uint64_t(Information.nFileIndexHigh) << 32) | Information.nFileIndexLow};
}

}  // namespace

std::optional<TFileIdentity> IdentityOf(TNativeHandle Handle) noexcept {
  // Pipes, consoles and character devices report a type other than FILE_TYPE_DISK, so they get no
  // identity.
  if (::GetFileType(Handle) != FILE_TYPE_DISK) return std::nullopt;
  const auto Information = InformationOf(Handle);
  if (!Information || (Information->dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
    return std::nullopt;
  return IdentityFrom(Handle, *Information);
}

std::optional<TFileStamp> StampOf(TNativeHandle Handle) noexcept {
  const auto Information = InformationOf(Handle);
  if (!Information) return std::nullopt;
  TFileStamp Stamp;
  Stamp.Size = (std::uint64_t(Information->nFileSizeHigh) << 32) | Information->nFileSizeLow;
  // Modified holds the FILETIME's count of 100-nanosecond units as one 64-bit number;
  // ModifiedFraction and the change fields stay 0 on Windows.
  Stamp.Modified =
      static_cast<std::int64_t>((std::uint64_t(Information->ftLastWriteTime.dwHighDateTime) << 32) |
                                Information->ftLastWriteTime.dwLowDateTime);
  Stamp.Identity = IdentityFrom(Handle, *Information);
  return Stamp;
}

#else

std::optional<TFileIdentity> IdentityOf(TNativeHandle Handle) noexcept {
  struct stat Status;
  // Only a regular file gets an identity, because a pipe, socket, device or directory fails
  // S_ISREG.
  if (::fstat(Handle, &Status) != 0 || !S_ISREG(Status.st_mode)) return std::nullopt;
  return TFileIdentity{static_cast<std::uint64_t>(Status.st_dev), 0,
                       static_cast<std::uint64_t>(Status.st_ino)};
}

std::optional<TFileStamp> StampOf(TNativeHandle Handle) noexcept {
  struct stat Status;
  if (::fstat(Handle, &Status) != 0) return std::nullopt;
  TFileStamp Stamp;
  Stamp.Size = static_cast<std::uint64_t>(Status.st_size);
  Stamp.Modified = Status.st_mtim.tv_sec;
  Stamp.ModifiedFraction = Status.st_mtim.tv_nsec;
  Stamp.Changed = Status.st_ctim.tv_sec;
  Stamp.ChangedFraction = Status.st_ctim.tv_nsec;
  Stamp.Identity = {static_cast<std::uint64_t>(Status.st_dev), 0,
                    static_cast<std::uint64_t>(Status.st_ino)};
  return Stamp;
}

#endif

}  // namespace UFileIdentity
