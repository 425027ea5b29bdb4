// The first bytes of a packet: is it one at all (not empty, not a binary packet, starting
// with "<"), and in which encoding are its values (the XML declaration, a BOM).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "UPacketFile.h"

namespace UPacketProlog {

enum class TEncoding {
  Undeclared,  // no encoding named: Windows-1252 bytes, unless the whole file is UTF-8
  Utf8,        // declared UTF-8
  Bytes,       // declared ISO-8859-1, Windows-1252 or ASCII: the bytes as they stand
};

struct TPrologue {
  TEncoding Encoding = TEncoding::Undeclared;
  bool Bom = false;
  std::size_t Start = 0;  // where the markup begins: after the UTF-8 BOM, if any
};

// How many bytes from the first one that is not a blank the prologue is read from; a
// declaration that does not end within them does not end.
inline constexpr std::size_t HeadSize = 64 * 1024;

// Reads the prologue from Head, the first bytes of a packet of Size bytes in all (Head is
// all of them when there are no more than HeadSize). A file that is not a packet, or one in
// a form this reader does not take, throws the dataset's load failure naming File. Blanks
// (after a BOM) that fill all of Head are the caller's to skip: Skipped says how many were
// taken out after the BOM, so that places in the file are told right.
TPrologue ReadPrologue(std::string_view Head, std::uint64_t Size, const std::string& File,
                       std::uint64_t Skipped = 0);

// The same for a packet's bytes, however many blanks come first.
TPrologue ReadPrologue(UPacketFile::TPacketSource& Source);

}  // namespace UPacketProlog
