// A packet read whole by a reader other than the streaming one and held in memory (the
// whole-document reader the tests and the fuzzers hold the streaming reader to): its bytes, its
// fields, and its records in the dataset's order, each as its values in those bytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "UPacketFields.h"
#include "UPacketFile.h"
#include "UPacketProlog.h"

namespace UPacketDocument {

struct TPacketDocument {
  std::string Bytes;  // the packet's bytes, as read; every value points into them
  bool Utf8 = false;
  UPacketFields::TPacketFields Fields;
  struct TRecord {
    std::uint32_t FirstValue;
    std::uint32_t ValueCount;
  };
  std::vector<TRecord> Records;
  std::vector<UPacketFields::TValueSpan> Values;
};

// A reader of a whole packet into a document (whose values point into its own bytes, so it is
// filled in place). Failures throw the dataset's load failure.
using TDocumentReader = void (*)(UPacketFile::TPacketSource& Source,
                                 const UPacketProlog::TPrologue& Prologue, TPacketDocument& Into);

}  // namespace UPacketDocument
