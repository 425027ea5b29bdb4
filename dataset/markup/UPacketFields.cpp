/*
 * Turns FIELD declarations into field definitions and reads a row's RowState. Add decodes each
 * declaration's names through Decoded, which throws the load failure naming the field's number
 * when a reference does not resolve. It then links fields that share an attribute name so the
 * first one holds their values, and builds the key the fast path compares with a row's bytes.
 * RowStateOf wraps ReadRowState for the load and throws with the row number.
 */
#include "UPacketFields.h"

#include <algorithm>
#include <cstring>

#include "UDataSetErrors.h"
#include "UXmlText.h"

namespace UPacketFields {

using UClientDataSet::QuoteValue;
using UClientDataSet::ThrowPacket;
using UClientDataSet::TLead;

namespace {

// Appends Raw's text to an empty string as a name (AppendName) or a value (AppendValue), and
// throws at the first unresolved reference, quoting it together with What and the field's Number.
std::string Decoded(std::string_view Raw, bool Utf8, bool AsName, const char* What,
                    std::size_t Number, std::int64_t Offset, const std::string& File) {
  std::string Text;
  UXmlText::TBadReference Bad;
  const bool Read = AsName ? UXmlText::AppendName(Raw, Utf8, Text, Bad)
                           : UXmlText::AppendValue(Raw, Utf8, Text, Bad);
  if (!Read)
    ThrowPacket(File, Offset,
                "o " + std::string(What) + " do campo n\u00ba " + std::to_string(Number) +
                    " de FIELDS tem a refer\u00eancia " + QuoteValue(Bad.Text) +
                    ", que n\u00e3o \u00e9 uma entidade nem um caractere v\u00e1lido");
  return Text;
}

}  // namespace

void TPacketFields::Add(const TFieldDeclaration& Declaration, const std::string& File) {
  // The number is 1-based: the first declaration added is field 1.
  const std::size_t Number = Defs.size() + 1;
  if (!Declaration.HasAttrName || Declaration.AttrName.empty())
    ThrowPacket(File, Declaration.Offset,
                "o campo n\u00ba " + std::to_string(Number) + " de FIELDS n\u00e3o tem " +
                    (Declaration.HasTagName
                         ? "\"attrname\" (usa \"tagname\", valores em elementos, o que n\u00e3o "
                           "\u00e9 suportado)"
                         : std::string("\"attrname\"")),
                TLead::CannotLoad);
  TFieldDef Def;
  std::string AttrName =
      Decoded(Declaration.AttrName, Utf8, true, "attrname", Number, Declaration.Offset, File);
  // Falls back to attrname when fieldname is empty, and the message then names attrname as the
  // part at fault.
  const std::string_view ShownName =
      Declaration.FieldName.empty() ? Declaration.AttrName : Declaration.FieldName;
  Def.Name =
      Decoded(ShownName, Utf8, false, Declaration.FieldName.empty() ? "attrname" : "fieldname",
              Number, Declaration.Offset, File);
  // A type's name is ASCII: its references are read and any other byte stands as it is,
  // whichever encoding the file turns out to be in.
  Def.Type =
      Decoded(Declaration.FieldType, false, true, "fieldtype", Number, Declaration.Offset, File);
  Def.Kind = UTypedValue::TypeOf(Def.Type, Decoded(Declaration.SubType, false, true, "SUBTYPE",
                                                   Number, Declaration.Offset, File));
  const auto Index = static_cast<std::uint32_t>(Defs.size());
  // A later field with an attribute name already seen takes the first field's index as ValueOf and
  // views the string that field stored, so its AttrName compares equal in Match.
  const auto Found = ByAttrName.find(AttrName);
  if (Found != ByAttrName.end()) {
    Def.ValueOf = Found->second;
    Def.AttrName = Defs[Found->second].AttrName;
  } else {
    Def.ValueOf = Index;
    Def.AttrName = AttrNames.emplace_back(std::move(AttrName));
    ByAttrName.emplace(Def.AttrName, Index);
  }
  // Only the first field of the RowState attribute becomes the row-state field; a later field of
  // that name shares its values.
  if (Def.ValueOf == Index && Def.AttrName == RowStateName) StateField = static_cast<int>(Index);
  // The key of the attribute as the engine writes it: ' ', the name, '="'. Only a name a row's
  // attribute can have is looked for so ("a=b" is none), and one short enough for two steps.
  TNameKey Key;
  bool IsName = !Def.AttrName.empty() && UXmlText::IsNameStart(Def.AttrName[0]);
  for (const char C : Def.AttrName) IsName = IsName && UXmlText::IsNameChar(C);
  // For attrname ID the key is ' ', 'I', 'D', '=', '"', so Length is 5, the offset at which the
  // value starts.
  const std::size_t Length = 1 + Def.AttrName.size() + 2;
  if (Def.ValueOf == Index && IsName && Length <= UFastPath::KeyReach) {
    Key.Bytes[0] = ' ';
    std::memcpy(Key.Bytes + 1, Def.AttrName.data(), Def.AttrName.size());
    Key.Bytes[Length - 2] = '=';
    Key.Bytes[Length - 1] = '"';
    // Each step's mask has one bit per key byte it covers. For Length 5, step 0 counts min(Step,
    // 5) bytes. Once Step * index passes Length, the inner min keeps the subtraction from
    // wrapping, and that step's mask is 0.
    for (std::size_t Step = 0; Step < UFastPath::KeyReach / UFastPath::Step; ++Step) {
      const std::size_t Counted =
          std::min(UFastPath::Step, Length - std::min(Length, Step * UFastPath::Step));
      Key.Mask[Step] = (1u << Counted) - 1;
    }
    Key.Length = static_cast<unsigned>(Length);
  }
  // Tag is set for every field, including one whose key bytes were not written.
  Key.Tag = Index;
  // The vector starts out holding the MatchAhead trailing keys, so inserting before them keeps
  // Keys()[i] the key of field i.
  NameKeys.insert(NameKeys.end() - MatchAhead, Key);
  Defs.push_back(std::move(Def));
}

// References are resolved as non-UTF-8 text and the result is then read as digits. Any exception
// thrown while decoding is turned into false so the function can stay noexcept.
bool ReadRowStateText(std::string_view Value, std::uint32_t& State) noexcept {
  try {
    std::string Text;
    UXmlText::TBadReference Bad;
    return UXmlText::AppendValue(Value, false, Text, Bad) && ReadRowStateDigits(Text, State);
  } catch (...) {
    return false;
  }
}

std::uint32_t RowStateOf(std::string_view Value, std::uint32_t Row, std::int64_t Offset,
                         const std::string& File) {
  std::uint32_t State = 0;
  // An empty value passes and gives 0; a value made of anything but digits, or references that
  // resolve to digits, throws with Row.
  if (!ReadRowState(Value, State))
    ThrowPacket(File, Offset,
                "a linha ROW n\u00ba " + std::to_string(Row) + " tem RowState inv\u00e1lido " +
                    QuoteValue(Value));
  return State;
}

}  // namespace UPacketFields
