/*
 * Gives the load its packet bytes through one interface, either from bytes held in memory or from
 * an open file on Windows or POSIX. Each source sets its name and byte count when it is built.
 * ReadAt copies up to Count bytes from an offset and returns fewer only where the data ends; read
 * errors are thrown as load failures naming the source. File sources keep their handle and a stamp
 * taken at opening, so Changed can tell whether the file was written since. Opening refuses an
 * empty path, a missing file, a folder and anything that is not a regular file, closing the handle
 * before it throws.
 */
#include "UPacketFile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "UDataSetErrors.h"
#include "USystemText.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace UPacketFile {

using UClientDataSet::ThrowRead;

std::string PathText(const std::filesystem::path& Path) { return USystemText::PathText(Path); }

namespace {

constexpr const char* NotFound = "arquivo n\u00e3o encontrado";
constexpr const char* Folder = "\u00e9 uma pasta, n\u00e3o um arquivo";

class TMemorySource final : public TPacketSource {
 public:
  // The parameter Bytes shadows the member, so the size is taken from this->Bytes, the member it
  // was moved into, and not from the emptied parameter.
  TMemorySource(std::string Bytes, std::string Name) : Bytes(std::move(Bytes)) {
    SourceName = std::move(Name);
    ByteCount = this->Bytes.size();
  }
  // An offset at or past the end gives 0, which callers take as the end of the data. For example,
  // with 10 bytes, offset 8 and count 5, it copies 2 bytes.
  std::size_t ReadAt(std::uint64_t Offset, char* Buffer, std::size_t Count) override {
    if (Offset >= Bytes.size()) return 0;
    const std::size_t Length = std::min<std::size_t>(Count, Bytes.size() - Offset);
    std::memcpy(Buffer, Bytes.data() + Offset, Length);
    return Length;
  }
  const char* Data() const noexcept override { return Bytes.data(); }

 private:
  std::string Bytes;
};

// What the file sources of both systems share: the open handle, and the stamp the file had
// when it was opened, which any write changes (the change time too: unlike the modification
// time, nobody can set it back by hand).
class TOpenFileSource : public TPacketSource {
 public:
  bool Changed() const noexcept override {
    // A source with no stamp always counts as changed. Otherwise any stamp that differs from the
    // one taken at opening means the file was written since.
    return !Stamp || UFileIdentity::StampOf(Handle) != Stamp;
  }
  std::optional<UFileIdentity::TFileIdentity> Identity() const noexcept override {
    return UFileIdentity::IdentityOf(Handle);
  }

