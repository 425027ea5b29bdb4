// The whole-document way of reading a packet, for the tests and the fuzzers only: every byte
// in memory, one document tree over them (pugixml), the records kept in order. It takes any
// packet the streaming reader takes and gives the same records and values, in memory in
// proportion to the packet; it is the reference the streaming reader is held to (the programs
// do not link it). A dataset reads a packet this way when its read options name ReadDocument.
#pragma once

#include "UPacketDocument.h"

namespace UDocumentReader {

using UPacketDocument::TPacketDocument;

// Reads and checks the whole packet into Into. Failures throw the dataset's load failure, as
// the streaming reader's do (the wording of a few may differ; whether a packet loads does
// not). A UPacketDocument::TDocumentReader.
void ReadDocument(UPacketFile::TPacketSource& Source, const UPacketProlog::TPrologue& Prologue,
                  TPacketDocument& Into);

}  // namespace UDocumentReader
