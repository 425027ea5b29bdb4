// The byte-level fast paths the readers and the writer rely on, in one place: the SSE2 switch,
// the scan buffer and what lies past its bytes, the comparison of a field's name key, the
// search for a value's closing quote, the copy of plain bytes, the count of trailing zero
// bits, and the blanks and short copies of a column.
//
// Each of them reads or writes past the bytes it is given, to go sixteen at a time without a
// check per byte. Every such reach is a constant here, and a static_assert ties it to the
// padding or the slack that makes it safe (docs/ARCHITECTURE.md, "Invariants"); code
// elsewhere that gives them room asks for these constants, never for a number of its own.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define TRADULO_SSE2 1
#endif

namespace UFastPath {

// One step of the fast paths: sixteen bytes, an SSE2 register.
inline constexpr std::size_t Step = 16;

// The lowest set bit of a mask that has one: how many bytes of a step come before the first
// byte it marks.
inline unsigned LowestBit(unsigned Mask) noexcept {
  return static_cast<unsigned>(std::countr_zero(Mask));
}

// ---------------------------------------------------------------------------------------
// The scan buffer

// A buffer of bytes read from a packet, End being the byte after the last one held. After End
// lie Padding bytes the readers rely on: NULs (a byte no packet holds, which every reader of
// names, blanks and markup stops at) up to SentinelAt, then a '"' and a '\'' that stop the
// search for a closing quote however the bytes before End are cut.
class TScanBuffer {
 public:
  static constexpr std::size_t Padding = 64;
  static constexpr std::size_t SentinelAt = 32;

  explicit TScanBuffer(std::size_t Capacity = 0) { Reserve(Capacity); }
  char* Data() noexcept { return Bytes.get(); }
  const char* Data() const noexcept { return Bytes.get(); }
  std::size_t Capacity() const noexcept { return Room; }
  // Room for Capacity bytes (what is held stays, padding included).
  void Reserve(std::size_t Capacity) {
    if (Bytes && Capacity <= Room) return;
    std::unique_ptr<char[]> Larger(new char[Capacity + Padding]);
    if (Bytes)
      std::memcpy(Larger.get(), Bytes.get(), Room + Padding);
    else
      Pad(Larger.get());
    Bytes = std::move(Larger);
    Room = Capacity;
  }
  // Room for Capacity bytes, where what is held need not stay (a buffer read anew).
  void Renew(std::size_t Capacity) {
    if (Bytes && Capacity <= Room) return;
    Bytes.reset();
    Reserve(Capacity);
  }
  // Writes the padding after the Size bytes held.
  void Terminate(std::size_t Size) noexcept { Pad(Bytes.get() + Size); }

 private:
  static void Pad(char* End) noexcept {
    std::memset(End, 0, Padding);
    End[SentinelAt] = '"';
    End[SentinelAt + 1] = '\'';
  }
  std::unique_ptr<char[]> Bytes;
  std::size_t Room = 0;
};

// A field's name key (blank, name, '=' and quote) is compared with the bytes at a place before
// End, two steps of them: what it reads past End is NULs, which no key holds.
inline constexpr std::size_t KeyReach = 2 * Step;
static_assert(KeyReach <= TScanBuffer::SentinelAt,
              "a name key compared before End reads only the NULs after it");
// A quote search starts at or before End and reads a step at a time until the quote: the
// sentinel of either quote lies within SentinelAt + 1 of End, and the step that holds it
// within the padding.
static_assert(TScanBuffer::SentinelAt + 1 + Step <= TScanBuffer::Padding,
              "a quote search ends at a sentinel without reading past the padding");
// The markup readers look a few bytes ahead of a place at or before End ("<ROW" and the byte
// after it, "<!--", "<![CDATA["), never past the NULs.
inline constexpr std::size_t MarkupReach = 9;
static_assert(MarkupReach <= TScanBuffer::SentinelAt, "markup looks ahead into the NULs only");

// ---------------------------------------------------------------------------------------
// Name keys

// Up to KeyReach bytes to compare with those at a place: Length of them count, and a mask per
// step says which (a bit per byte; bit Step, which no comparison sets, in a key that must never
// match). Tag is the owner's, to tell keys apart.
struct alignas(Step) TKey {
  unsigned char Bytes[KeyReach] = {};
  unsigned Mask[KeyReach / Step] = {1u << Step, 0};
  unsigned Length = 0;
  unsigned Tag = 0;
};

// Whether the bytes at P are Key's (P before End: see KeyReach).
inline bool KeyMatches(const char* P, const TKey& Key) noexcept {
  static_assert(KeyReach == 2 * Step);
#ifdef TRADULO_SSE2
  const auto Same = [&](std::size_t At) {
    const __m128i Read = _mm_loadu_si128(reinterpret_cast<const __m128i*>(P + At));
    const __m128i Wanted = _mm_load_si128(reinterpret_cast<const __m128i*>(Key.Bytes + At));
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(Read, Wanted)));
  };
  if ((Same(0) & Key.Mask[0]) != Key.Mask[0]) return false;
  return Key.Length <= Step || (Same(Step) & Key.Mask[1]) == Key.Mask[1];
