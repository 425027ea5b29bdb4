// What a packet's METADATA says in the start tags the streaming load reads it from: a FIELD's
// declaration and PARAMS' change log and delta flag. The delta flag is judged here for both
// readers.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "UPacketFields.h"

namespace UPacketMetadata {

// The attributes of a FIELD start tag, from just after its name (P) to the byte after the
// tag, which is returned (nullptr when the tag goes on past End). The first of each name
// counts; Field.Offset is left to the caller. Malformed markup throws UMarkupScanner::EMarkup.
const char* ReadFieldTag(const char* P, const char* End, bool& SelfClosing,
                         UPacketFields::TFieldDeclaration& Field);

// Whether a FIELD's names read otherwise as UTF-8 than as Windows-1252 (a byte above 127, or
// a reference that may stand for one).
bool NamesDependOnEncoding(const UPacketFields::TFieldDeclaration& Field) noexcept;

// The text of an attribute the reader interprets (a field's type, the change log, the delta
// flag), its references resolved: "1&#32;0&#32;4" is the change log "1 0 4".
std::string AttributeText(std::string_view Raw);

struct TParams {
  std::string ChangeLog;  // CHANGE_LOG's text
  std::string Delta;      // DATASET_DELTA's text
};

// The same for PARAMS.
const char* ReadParamsTag(const char* P, const char* End, bool& SelfClosing, TParams& Params);

// A packet whose PARAMS' DATASET_DELTA says it holds changes ("1", or "true" in any letter
// case) rather than a table throws the load failure naming File and Offset.
void RefuseDelta(std::string_view Delta, const std::string& File, std::int64_t Offset);

}  // namespace UPacketMetadata
