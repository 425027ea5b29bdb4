/*
 * Turns the attributes of METADATA's FIELD and PARAMS start tags into a field declaration and the
 * PARAMS settings. Each reader gives ReadAttributes a callback that keeps the first value of each
 * name it uses and checks references wherever the scanner sets Care. AttributeText resolves the
 * references in values the loader interprets. RefuseDelta stops the load of a packet that holds
 * changes rather than a table.
 */
#include "UPacketMetadata.h"

#include "UCodePage1252.h"
#include "UDataSetErrors.h"
#include "UMarkupScanner.h"

namespace UPacketMetadata {

const char* ReadFieldTag(const char* P, const char* End, bool& SelfClosing,
                         UPacketFields::TFieldDeclaration& Field) {
  // These flags belong to one tag, so a repeated attribute keeps its first value; the flag for
  // AttrName is kept in Field itself.
  bool HasFieldName = false, HasType = false, HasSubType = false;
  return UMarkupScanner::ReadAttributes<true>(
      P, End, false, SelfClosing,
      [&](std::string_view Attribute, std::string_view Value, bool Care) {
        // When Care is set, the value's references are checked, so a reference that cannot be
        // resolved fails the load here.
        if (Care) UMarkupScanner::CheckReferences(Value);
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
      });
}

std::string AttributeText(std::string_view Raw) {
  std::string Text;
  UXmlText::TBadReference Bad;
  UXmlText::AppendValue(Raw, false, Text, Bad);  // the load has checked every reference
  return Text;
}

bool NamesDependOnEncoding(const UPacketFields::TFieldDeclaration& Field) noexcept {
  // A single '&' or any byte of 0x80 or above in either name is enough, so a plain ASCII name such
  // as "Nome" gives false.
  for (const std::string_view Name : {Field.AttrName, Field.FieldName})
    for (const char C : Name)
      if (C == '&' || static_cast<unsigned char>(C) >= 0x80) return true;
  return false;
}

const char* ReadParamsTag(const char* P, const char* End, bool& SelfClosing, TParams& Params) {
  bool HasChangeLog = false, HasDelta = false;
  return UMarkupScanner::ReadAttributes<true>(
      P, End, false, SelfClosing,
      [&](std::string_view Attribute, std::string_view Value, bool Care) {
        if (Care) UMarkupScanner::CheckReferences(Value);
        if (Attribute == "CHANGE_LOG" && !HasChangeLog) {
          Params.ChangeLog = AttributeText(Value);
          HasChangeLog = true;
        } else if (Attribute == "DATASET_DELTA" && !HasDelta) {
          Params.Delta = AttributeText(Value);
          HasDelta = true;
        }
      });
}

void RefuseDelta(std::string_view Delta, const std::string& File, std::int64_t Offset) {
  // Any other text, such as "0", "yes" or an empty Delta from an absent attribute, lets the load
  // go on.
  if (Delta == "1" || UCodePage1252::SameTextAscii(Delta, "true"))
    UClientDataSet::ThrowPacket(
        File, Offset, "\u00e9 um pacote delta (PARAMS DATASET_DELTA), n\u00e3o uma tabela",
        UClientDataSet::TLead::CannotLoad);
}

}  // namespace UPacketMetadata