#else
  if (Key.Mask[0] >> Step) return false;
  for (std::size_t I = 0; I < Key.Length; ++I)
    if (static_cast<unsigned char>(P[I]) != Key.Bytes[I]) return false;
  return true;
#endif
}

// ---------------------------------------------------------------------------------------
// The bytes of a value that its reading changes, and the closing quote

// Which bytes of a value a reader marks: none; those where a reference may start ("&"), which
// the load checks; or all that decoding changes: "&", the bytes below 32 (TAB, LF and CR; any
// other is rare, and decoding leaves it as it stands) and, in a UTF-8 file, those above 127.
enum class TCare { None, References, Decoding };

// The bytes above 127 count for Decoding in a UTF-8 file: HighBytes is then a full mask.
inline constexpr unsigned HighBytesOf(bool Utf8) noexcept { return Utf8 ? (1u << Step) - 1 : 0u; }

// Whether one byte is marked (the rule of the steps below, a byte at a time).
template <TCare Mode>
constexpr bool Marked(unsigned char C, unsigned HighBytes) noexcept {
  if constexpr (Mode == TCare::None) return false;
  if constexpr (Mode == TCare::References) return C == '&';
  return C == '&' || C < 0x20 || (C >= 0x80 && HighBytes != 0);
}

#ifdef TRADULO_SSE2
// The marked bytes of a step, as bits.
template <TCare Mode>
inline unsigned CareBits(__m128i Bytes, unsigned HighBytes) noexcept {
  if constexpr (Mode == TCare::None) return 0;
  const __m128i Amps = _mm_cmpeq_epi8(Bytes, _mm_set1_epi8('&'));
  if constexpr (Mode == TCare::References) return static_cast<unsigned>(_mm_movemask_epi8(Amps));
  const __m128i Controls = _mm_cmpeq_epi8(_mm_min_epu8(Bytes, _mm_set1_epi8(0x1F)), Bytes);
  return static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(Amps, Controls))) |
         (static_cast<unsigned>(_mm_movemask_epi8(Bytes)) & HighBytes);
}
#endif

// The first Quote at or after P, where P is at or before the End of a scan buffer: the
// sentinels stop the search in the padding, so the caller compares what it finds with End (a
// quote at or past End: the value goes on past the bytes held). The marked bytes before the
// quote are or'ed into Care.
template <TCare Mode, char Quote>
inline const char* FindQuote(const char* P, unsigned HighBytes, unsigned& Care) noexcept {
#ifdef TRADULO_SSE2
  const __m128i Wanted = _mm_set1_epi8(Quote);
  for (;; P += Step) {
    const __m128i Bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(P));
    const auto Found = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(Bytes, Wanted)));
    if constexpr (Mode == TCare::None) {
      if (Found) return P + LowestBit(Found);
    } else {
      const unsigned Bits = CareBits<Mode>(Bytes, HighBytes);
      // The bytes up to the first quote (the quote itself is never marked), or all of them.
      if (Found) {
        Care |= Bits & (Found ^ (Found - 1u));
        return P + LowestBit(Found);
      }
      Care |= Bits;
    }
  }
#else
  for (; *P != Quote; ++P) Care |= Marked<Mode>(static_cast<unsigned char>(*P), HighBytes);
  return P;
#endif
}

// The same for either quote.
template <TCare Mode>
inline const char* FindQuote(const char* P, char Quote, unsigned HighBytes,
                             unsigned& Care) noexcept {
  return Quote == '"' ? FindQuote<Mode, '"'>(P, HighBytes, Care)
                      : FindQuote<Mode, '\''>(P, HighBytes, Care);
}

// ---------------------------------------------------------------------------------------
// Copies

