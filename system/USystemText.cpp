/*
 * Turns paths and system error numbers into UTF-8 text for messages. SystemReason asks
 * FormatMessageW on Windows, or strerror_l or strerror_r elsewhere, then strips trailing line ends
 * and blanks. An empty result becomes "erro do sistema N". On Linux the messages locale is built
 * once, on the first call, and kept for the life of the process.
 */
#include "USystemText.h"

#include <cerrno>
#include <cstring>

#ifdef _WIN32
#include <windows.h>
#else
#include <locale.h>
#endif

namespace USystemText {

std::string PathText(const std::filesystem::path& Path) {
  const std::u8string Text = Path.u8string();
  return std::string(Text.begin(), Text.end());
}

namespace {

std::string UnknownReason(int ErrorCode) { return "erro do sistema " + std::to_string(ErrorCode); }

void TrimLineEnd(std::string& Text) {
  // System messages may end in CR LF or a newline, and trailing spaces are removed along with
  // them.
  while (!Text.empty() && (Text.back() == '\n' || Text.back() == '\r' || Text.back() == ' '))
    Text.pop_back();
}

#ifndef _WIN32

// The user's language for messages (LC_ALL, LC_MESSAGES or LANG) with UTF-8 characters; none
// when that locale is not installed, and then the texts are the C locale's.
locale_t MessagesLocale() {
  static const locale_t Locale = [] {
    const locale_t Messages = ::newlocale(LC_MESSAGES_MASK, "", static_cast<locale_t>(0));
    if (Messages == static_cast<locale_t>(0)) return Messages;
    // newlocale takes Messages as its base. On success that object becomes part of Utf8, so
    // Messages is freed here only when the call fails.
    const locale_t Utf8 = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", Messages);
    if (Utf8 == static_cast<locale_t>(0)) ::freelocale(Messages);
    return Utf8;
  }();
  return Locale;
}

#endif

}  // namespace

#ifdef _WIN32

std::string SystemReason(int ErrorCode) {
  wchar_t* Buffer = nullptr;
  const DWORD Length = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, static_cast<DWORD>(ErrorCode), 0, reinterpret_cast<wchar_t*>(&Buffer), 0, nullptr);
  std::string Text;
  if (Length > 0 && Buffer != nullptr) {
    // The first call, with no buffer, asks for the UTF-8 size, and the second fills a Text of that
    // size; Length excludes a terminator.
    const int Size = ::WideCharToMultiByte(CP_UTF8, 0, Buffer, static_cast<int>(Length), nullptr, 0,
                                           nullptr, nullptr);
    if (Size > 0) {
      Text.resize(static_cast<std::size_t>(Size));
      ::WideCharToMultiByte(CP_UTF8, 0, Buffer, static_cast<int>(Length), Text.data(), Size,
                            nullptr, nullptr);
    }
  }
  // FORMAT_MESSAGE_ALLOCATE_BUFFER made the system allocate Buffer, so it is released with
  // LocalFree.
  if (Buffer != nullptr) ::LocalFree(Buffer);
  TrimLineEnd(Text);
  return Text.empty() ? UnknownReason(ErrorCode) : Text;
}

int LastSystemError() noexcept { return static_cast<int>(::GetLastError()); }

#else

std::string SystemReason(int ErrorCode) {
  std::string Text;
  if (const locale_t Locale = MessagesLocale(); Locale != static_cast<locale_t>(0)) {
    Text = ::strerror_l(ErrorCode, Locale);
  } else {
    char Buffer[256];
    // The GNU strerror_r, which returns its text (not always in Buffer).
    Text = ::strerror_r(ErrorCode, Buffer, sizeof Buffer);
  }
  TrimLineEnd(Text);
  return Text.empty() ? UnknownReason(ErrorCode) : Text;
}

int LastSystemError() noexcept { return errno; }

#endif

}  // namespace USystemText
