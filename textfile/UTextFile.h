// The checked text-file writer: every operation either succeeds or throws EInOutError with
// the system's reason; nothing fails silently, a failure of the final write-out included.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "UFastPath.h"
#include "UFileIdentity.h"

namespace UTextFile {

class EInOutError : public std::runtime_error {
 public:
  // ErrorCode is the system's error number (errno on Linux, a Win32 error code on Windows),
  // FileInUse, FileNotOpen or NoPath.
  EInOutError(int ErrorCode, const std::string& Message)
      : std::runtime_error(Message), ErrorCode(ErrorCode) {}
  int ErrorCode;
};

inline constexpr int FileNotOpen = 103;
inline constexpr int NoPath = -2;  // an empty path: no file was named
// Another program holds the file: a run writing it, or one that has it open for writing.
#ifdef _WIN32
inline constexpr int FileInUse = 32;  // ERROR_SHARING_VIOLATION
#else
inline constexpr int FileInUse = EWOULDBLOCK;
#endif

class TTextFile {
 public:
  explicit TTextFile(std::size_t BufferSize = 64 * 1024);
  virtual ~TTextFile();  // closes an open file; a failure there is dropped
  TTextFile(const TTextFile&) = delete;
  TTextFile& operator=(const TTextFile&) = delete;

  // Opens the file for writing, creating it when there is none, and leaves it as it is until
  // Truncate. Nothing is deleted or replaced: a link is written through, as a shell
  // redirection does, and a pipe or a device is written as it is (a pipe nobody reads fails at
  // once). A regular file is held for as long as it is open: other programs may read it, but
  // another writer that asks (a second run) fails with FileInUse before anything of the file
  // has changed; on Windows nobody else can write, delete or rename it meanwhile. A file
  // marked read-only is refused (on Linux: one without any write permission bit, even for
  // root). The failure says "criar" only when the file did not exist.
  void Hold(const std::filesystem::path& Path);
  // Empties the file Hold opened (a file on a disk; a pipe or a device is written as it is).
  void Truncate();
  // Hold, then Truncate.
  void Rewrite(const std::filesystem::path& Path);
  // Opens an existing file for writing at its end, held the same way; an open file is closed
  // first.
  void Append(const std::filesystem::path& Path);
  // Which file is open, when it is a regular file on a disk (not a pipe or a device).
  std::optional<UFileIdentity::TFileIdentity> Identity() const noexcept;
  // A write that fits in the buffer is copied there at once (the usual case: a conversion
  // writes two dozen short pieces per record); any other goes through WriteOut.
  void Write(std::string_view Text) {
    if (File != nullptr && Text.size() < Buffer.size() - Used) {
      // An empty value may come without any bytes behind it (a null data pointer).
      if (!Text.empty()) std::memcpy(Buffer.data() + Used, Text.data(), Text.size());
      Used += Text.size();
      return;
    }
    WriteOut(Text);
  }
  void WriteBlanks(std::size_t Count) {
    // Blanks go a step at a time (a few more than asked for, past what counts, cost nothing).
    if (File != nullptr && Count <= UFastPath::ShortMax &&
        Count + UFastPath::BlankSlack < Buffer.size() - Used) {
      UFastPath::PutBlanks(Buffer.data() + Used, Count);
      Used += Count;
      return;
    }
    WriteBlanksOut(Count);
  }
  // Text, then blanks up to Width bytes in all (none after a text as long or longer).
  void WritePadded(std::string_view Text, std::size_t Width) {
    // The usual case, a value that fits a short column with room for the column in the
    // buffer: the column's blanks, then the text over them.
    if (File != nullptr && Text.size() <= Width && Width <= UFastPath::ShortMax &&
        Width + UFastPath::BlankSlack < Buffer.size() - Used) {
      UFastPath::PutPadded(Buffer.data() + Used, Text, Width);
      Used += Width;
      return;
    }
    Write(Text);
    WriteBlanks(Text.size() < Width ? Width - Text.size() : 0);
  }
  void WriteLn();  // CR LF
  // Room for Size bytes in the buffer as it is (nothing is written out to make it), or nullptr
  // (no room, or no file open). What is put there counts once Commit says how much of it.
  char* Room(std::size_t Size) noexcept {
    return File != nullptr && Size <= Buffer.size() - Used ? Buffer.data() + Used : nullptr;
  }
  void Commit(std::size_t Size) noexcept { Used += Size; }
  // Writes out the buffer and closes. Closing a file that is not open throws FileNotOpen.
  void Close();
  bool IsOpen() const noexcept { return File != nullptr; }
  const std::filesystem::path& Path() const noexcept { return FilePath; }

 protected:
  // The system calls, a seam for tests that simulate a full disk or a failing close.
  // Each returns 0 on success or the system's error number.
  virtual int SysWrite(std::FILE* File, const char* Data, std::size_t Size);
  virtual int SysClose(std::FILE* File);

 private:
  enum class TOperation { Create, Open, Empty, Write, Close };

  void Open(const std::filesystem::path& Path, bool Create);
  void WriteOut(std::string_view Text);
  void WriteBlanksOut(std::size_t Count);
  void FlushBuffer();
  [[noreturn]] void Fail(int ErrorCode, TOperation Operation);
  [[noreturn]] void FailAndClose(int ErrorCode, TOperation Operation);

  std::FILE* File = nullptr;
  std::filesystem::path FilePath;
  std::vector<char> Buffer;
  std::size_t Used = 0;
};

}  // namespace UTextFile
