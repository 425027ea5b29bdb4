#include "UTextFile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "USystemText.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace UTextFile {

namespace {

using USystemText::LastSystemError;

// What OpenFile hands back: the stream, or the error that stopped it.
struct TOpened {
  std::FILE* Stream = nullptr;
  int Error = 0;
};

#ifdef _WIN32

TOpened Failed(HANDLE Handle, int Error) {
  if (Handle != INVALID_HANDLE_VALUE) ::CloseHandle(Handle);
  return {nullptr, Error};
}

// The sharing mode is the hold on the file: others may read it while it is open, nobody can
// write, delete or rename it, and a second writer (another run) is refused at its open.
TOpened OpenFile(const std::filesystem::path& Path, bool Create) {
  // What exists is opened as it is (a pipe or a device takes nothing else); only then is a
  // missing file created.
  HANDLE Handle = ::CreateFileW(Path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (Handle == INVALID_HANDLE_VALUE && Create && ::GetLastError() == ERROR_FILE_NOT_FOUND)
    Handle = ::CreateFileW(Path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  if (Handle == INVALID_HANDLE_VALUE) {
    const int Error = LastSystemError();
    return {nullptr, Error == ERROR_LOCK_VIOLATION ? FileInUse : Error};
  }
  if (::GetFileType(Handle) == FILE_TYPE_DISK) {
    // The attribute decides, whoever runs the program (Wine run by root would write it).
    BY_HANDLE_FILE_INFORMATION Information;
    if (::GetFileInformationByHandle(Handle, &Information) &&
        (Information.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0)
      return Failed(Handle, ERROR_ACCESS_DENIED);
  }
  const int Descriptor =
      ::_open_osfhandle(reinterpret_cast<intptr_t>(Handle), _O_WRONLY | _O_BINARY);
  if (Descriptor < 0) return Failed(Handle, ERROR_TOO_MANY_OPEN_FILES);
  std::FILE* Stream = ::_fdopen(Descriptor, "wb");
  if (Stream == nullptr) {
    ::_close(Descriptor);  // closes the handle too
    return {nullptr, ERROR_TOO_MANY_OPEN_FILES};
  }
  return {Stream, 0};
}

HANDLE NativeHandle(std::FILE* Stream) {
  return reinterpret_cast<HANDLE>(::_get_osfhandle(::_fileno(Stream)));
}

// Empties a file on a disk, or moves to its end; anything else is written as it is.
int Position(std::FILE* Stream, bool Empty) {
  const HANDLE Handle = NativeHandle(Stream);
  if (::GetFileType(Handle) != FILE_TYPE_DISK) return 0;
  LARGE_INTEGER Zero{};
  if (!::SetFilePointerEx(Handle, Zero, nullptr, Empty ? FILE_BEGIN : FILE_END) ||
      (Empty && !::SetEndOfFile(Handle)))
    return LastSystemError();
  return 0;
}

#else

TOpened Failed(int Descriptor, int Error) {
  ::close(Descriptor);
  return {nullptr, Error};
}

// A regular file is locked before anything of it changes, on the open descriptor, and stays
// locked until it is closed. The lock is advisory: it keeps out a second run (and any program
// that asks for it), not a program that does not ask.
//
// The file is opened for writing only and without waiting: a pipe nobody reads fails at once
// (ENXIO) instead of the run blocking on its first full buffer.
TOpened OpenFile(const std::filesystem::path& Path, bool Create) {
  constexpr int Flags = O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  bool Created = false;
  int Descriptor;
  do {
    Descriptor = ::open(Path.c_str(), Flags);
    if (Descriptor < 0 && errno == ENOENT && Create) {
      // A dangling link is followed: its target is created, as a shell redirection does.
      Descriptor = ::open(Path.c_str(), Flags | O_CREAT, 0666);
      Created = Descriptor >= 0;
    }
  } while (Descriptor < 0 && errno == EINTR);
  if (Descriptor < 0) return {nullptr, LastSystemError()};
  ::fcntl(Descriptor, F_SETFL, ::fcntl(Descriptor, F_GETFL) & ~O_NONBLOCK);
  struct stat Status;
  if (::fstat(Descriptor, &Status) != 0) return Failed(Descriptor, LastSystemError());
  if (S_ISREG(Status.st_mode)) {
    // Marked read-only: refused, as Windows refuses it, whoever runs the program.
    if (!Created && (Status.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
      return Failed(Descriptor, EACCES);
    if (::flock(Descriptor, LOCK_EX | LOCK_NB) != 0) {
      const int Error = LastSystemError();
      // A file system without locks (ENOLCK, EOPNOTSUPP) is written unlocked.
      if (Error == EWOULDBLOCK) return Failed(Descriptor, FileInUse);
    }
  }
  std::FILE* Stream = ::fdopen(Descriptor, "wb");
  if (Stream == nullptr) return Failed(Descriptor, LastSystemError());
  return {Stream, 0};
}

int NativeHandle(std::FILE* Stream) { return ::fileno(Stream); }

// Empties a regular file, or moves to its end; anything else is written as it is.
//
// An empty file (one just made, most often) is not truncated: ext4 takes a truncation to
// nothing for a file being replaced and writes all of it out at its close, holding the run's
// end up for as long as the disk takes; a file that has contents still is. Its size is the
// one it has now that it is locked: another run may have written it since it was opened.
int Position(std::FILE* Stream, bool Empty) {
  const int Descriptor = NativeHandle(Stream);
  struct stat Status;
  if (::fstat(Descriptor, &Status) != 0) return LastSystemError();
  if (!S_ISREG(Status.st_mode)) return 0;
  if (Empty ? Status.st_size != 0 && ::ftruncate(Descriptor, 0) != 0
            : ::lseek(Descriptor, 0, SEEK_END) < 0)
    return LastSystemError();
  return 0;
}

#endif

}  // namespace

TTextFile::TTextFile(std::size_t BufferSize) : Buffer(std::max<std::size_t>(BufferSize, 1)) {}

TTextFile::~TTextFile() {
  if (File == nullptr) return;
  try {
    Close();
  } catch (...) {
  }
}

void TTextFile::Rewrite(const std::filesystem::path& Path) {
  Hold(Path);
  Truncate();
}

void TTextFile::Append(const std::filesystem::path& Path) {
  Open(Path, false);
  if (const int Error = Position(File, false)) FailAndClose(Error, TOperation::Open);
}

void TTextFile::Hold(const std::filesystem::path& Path) { Open(Path, true); }

void TTextFile::Truncate() {
  if (File == nullptr) Fail(FileNotOpen, TOperation::Write);
  Used = 0;
  if (const int Error = Position(File, true)) FailAndClose(Error, TOperation::Empty);
}

std::optional<UFileIdentity::TFileIdentity> TTextFile::Identity() const noexcept {
  if (File == nullptr) return std::nullopt;
  return UFileIdentity::IdentityOf(NativeHandle(File));
}

void TTextFile::Open(const std::filesystem::path& Path, bool Create) {
  if (File != nullptr) Close();
  FilePath = Path;
  Used = 0;
  if (Path.empty()) Fail(NoPath, TOperation::Create);
  const TOpened Opened = OpenFile(Path, Create);
  if (Opened.Stream == nullptr) {
    // The failure says "criar" only for a file that was not there to be opened.
    std::error_code Ignored;
    Fail(Opened.Error,
         Create && !std::filesystem::exists(Path, Ignored) ? TOperation::Create : TOperation::Open);
  }
  // Our own buffer does the buffering; the stream hands every write straight to the system.
  std::setvbuf(Opened.Stream, nullptr, _IONBF, 0);
  File = Opened.Stream;
}

void TTextFile::FailAndClose(int ErrorCode, TOperation Operation) {
  std::fclose(File);
  File = nullptr;
  Fail(ErrorCode, Operation);
}

void TTextFile::WriteOut(std::string_view Text) {
  if (File == nullptr) Fail(FileNotOpen, TOperation::Write);
  while (!Text.empty()) {
    if (Used == 0 && Text.size() >= Buffer.size()) {
      // Nothing waiting and at least a buffer's worth: straight through.
      if (const int Error = SysWrite(File, Text.data(), Text.size()))
        Fail(Error, TOperation::Write);
      return;
    }
    const std::size_t Chunk = std::min(Buffer.size() - Used, Text.size());
    std::memcpy(Buffer.data() + Used, Text.data(), Chunk);
    Used += Chunk;
    Text.remove_prefix(Chunk);
    if (Used == Buffer.size()) FlushBuffer();
  }
}

void TTextFile::WriteBlanksOut(std::size_t Count) {
  if (File == nullptr) Fail(FileNotOpen, TOperation::Write);
  while (Count > 0) {
    const std::size_t Chunk = std::min(Buffer.size() - Used, Count);
    std::memset(Buffer.data() + Used, ' ', Chunk);
    Used += Chunk;
    Count -= Chunk;
    if (Used == Buffer.size()) FlushBuffer();
  }
}

void TTextFile::WriteLn() { Write("\r\n"); }

void TTextFile::FlushBuffer() {
  if (Used == 0) return;
  // What could not be written is dropped: the file keeps what reached it before.
  const std::size_t Size = Used;
  Used = 0;
  if (const int Error = SysWrite(File, Buffer.data(), Size)) Fail(Error, TOperation::Write);
}

void TTextFile::Close() {
  if (File == nullptr) Fail(FileNotOpen, TOperation::Close);
  int WriteError = 0;
  if (Used > 0) {
    WriteError = SysWrite(File, Buffer.data(), Used);
    Used = 0;
  }
  std::FILE* Closing = File;
  File = nullptr;
  const int CloseError = SysClose(Closing);
  if (WriteError != 0) Fail(WriteError, TOperation::Write);
  if (CloseError != 0) Fail(CloseError, TOperation::Close);
}

#ifdef _WIN32

// The library keeps the Win32 error of a failed write or close in _doserrno.
int TTextFile::SysWrite(std::FILE* File, const char* Data, std::size_t Size) {
  _doserrno = 0;
  if (std::fwrite(Data, 1, Size, File) == Size) return 0;
  const int Error = _doserrno != 0 ? static_cast<int>(_doserrno) : ERROR_WRITE_FAULT;
  std::clearerr(File);
  return Error;
}

int TTextFile::SysClose(std::FILE* File) {
  _doserrno = 0;
  if (std::fclose(File) == 0) return 0;
  return _doserrno != 0 ? static_cast<int>(_doserrno) : ERROR_WRITE_FAULT;
}

#else

int TTextFile::SysWrite(std::FILE* File, const char* Data, std::size_t Size) {
  errno = 0;
  if (std::fwrite(Data, 1, Size, File) == Size) return 0;
  const int Error = errno != 0 ? errno : EIO;
  std::clearerr(File);
  return Error;
}

int TTextFile::SysClose(std::FILE* File) {
  errno = 0;
  if (std::fclose(File) == 0) return 0;
  return errno != 0 ? errno : EIO;
}

#endif

void TTextFile::Fail(int ErrorCode, TOperation Operation) {
  if (ErrorCode == NoPath)
    throw EInOutError(ErrorCode,
                      "nenhum arquivo de sa\u00edda foi indicado (o caminho est\u00e1 vazio)");
  if (ErrorCode == FileNotOpen)
    throw EInOutError(ErrorCode, std::string("n\u00e3o foi poss\u00edvel ") +
                                     (Operation == TOperation::Close ? "fechar" : "gravar") +
                                     ": arquivo n\u00e3o aberto");
  const std::string File = "\"" + USystemText::PathText(FilePath) + "\"";
  std::string Message = "n\u00e3o foi poss\u00edvel ";
  switch (Operation) {
    case TOperation::Create:
      Message += "criar " + File;
      break;
    case TOperation::Open:
      Message += "abrir " + File + " para grava\u00e7\u00e3o";
      break;
    case TOperation::Empty:
      Message += "esvaziar " + File;
      break;
    case TOperation::Write:
      Message += "gravar " + File;
      break;
    case TOperation::Close:
      Message += "fechar " + File;
      break;
  }
  Message += ": ";
  Message += ErrorCode == FileInUse ? "o arquivo est\u00e1 em uso por outro programa"
                                    : USystemText::SystemReason(ErrorCode);
  throw EInOutError(ErrorCode, Message);
}

}  // namespace UTextFile
