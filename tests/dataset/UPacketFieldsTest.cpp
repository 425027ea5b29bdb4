// Fields from FIELD declarations, a row's attributes matched to them, and RowState.
#include "UDataSetErrors.h"
#include "UFastPath.h"
#include "UPacketFields.h"
#include "UTestSupport.h"

namespace {

using testing::HasSubstr;
using UClientDataSet::EDataSetError;
using UPacketFields::TFieldDeclaration;
using UPacketFields::TPacketFields;

TFieldDeclaration Declared(std::string_view AttrName, std::string_view FieldName = "",
                           std::string_view Type = "string") {
  TFieldDeclaration Declaration;
  Declaration.AttrName = AttrName;
  Declaration.HasAttrName = true;
  Declaration.FieldName = FieldName;
  Declaration.FieldType = Type;
  return Declaration;
}

TEST(PacketFields, NamesTypesAndSharedAttributes) {
  TPacketFields Fields;
  Fields.Add(Declared("Species_No", "Species No", "i4"), "f.xml");
  Fields.Add(Declared("CO&#95;UNIDADE"), "f.xml");
  Fields.Add(Declared("A_B", "A&amp;B"), "f.xml");
  Fields.Add(Declared("CO_UNIDADE", "Outro"), "f.xml");
  const auto& Defs = Fields.Fields();
  ASSERT_EQ(Defs.size(), 4u);
  EXPECT_EQ(Defs[0].Name, "Species No");
  EXPECT_EQ(Defs[0].Type, "i4");
  EXPECT_EQ(Defs[0].Kind.Kind, UTypedValue::TKind::Int32);
  EXPECT_EQ(Defs[1].Name, "CO_UNIDADE");  // the attrname, decoded
  EXPECT_EQ(Defs[2].Name, "A&B");
  // A second field of one attribute name takes its values from the first.
  EXPECT_EQ(Defs[3].ValueOf, 1u);
  EXPECT_EQ(Fields.Match("CO_UNIDADE", 0), 1);
  EXPECT_EQ(Fields.Match("Species_No", 3), 0);
  EXPECT_EQ(Fields.Match("Species No", 0), -1);
  EXPECT_EQ(Fields.RowStateField(), -1);
}

// A field's key finds where its value starts when its attribute stands as the engine writes
// it (a blank, the name, '="'), and nowhere else; the keys after the last field never match.
TEST(PacketFields, AKeyFindsTheValueOfItsAttributeAsTheEngineWritesIt) {
  TPacketFields Fields;
  Fields.Add(Declared("NU_CPF"), "f.xml");
  Fields.Add(Declared("NO_RAZAO_SOCIAL_LONGO"), "f.xml");  // a key of two steps
  Fields.Add(Declared("NU_CPF"), "f.xml");  // shares the first's attribute: never matched itself
  Fields.Add(Declared("Nome="), "f.xml");   // no attribute can have this name
  Fields.Add(Declared("CO_MUNICIPIO_GESTOR"), "f.xml");
  Fields.Add(Declared(std::string(29, 'L')), "f.xml");  // the longest a key holds
  Fields.Add(Declared(std::string(30, 'L')), "f.xml");  // longer: found by its name instead
  for (const auto& [Text, Index, ValueStart] :
       std::vector<std::tuple<std::string, std::size_t, int>>{
           {" NU_CPF=\"1\"", 0, 9},
           {" NU_CPF =\"1\"", 0, -1},
           {" NU_CPF='1'", 0, -1},
           {"  NU_CPF=\"1\"", 0, -1},
           {" NU_CPFX=\"1\"", 0, -1},  // a longer name that begins with it
           {" NU_CP=\"1\"", 0, -1},
           {" NO_RAZAO_SOCIAL_LONGO=\"\"", 1, 24},
           {" NO_RAZAO_SOCIAL_LONGO=''", 1, -1},
           {" NO_RAZAO_SOCIAL_LONGA=\"\"", 1, -1},
           {" NU_CPF=\"1\"", 2, -1},
           {" NU_CPF=\"1\"", 3, -1},
           {" Nome=\"a\"", 3, -1},
           {" CO_MUNICIPIO_GESTOR=\"3106\"", 4, 22},
           {" CO_MUNICIPIO_GESTOR=3106", 4, -1},
           {" CO_MUNICIPIO_GESTOS=\"3106\"", 4, -1},
           {" " + std::string(29, 'L') + "=\"1\"", 5, 32},
           {" " + std::string(29, 'L').substr(0, 20), 5, -1},  // cut short where the bytes end
           {" " + std::string(30, 'L') + "=\"1\"", 6, -1},
           {" NU_CPF=\"1\"", 7, -1},
           {"", 7, -1}}) {
    UFastPath::TScanBuffer Buffer(Text.size());
    std::memcpy(Buffer.Data(), Text.data(), Text.size());
    Buffer.Terminate(Text.size());
    const UPacketFields::TNameKey& Key = Fields.Keys()[Index];
    EXPECT_EQ(UFastPath::KeyMatches(Buffer.Data(), Key) ? static_cast<int>(Key.Length) : -1,
              ValueStart)
        << Text << " as field " << Index;
  }
}

TEST(PacketFields, ADeclarationThatMakesNoFieldIsALoadFailure) {
  TPacketFields Fields;
  TFieldDeclaration NoAttrName = Declared("");
  NoAttrName.HasAttrName = false;
  NoAttrName.HasTagName = true;
  NoAttrName.Offset = 12;
  const auto Missing =
      UTestSupport::ThrownBy<EDataSetError>([&] { Fields.Add(NoAttrName, "f.xml"); });
  ASSERT_TRUE(Missing);
  EXPECT_EQ(Missing->Offset, 12);
  EXPECT_THAT(Missing->Reason, HasSubstr("tagname"));
  const auto BadReference =
      UTestSupport::ThrownBy<EDataSetError>([&] { Fields.Add(Declared("A&nbsp;"), "f.xml"); });
  ASSERT_TRUE(BadReference);
  EXPECT_THAT(BadReference->Reason, HasSubstr("\"&nbsp;\""));
}

TEST(PacketFields, RowState) {
  EXPECT_EQ(UPacketFields::RowStateOf("", 1, 0, "f.xml"), 0u);
  EXPECT_EQ(UPacketFields::RowStateOf("12", 1, 0, "f.xml"), 12u);
  EXPECT_EQ(UPacketFields::RowStateOf("4294967295", 1, 0, "f.xml"), 4294967295u);
  for (const char* Bad : {"x", "-1", " 4", "4294967296"}) {
    const auto Error = UTestSupport::ThrownBy<EDataSetError>(
        [&] { UPacketFields::RowStateOf(Bad, 7, 99, "f.xml"); });
    ASSERT_TRUE(Error) << Bad;
    EXPECT_EQ(Error->Offset, 99);
    EXPECT_THAT(Error->Reason, HasSubstr("ROW n\u00ba 7"));
  }
  EXPECT_TRUE(UPacketFields::IsVisible(12));
  EXPECT_FALSE(UPacketFields::IsVisible(13));
  EXPECT_FALSE(UPacketFields::IsVisible(6));
}

}  // namespace