 protected:
  // Begins with the system's invalid-handle value; the derived constructor opens the real handle.
  explicit TOpenFileSource(UFileIdentity::TNativeHandle Closed) : Handle(Closed) {}
  UFileIdentity::TNativeHandle Handle;
  std::optional<UFileIdentity::TFileStamp> Stamp;
};

#ifdef _WIN32

// Gives short reasons for the common errors. Any other error is reported with its number and the
// system's own text.
std::string WindowsReason(DWORD Error) {
  switch (Error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_NETPATH:
      return NotFound;
    case ERROR_ACCESS_DENIED:
      return "acesso negado";
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return "o arquivo est\u00e1 aberto em outro programa";
    case ERROR_FILENAME_EXCED_RANGE:
      return "nome de arquivo longo demais";
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return "mem\u00f3ria insuficiente";
    default:
      return "erro do sistema " + std::to_string(Error) + " (" +
             USystemText::SystemReason(static_cast<int>(Error)) + ")";
  }
}

class TFileSource final : public TOpenFileSource {
 public:
  TFileSource(const std::filesystem::path& Path, std::string Name)
      : TOpenFileSource(INVALID_HANDLE_VALUE) {
    SourceName = std::move(Name);
    // Reading the attributes by path first lets a folder be refused with its own reason before any
    // open is tried.
    const DWORD Attributes = ::GetFileAttributesW(Path.c_str());
    if (Attributes == INVALID_FILE_ATTRIBUTES)
      ThrowRead(SourceName, WindowsReason(::GetLastError()));
    if (Attributes & FILE_ATTRIBUTE_DIRECTORY) ThrowRead(SourceName, Folder);
    // Sharing both read and write lets a file that another program still holds open for writing be
    // read.
    Handle =
        ::CreateFileW(Path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (Handle == INVALID_HANDLE_VALUE) ThrowRead(SourceName, WindowsReason(::GetLastError()));
    // The handle is closed by hand before each throw, because a destructor does not run when its
    // constructor throws.
    if (::GetFileType(Handle) != FILE_TYPE_DISK) {
      ::CloseHandle(Handle);
      ThrowRead(SourceName, "n\u00e3o \u00e9 um arquivo comum");
    }
    LARGE_INTEGER Length;
    if (!::GetFileSizeEx(Handle, &Length)) {
      const DWORD Error = ::GetLastError();
      ::CloseHandle(Handle);
      ThrowRead(SourceName, WindowsReason(Error));
    }
    ByteCount = static_cast<std::uint64_t>(Length.QuadPart);
    Stamp = UFileIdentity::StampOf(Handle);
  }
  ~TFileSource() override { ::CloseHandle(Handle); }

  // Each call reads at most 1 GiB, since ReadFile takes a DWORD count. The 64-bit position of each
  // call is split into the low and high halves of OVERLAPPED, so every read states where it
  // starts. End of file, or a read of zero bytes, ends the loop with what has been read so far.
  std::size_t ReadAt(std::uint64_t Offset, char* Buffer, std::size_t Count) override {
    std::size_t Got = 0;
    while (Got < Count) {
      OVERLAPPED At{};
      const std::uint64_t Position = Offset + Got;
      At.Offset = static_cast<DWORD>(Position);
      At.OffsetHigh = static_cast<DWORD>(Position >> 32);
      const DWORD Chunk = static_cast<DWORD>(std::min<std::size_t>(Count - Got, 1u << 30));
      DWORD Read = 0;
      if (!::ReadFile(Handle, Buffer + Got, Chunk, &Read, &At)) {
        const DWORD Error = ::GetLastError();
        if (Error == ERROR_HANDLE_EOF) break;
        ThrowRead(SourceName, "erro de leitura: " + WindowsReason(Error));
      }
      if (Read == 0) break;
      Got += Read;
    }
    return Got;
  }
};

#else

// The POSIX errno values mapped to the same reasons the Windows side gives; any other value keeps
// its number and the system's text.
std::string SystemReason(int Error) {
  switch (Error) {
    case ENOENT:
    case ENOTDIR:
      return NotFound;
    case EACCES:
    case EPERM:
      return "acesso negado";
    case EISDIR:
      return Folder;
    case ENAMETOOLONG:
      return "nome de arquivo longo demais";
    case ELOOP:
      return "la\u00e7o de links simb\u00f3licos";
    case ENOMEM:
      return "mem\u00f3ria insuficiente";
    default:
      return "erro do sistema " + std::to_string(Error) + " (" + USystemText::SystemReason(Error) +
             ")";
  }
}

// Gives nullptr only for a regular file, and otherwise a reason that names the kind of file.
const char* KindOfSpecialFile(mode_t Mode) {
  if (S_ISDIR(Mode)) return Folder;
  if (S_ISFIFO(Mode)) return "n\u00e3o \u00e9 um arquivo comum (\u00e9 um FIFO)";
  if (S_ISSOCK(Mode)) return "n\u00e3o \u00e9 um arquivo comum (\u00e9 um socket)";
  if (S_ISCHR(Mode) || S_ISBLK(Mode))
    return "n\u00e3o \u00e9 um arquivo comum (\u00e9 um dispositivo)";
  return S_ISREG(Mode) ? nullptr : "n\u00e3o \u00e9 um arquivo comum";
}

// Anything but a regular file is refused before it is opened, and again on the open handle,
// which is opened non-blocking, so that a FIFO swapped in between cannot hang the reader.
class TFileSource final : public TOpenFileSource {
 public:
  TFileSource(const std::filesystem::path& Path, std::string Name) : TOpenFileSource(-1) {
    SourceName = std::move(Name);
    struct stat Info;
    if (::stat(Path.c_str(), &Info) != 0) ThrowRead(SourceName, SystemReason(errno));
    if (const char* Reason = KindOfSpecialFile(Info.st_mode)) ThrowRead(SourceName, Reason);
    // Opening is retried when a signal interrupts it.
    do {
      Handle = ::open(Path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    } while (Handle < 0 && errno == EINTR);
    if (Handle < 0) ThrowRead(SourceName, SystemReason(errno));
    struct stat Opened;
    if (::fstat(Handle, &Opened) != 0) {
      const int Error = errno;
      ::close(Handle);
      ThrowRead(SourceName, SystemReason(Error));
    }
    // The check is repeated on the handle, because the path may now name a different file from the
    // one stat saw.
    if (const char* Reason = KindOfSpecialFile(Opened.st_mode)) {
      ::close(Handle);
      ThrowRead(SourceName, Reason);
    }
    ByteCount = static_cast<std::uint64_t>(Opened.st_size);
    Stamp = UFileIdentity::StampOf(Handle);
    char Byte;
    // A size of zero with a byte still readable at offset 0 marks a file whose size the system
    // does not report. Such a file is refused rather than read as empty.
    if (ByteCount == 0 && ::pread(Handle, &Byte, 1, 0) == 1) {
      ::close(Handle);
      ThrowRead(SourceName,
                "o sistema diz que o arquivo est\u00e1 vazio, mas ele tem conte\u00fado (um "
                "arquivo virtual, como os de /proc); copie-o para um arquivo comum");
    }
#ifdef POSIX_FADV_SEQUENTIAL
    ::posix_fadvise(Handle, 0, 0, POSIX_FADV_SEQUENTIAL);
#endif
  }
  ~TFileSource() override { ::close(Handle); }

  // Reads at the given offset until Count bytes are in, retrying after EINTR. A return of zero is
  // the end of the file, so fewer bytes than asked come back only there.
  std::size_t ReadAt(std::uint64_t Offset, char* Buffer, std::size_t Count) override {
    std::size_t Got = 0;
    while (Got < Count) {
      const ssize_t N =
          ::pread(Handle, Buffer + Got, Count - Got, static_cast<off_t>(Offset + Got));
      if (N < 0) {
        if (errno == EINTR) continue;
        ThrowRead(SourceName, "erro de leitura: " + SystemReason(errno));
      }
      if (N == 0) break;
      Got += static_cast<std::size_t>(N);
    }
    return Got;
  }
};

#endif

}  // namespace

std::unique_ptr<TPacketSource> OpenFile(const std::filesystem::path& Path, std::string Name) {
  // An empty path is refused before any system call is made.
  if (Path.empty()) ThrowRead(Name, "nenhum arquivo indicado (caminho vazio)");
  return std::make_unique<TFileSource>(Path, std::move(Name));
}

std::unique_ptr<TPacketSource> FromBytes(std::string Bytes, std::string Name) {
  return std::make_unique<TMemorySource>(std::move(Bytes), std::move(Name));
}

}  // namespace UPacketFile
