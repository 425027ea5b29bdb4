// The whole-document way of reading a packet: every byte in memory, one document tree over
// them (pugixml), the records kept in order. It takes any packet the streaming reader takes
// and gives the same records and values, in memory in proportion to the packet; it is the
// reference the streaming reader is held to, in the tests and the differential fuzzer.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "UPacketFields.h"
#include "UPacketFile.h"
#include "UPacketProlog.h"

namespace UDocumentReader {

struct TDocument {
  std::string Bytes;  // the packet's bytes, as read; every value points into them
  bool Utf8 = false;
  UPacketFields::TPacketFields Fields;
  // The records in the dataset's order, each as its values (first Values index and count).
  struct TRecord {
    std::uint32_t FirstValue;
    std::uint32_t ValueCount;
  };
  std::vector<TRecord> Records;
  std::vector<UPacketFields::TValueSpan> Values;
};

// Reads and checks the whole packet into Into (whose values point into its own bytes, so it
// is filled in place). Failures throw the dataset's load failure, as the streaming reader's
// do (the wording of a few may differ; whether a packet loads does not).
void ReadDocument(UPacketFile::TPacketSource& Source, const UPacketProlog::TPrologue& Prologue,
                  TDocument& Into);

}  // namespace UDocumentReader
