/*
 * Records what a packet's METADATA start tags say, one attribute at a time as the load walks them.
 * Each Note keeps the first value of a name it knows, guarded by a Has flag, and passes over
 * repeats and unknown names. THeldDeclaration copies a declaration's texts into strings of its
 * own, and View builds a declaration back from those copies. AttributeText resolves references in
 * the values the reader interprets, and RefuseDelta judges the delta flag.
 */
#include "UPacketMetadata.h"

#include "UCodePage1252.h"
#include "UDataSetErrors.h"
#include "UXmlText.h"

namespace UPacketMetadata {

void TFieldTag::Note(std::string_view Attribute, std::string_view Value) noexcept {
  UPacketFields::TFieldDeclaration& Field = Declaration;
  // The attrname guard is the declaration's own HasAttrName, not a flag of this tag.
  if (Attribute == "attrname" && !Field.HasAttrName) {
    Field.AttrName = Value;
    Field.HasAttrName = true;
  } else if (Attribute == "fieldname" && !HasFieldName) {
    Field.FieldName = Value;
    HasFieldName = true;
  } else if (Attribute == "fieldtype" && !HasType) {
    Field.FieldType = Value;
    HasType = true;
  } else if (Attribute == "SUBTYPE" && !HasSubType) {
    Field.SubType = Value;
    HasSubType = true;
  } else if (Attribute == "tagname") {
    Field.HasTagName = true;
  }
}

THeldDeclaration::THeldDeclaration(const UPacketFields::TFieldDeclaration& Field)
    : Offset(Field.Offset),
      AttrName(Field.AttrName),
      FieldName(Field.FieldName),
      FieldType(Field.FieldType),
      SubType(Field.SubType),
      HasAttrName(Field.HasAttrName),
      HasTagName(Field.HasTagName) {}

UPacketFields::TFieldDeclaration THeldDeclaration::View() const noexcept {
  return {Offset, AttrName, FieldName, FieldType, SubType, HasAttrName, HasTagName};
}

std::string AttributeText(std::string_view Raw) {
  std::string Text;
  UXmlText::TBadReference Bad;
  UXmlText::AppendValue(Raw, false, Text, Bad);  // the load has checked every reference
  return Text;
}

void TParamsTag::Note(std::string_view Attribute, std::string_view Value) {
  if (Attribute == "CHANGE_LOG" && !HasChangeLog) {
    ChangeLog = AttributeText(Value);
    HasChangeLog = true;
  } else if (Attribute == "DATASET_DELTA" && !HasDelta) {
    Delta = AttributeText(Value);
    HasDelta = true;
  }
}

void RefuseDelta(std::string_view Delta, const std::string& File, std::int64_t Offset) {
  // The text is compared as it stands: "TRUE" refuses, but "0", "yes", an empty value or " 1" with
  // a blank pass.
  if (Delta == "1" || UCodePage1252::SameTextAscii(Delta, "true"))
    UClientDataSet::ThrowPacket(
        File, Offset, "\u00e9 um pacote delta (PARAMS DATASET_DELTA), n\u00e3o uma tabela",
        UClientDataSet::TLead::CannotLoad);
}

}  // namespace UPacketMetadata
