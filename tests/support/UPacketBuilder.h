// Packets of the twelve output fields and the lines the conversion makes of them, with the
// field names and widths of the record layout. Row N holds "c<C>r<N>" in column C unless a
// test puts a value of its own there. Free of gtest, like the recording host.
#pragma once

#include <cctype>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "URecordLayout.h"

namespace UTestSupport {

inline constexpr std::string_view PlainDeclaration = "<?xml version=\"1.0\" standalone=\"yes\"?>  ";
inline constexpr std::string_view Utf8Declaration =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>  ";

// How a packet spells its fields, e.g. TPacketShape().InLowerCase().Without("NU_CPF").
class TPacketShape {
 public:
  TPacketShape& DeclaredAs(std::string_view Text) {
    Declaration = Text;
    return *this;
  }
  // Field names, in the metadata and on the rows, in lower case.
  TPacketShape& InLowerCase() {
    LowerCase = true;
    return *this;
  }
  // An unused field EXTRA before the twelve, "zz" on every row.
  TPacketShape& WithExtraField() {
    ExtraField = true;
    return *this;
  }
  // The column left out of the metadata; the rows still carry it.
  TPacketShape& Without(std::string_view Column) {
    Missing = Column;
    return *this;
  }

  std::string_view Declaration = PlainDeclaration;
  bool LowerCase = false;
  bool ExtraField = false;
  std::string_view Missing;

  std::string Spelled(std::string_view Name) const {
    std::string Text(Name);
    if (LowerCase)
      for (char& C : Text) C = static_cast<char>(std::tolower(static_cast<unsigned char>(C)));
    return Text;
  }
};

// Values that stand in a row instead of its own, by column name as the layout spells it.
using TValues = std::vector<std::pair<std::string_view, std::string_view>>;

// The value row N holds in column C of the layout.
inline std::string OwnValue(int N, std::size_t C) {
  return "c" + std::to_string(C) + "r" + std::to_string(N);
}

inline const std::string_view* Replacement(const TValues& Values, std::string_view Column) {
  for (const auto& [Name, Value] : Values)
    if (Name == Column) return &Value;
  return nullptr;
}

inline std::string Fields(const TPacketShape& Shape = {}) {
  std::string Xml = "<METADATA><FIELDS>";
  if (Shape.ExtraField)
    Xml.append("<FIELD attrname=\"")
        .append(Shape.Spelled("EXTRA"))
        .append("\" fieldtype=\"string\" WIDTH=\"5\"/>");
  for (const URecordLayout::TColumn& Column : URecordLayout::RecordLayout)
    if (Column.FieldName != Shape.Missing)
      Xml.append("<FIELD attrname=\"")
          .append(Shape.Spelled(Column.FieldName))
          .append("\" fieldtype=\"string\" WIDTH=\"60\"/>");
  return Xml + "</FIELDS><PARAMS/></METADATA>";
}

// A packet of the twelve fields whose ROWDATA holds RowData as it is given.
inline std::string PacketWithRowData(std::string_view RowData, const TPacketShape& Shape = {}) {
  std::string Xml(Shape.Declaration);
  return Xml.append("<DATAPACKET Version=\"2.0\">")
      .append(Fields(Shape))
      .append("<ROWDATA>")
      .append(RowData)
      .append("</ROWDATA></DATAPACKET>");
}

// The attributes of row N, with Values in place of its own.
inline std::string Row(int N, const TValues& Values = {}, const TPacketShape& Shape = {}) {
  std::string Attributes;
  if (Shape.ExtraField) Attributes.append(Shape.Spelled("EXTRA")).append("=\"zz\" ");
  for (std::size_t C = 0; C < URecordLayout::RecordLayout.size(); ++C) {
    const std::string_view Name = URecordLayout::RecordLayout[C].FieldName;
    const std::string_view* Value = Replacement(Values, Name);
    Attributes.append(C == 0 ? "" : " ").append(Shape.Spelled(Name)).append("=\"");
    Attributes.append(Value ? std::string(*Value) : OwnValue(N, C)).append("\"");
  }
  return Attributes;
}

inline std::string Row(int N, std::string_view Column, std::string_view Value,
                       const TPacketShape& Shape = {}) {
  return Row(N, TValues{{Column, Value}}, Shape);
}

// A packet of rows 1 to Rows.
inline std::string Packet(int Rows, const TPacketShape& Shape = {}) {
  std::string RowData;
  for (int N = 1; N <= Rows; ++N) RowData.append("<ROW ").append(Row(N, {}, Shape)).append("/>");
  return PacketWithRowData(RowData, Shape);
}

// The line row N gives, with Values (as the file should hold them) in place of its own.
inline std::string Line(int N, const TValues& Values = {}) {
  std::string Text;
  for (std::size_t C = 0; C < URecordLayout::RecordLayout.size(); ++C) {
    const URecordLayout::TColumn& Column = URecordLayout::RecordLayout[C];
    const std::string_view* Value = Replacement(Values, Column.FieldName);
    Text +=
        URecordLayout::PadField(Value ? *Value : std::string_view(OwnValue(N, C)), Column.Width);
  }
  return Text + "\r\n";
}

inline std::string Line(int N, std::string_view Column, std::string_view Value) {
  return Line(N, TValues{{Column, Value}});
}

// The lines of rows 1 to Rows.
inline std::string Lines(int Rows) {
  std::string Text;
  for (int N = 1; N <= Rows; ++N) Text += Line(N);
  return Text;
}

}  // namespace UTestSupport
