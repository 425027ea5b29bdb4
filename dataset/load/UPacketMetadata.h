// What a packet's METADATA says, noted attribute by attribute as the load walks its start
// tags: a FIELD's declaration, and PARAMS' change log and delta flag. The delta flag is judged
// here for both readers.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "UPacketFields.h"

namespace UPacketMetadata {

// A FIELD's attributes as they are read; the first of each name counts.
struct TFieldTag {
  UPacketFields::TFieldDeclaration Declaration;
  bool HasFieldName = false, HasType = false, HasSubType = false;

  void Note(std::string_view Attribute, std::string_view Value) noexcept;
};

// A declaration whose names are kept (the bytes they were read from go as the load reads on).
struct THeldDeclaration {
  explicit THeldDeclaration(const UPacketFields::TFieldDeclaration& Field);
  UPacketFields::TFieldDeclaration View() const noexcept;

  std::int64_t Offset;
  std::string AttrName, FieldName, FieldType, SubType;
  bool HasAttrName, HasTagName;
};

// The text of an attribute the reader interprets (a field's type, the change log, the delta
// flag), its references resolved: "1&#32;0&#32;4" is the change log "1 0 4".
std::string AttributeText(std::string_view Raw);

// PARAMS' attributes as they are read; the first of each name counts.
struct TParamsTag {
  std::string ChangeLog;  // CHANGE_LOG's text
  std::string Delta;      // DATASET_DELTA's text
  bool HasChangeLog = false, HasDelta = false;

  void Note(std::string_view Attribute, std::string_view Value);
};

// A packet whose PARAMS' DATASET_DELTA says it holds changes ("1", or "true" in any letter
// case) rather than a table throws the load failure naming File and Offset.
void RefuseDelta(std::string_view Delta, const std::string& File, std::int64_t Offset);

}  // namespace UPacketMetadata
