// The fast paths where they reach past their bytes: a quote search stopped by the scan
// buffer's sentinels wherever the bytes end, and a column's blanks that stay within its slack.
#include <string>

#include "UFastPath.h"
#include "UTestSupport.h"

namespace {

using UFastPath::TCare;
using UFastPath::TScanBuffer;

// Bytes without a closing quote, cut at every length: the search stops in the padding, at or
// past End, whichever quote it looks for; with one, it stops there and marks what is before it.
TEST(FastPath, AQuoteSearchEndsAtTheSentinelsWhereverTheBytesEnd) {
  const std::string Text =
      "S\xC3\xA3o Jos\xC3\xA9 &amp; filhos\tLtda, desde 1950 em Belo Horizonte";
  for (std::size_t Size = 0; Size <= Text.size(); ++Size) {
    TScanBuffer Buffer(Size);
    std::memcpy(Buffer.Data(), Text.data(), Size);
    Buffer.Terminate(Size);
    const char* End = Buffer.Data() + Size;
    for (const char Quote : {'"', '\''}) {
      unsigned Care = 0;
      const char* Found = UFastPath::FindQuote<TCare::Decoding>(Buffer.Data(), Quote, 0, Care);
      EXPECT_GE(Found, End) << Size;
      EXPECT_LE(Found, End + TScanBuffer::SentinelAt + 1) << Size;
    }
    Buffer.Data()[Size / 2] = '"';
    for (const bool Utf8 : {false, true}) {
      unsigned Care = 0;
      const char* Found = UFastPath::FindQuote<TCare::Decoding>(Buffer.Data(), '"',
                                                                UFastPath::HighBytesOf(Utf8), Care);
      if (Size == 0) continue;
      EXPECT_EQ(Found, Buffer.Data() + Size / 2) << Size;
      const std::string_view Before = std::string_view(Text).substr(0, Size / 2);
      const bool Expected = Before.find_first_of("&\t") != std::string_view::npos ||
                            (Utf8 && Before.find_first_of("\xC3") != std::string_view::npos);
      EXPECT_EQ(Care != 0, Expected) << Size << " " << Utf8;
    }
  }
}

// Every size a value can have in every width a short column can have: the value, then blanks up
// to the width, and nothing touched past the column's slack.
TEST(FastPath, PutPaddedWritesTheValueAndItsBlanksWithinTheSlack) {
  const std::string Letters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789:;";
  for (std::size_t Width = 0; Width <= UFastPath::ShortMax; ++Width) {
    for (std::size_t Size = 0; Size <= Width; ++Size) {
      std::string Column(96, '#');
      const std::string_view Value =
          Size == 0 ? std::string_view() : std::string_view(Letters).substr(0, Size);
      UFastPath::PutPadded(Column.data(), Value, Width);
      EXPECT_EQ(Column.substr(0, Width), std::string(Value) + std::string(Width - Size, ' '))
          << "size " << Size << " width " << Width;
      EXPECT_EQ(Column.find_first_not_of(" #", Width), std::string::npos);
      const std::size_t Untouched = Width + UFastPath::BlankSlack;
      EXPECT_EQ(Column.substr(Untouched), std::string(96 - Untouched, '#'))
          << "size " << Size << " width " << Width;
    }
  }
}

}  // namespace