// Copies the plain bytes at P (none that TCare::Decoding marks with HighBytes) to Q, up to
// the first other byte or End, and moves both past them; the caller writes no further ahead in
// its output than it has read of its input (Q - Out <= P - In, the output as long as the
// input).
//
// Not Padded: a step at a time while a whole step lies before End, then eight, stored whole
// even when fewer of their bytes are plain (within what the input has left).
// Padded: the input lies in a scan buffer, so that a step may be read past End (its closing
// quote and what follows, or the padding), and the output has CopySlack bytes of room past
// what the input has left: a step at a time up to End.
inline constexpr std::size_t CopySlack = Step - 1;
static_assert(Step - 1 <= TScanBuffer::Padding, "a step read from before End stays in the padding");

template <bool Padded>
inline void CopyPlain(const char*& P, const char* End, char*& Q, unsigned HighBytes) noexcept {
#ifdef TRADULO_SSE2
  while (Padded ? P < End : static_cast<std::size_t>(End - P) >= Step) {
    const __m128i Bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(P));
    const unsigned Special = CareBits<TCare::Decoding>(Bytes, HighBytes);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(Q), Bytes);
    if (Special != 0 || (Padded && End - P < static_cast<std::ptrdiff_t>(Step))) {
      std::size_t Plain = Special != 0 ? LowestBit(Special) : Step;
      if (Padded) Plain = std::min<std::size_t>(Plain, static_cast<std::size_t>(End - P));
      P += Plain;
      Q += Plain;
      return;
    }
    P += Step;
    Q += Step;
  }
#endif
  while (End - P >= 8) {
    std::uint64_t Bytes;
    std::memcpy(&Bytes, P, 8);
    constexpr std::uint64_t Ones = 0x0101010101010101ull, Highs = 0x8080808080808080ull;
    const std::uint64_t Amps = Bytes ^ (Ones * '&');
    const std::uint64_t High = HighBytes != 0 ? Bytes : 0;
    if (((High | ((Bytes - Ones * 0x20) & ~Bytes) | ((Amps - Ones) & ~Amps)) & Highs) != 0) return;
    std::memcpy(Q, P, 8);
    P += 8;
    Q += 8;
  }
}

// The longest text a short copy takes, and so the widest column put in one step.
inline constexpr std::size_t ShortMax = 4 * Step;

// Size bytes, from N to 2N of them, from From to To: the first N and the last N, which may
// overlap.
template <std::size_t N>
inline void CopyEnds(char* To, const char* From, std::size_t Size) noexcept {
  char Head[N], Tail[N];
  std::memcpy(Head, From, N);
  std::memcpy(Tail, From + Size - N, N);
  std::memcpy(To, Head, N);
  std::memcpy(To + Size - N, Tail, N);
}

// Size bytes (ShortMax at most) from From to To, in a few fixed-size copies that read and
// write those bytes only.
inline void CopyShort(char* To, const char* From, std::size_t Size) noexcept {
  if (Size >= Step) {
    std::size_t Done = 0;
    for (; Size - Done > 2 * Step; Done += Step) std::memcpy(To + Done, From + Done, Step);
    CopyEnds<Step>(To + Done, From + Done, Size - Done);
  } else if (Size >= 8) {
    CopyEnds<8>(To, From, Size);
  } else if (Size >= 4) {
    CopyEnds<4>(To, From, Size);
  } else if (Size > 0) {
    To[0] = From[0];
    To[Size / 2] = From[Size / 2];
    To[Size - 1] = From[Size - 1];
  }
}

// Blanks are stored a step at a time: up to BlankSlack bytes past those asked for are written
// too (with blanks). Whoever gives the room keeps that many more after it.
inline constexpr std::size_t BlankSlack = Step - 1;

// Count blanks at To (and up to BlankSlack more after them).
inline void PutBlanks(char* To, std::size_t Count) noexcept {
  static constexpr char Blanks[Step] = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ',
                                        ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
  for (std::size_t Done = 0; Done < Count; Done += Step) std::memcpy(To + Done, Blanks, Step);
}

// A column of Width bytes (ShortMax at most) at To: Text (no longer than Width) and blanks
// after it; up to BlankSlack bytes past the column are written with blanks too.
inline void PutPadded(char* To, std::string_view Text, std::size_t Width) noexcept {
  PutBlanks(To, Width);
  CopyShort(To, Text.data(), Text.size());
}

}  // namespace UFastPath
