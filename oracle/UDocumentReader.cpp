/*
 * Reads a whole packet into memory, parses a copy of it in place with pugixml, and fills a
 * TPacketDocument whose value spans point into the untouched original bytes. TReader::Read runs
 * the steps in a fixed order: it rejects NUL bytes, parses, checks what lies at the top level,
 * finds DATAPACKET/METADATA/FIELDS and the optional PARAMS, settles Utf8, checks every reference,
 * then reads the field declarations and the rows. Raw maps each attribute value in the copy back
 * to the same offset in Out.Bytes, which works only because the copy matches those bytes offset
 * for offset. The rows come out in the order UChangeLog::RecordOrder gives.
 */
#include "UDocumentReader.h"

#include <algorithm>
#include <cstring>
#include <pugixml.hpp>

#include "UChangeLog.h"
#include "UCodePage1252.h"
#include "UDataSetErrors.h"
#include "UPacketMetadata.h"
#include "UXmlText.h"

namespace UDocumentReader {

namespace {

using UClientDataSet::QuoteValue;
using UClientDataSet::ThrowPacket;

// The tree keeps every kind of node at the top level, so what lies outside the root can be
// checked; values are left as written (they are read from the bytes when asked for).
constexpr unsigned Options = pugi::parse_wconv_attribute | pugi::parse_fragment | pugi::parse_pi |
                             pugi::parse_declaration | pugi::parse_doctype | pugi::parse_comments |
                             pugi::parse_cdata;

// Whether a DOCTYPE's text (after "<!DOCTYPE") declares anything: an internal subset "[...]"
// or a markup declaration, outside quoted strings, comments and processing instructions.
bool DeclaresAnything(std::string_view Text) {
  // Scans outside quoted strings, comments and processing instructions; if a quote, comment or
  // instruction is never closed, the scan stops and answers false. For example, `root SYSTEM
  // "a[b"` skips the quoted bracket and gives false.
  for (std::size_t I = 0; I < Text.size(); ++I) {
    const char C = Text[I];
    if (C == '[') return true;
    if (C == '"' || C == '\'') {
      const std::size_t Close = Text.find(C, I + 1);
      if (Close == std::string_view::npos) return false;
      I = Close;
    } else if (Text.compare(I, 4, "<!--") == 0) {
      const std::size_t Close = Text.find("-->", I + 4);
      if (Close == std::string_view::npos) return false;
      I = Close + 2;
    } else if (Text.compare(I, 2, "<?") == 0) {
      const std::size_t Close = Text.find("?>", I + 2);
      if (Close == std::string_view::npos) return false;
      I = Close + 1;
    } else if (Text.compare(I, 2, "<!") == 0) {
      return true;
    }
  }
  return false;
}

class TReader {
 public:
  TReader(UPacketFile::TPacketSource& Source, const UPacketProlog::TPrologue& Prologue,
          TPacketDocument& Into)
      : File(Source.Name()), Prologue(Prologue), Out(Into) {
    Out.Bytes.resize(Source.Size());
    // The size is cut to the bytes ReadAt actually returned, which may be fewer than Size()
    // reported.
    Out.Bytes.resize(Source.ReadAt(0, Out.Bytes.data(), Out.Bytes.size()));
  }

  void Read() {
    const std::string& Bytes = Out.Bytes;
    // pugixml would treat a NUL as the end of its text, so the byte is refused first and its
    // offset is reported.
    if (const void* Nul = std::memchr(Bytes.data(), 0, Bytes.size()))
      ThrowPacket(File, static_cast<const char*>(Nul) - Bytes.data(),
                  "XML malformado: byte nulo (0x00), que n\u00e3o pode estar num arquivo XML");
    // The parser ends its buffer at its last byte, which it then never sees as text: a blank
    // after the packet's bytes is that byte.
    Copy = Bytes + ' ';
    // Parsing in place changes Copy and leaves Out.Bytes as read; an offset into Copy is the same
    // offset into Out.Bytes.
    const pugi::xml_parse_result Result =
        Document.load_buffer_inplace(Copy.data(), Copy.size(), Options, pugi::encoding_utf8);
    if (!Result)
      ThrowPacket(File, Result.offset, std::string("XML malformado: ") + Result.description());
    const pugi::xml_node Root = TopLevel();
    if (std::strcmp(Root.name(), "DATAPACKET") != 0)
      ThrowPacket(
          File, OffsetOf(Root),
          "o elemento raiz \u00e9 " + QuoteValue(Root.name()) + ", n\u00e3o \"DATAPACKET\"");
    const pugi::xml_node Metadata = Root.child("METADATA");
    if (!Metadata) ThrowPacket(File, OffsetOf(Root), "falta o elemento METADATA");
    const pugi::xml_node FieldList = Metadata.child("FIELDS");
    if (!FieldList) ThrowPacket(File, OffsetOf(Metadata), "falta o elemento METADATA/FIELDS");
    std::string ChangeLog;
    if (const pugi::xml_node Params = Metadata.child("PARAMS")) {
      // RefuseDelta gets the DATASET_DELTA text and the PARAMS offset to report with.
      UPacketMetadata::RefuseDelta(
          UPacketMetadata::AttributeText(Raw(Params.attribute("DATASET_DELTA"))), File,
          OffsetOf(Params));
      ChangeLog = UPacketMetadata::AttributeText(Raw(Params.attribute("CHANGE_LOG")));
    }
    // The packet is read as UTF-8 when the prologue declares it, or when nothing is declared and
    // there is a BOM or the whole file checks as UTF-8; otherwise values are 8-bit.
    Out.Utf8 = Prologue.Encoding == UPacketProlog::TEncoding::Utf8 ||
               (Prologue.Encoding == UPacketProlog::TEncoding::Undeclared &&
                (Prologue.Bom || WholeFileIsUtf8()));
    CheckReferences(Root);
    // TPacketFields must know Utf8 before ReadFields adds to it, so this step follows the encoding
    // decision.
    Out.Fields = UPacketFields::TPacketFields(Out.Utf8);
    ReadFields(FieldList);
    ReadRows(Root.child("ROWDATA"), ChangeLog);
  }

 private:
  // The document's one element, with nothing but declarations, processing instructions,
  // comments and a DOCTYPE before it, and nothing but the first three after it.
  pugi::xml_node TopLevel() {
    pugi::xml_node Root;
    // Without parse_ws_pcdata, blanks between top-level nodes, and the added trailing blank, make
    // no text nodes, so only real text is refused here.
    for (pugi::xml_node Node = Document.first_child(); Node; Node = Node.next_sibling()) {
      switch (Node.type()) {
        case pugi::node_element:
          if (Root)
            ThrowPacket(File, OffsetOf(Node),
                        "XML malformado: outro elemento depois do elemento raiz");
          Root = Node;
          break;
        case pugi::node_doctype:
          if (Root) ThrowPacket(File, -1, "XML malformado: DOCTYPE fora do pr\u00f3logo");
          if (DeclaresAnything(Node.value()))
            ThrowPacket(File, -1,
                        "XML malformado: o DOCTYPE tem declara\u00e7\u00f5es internas, o que "
                        "n\u00e3o \u00e9 lido");
          break;
        case pugi::node_pcdata:
        case pugi::node_cdata:
          ThrowPacket(File, -1, "XML malformado: texto fora do elemento raiz");
        default:
          break;
      }
    }
    // An input holding only comments, declarations or a DOCTYPE ends here.
    if (!Root) ThrowPacket(File, -1, "XML malformado: nenhum elemento");
    return Root;
  }

  bool WholeFileIsUtf8() const {
    UCodePage1252::TUtf8Check Check;
    // Only the bytes from Prologue.Start to the end are checked.
    Check.Feed(Out.Bytes.data() + Prologue.Start, Out.Bytes.size() - Prologue.Start);
    return Check.Finish() == UCodePage1252::TUtf8Check::TVerdict::Utf8;
  }

  std::int64_t OffsetOf(pugi::xml_node Node) const {
    const std::ptrdiff_t Offset = Node.offset_debug();
    // The parser's offset points at the element's name, so one byte back is its '<'; an offset of
    // 0 or less becomes -1, meaning no offset.
    return Offset > 0 ? static_cast<std::int64_t>(Offset) - 1 : -1;
  }

  // The raw text of an attribute's value in the packet's bytes (the tree's copy was changed
  // in place): from its first byte to its closing quote, which precedes nothing else.
  std::string_view Raw(pugi::xml_attribute Attribute) const {
    if (!Attribute) return {};
    // The value's pointer lies inside Copy, so its distance from Copy.data() indexes the same
    // value in Out.Bytes.
    const std::size_t At = static_cast<std::size_t>(Attribute.value() - Copy.data());
    const char Quote = Out.Bytes[At - 1];
    // The value between quotes cannot hold its own quote, so the first match after At closes it.
    // For example, for a="x&amp;y" this returns x&amp;y as written, while the tree holds the
    // normalized text.
    const std::size_t End = Out.Bytes.find(Quote, At);
    return std::string_view(Out.Bytes).substr(At, End - At);
  }

  // Every attribute value and every text of the root and under it: one with a reference that
  // cannot be resolved makes the packet not well formed.
  void CheckReferences(pugi::xml_node Root) {
    // traverse visits only what lies below Root, so Root's own attributes are checked before it.
    struct TChecker : pugi::xml_tree_walker {
      explicit TChecker(TReader& Reader) : Reader(Reader) {}
      bool for_each(pugi::xml_node& Node) override {
        if (Node.type() == pugi::node_element)
          Reader.CheckAttributes(Node);
        else if (Node.type() == pugi::node_pcdata)
          Reader.Check(Node.value(), Reader.Copy.data());
        return true;
      }
      TReader& Reader;
    } Checker(*this);
    CheckAttributes(Root);
    Root.traverse(Checker);
  }

  void CheckAttributes(pugi::xml_node Element) {
    for (pugi::xml_attribute Attribute = Element.first_attribute(); Attribute;
         Attribute = Attribute.next_attribute())
      Check(Raw(Attribute), Out.Bytes.data());
  }

  // Text, which lies in the bytes that start at Origin.
  void Check(std::string_view Text, const char* Origin) {
    UXmlText::TBadReference Bad;
    // The reported offset is where the text starts within Origin's bytes plus where the bad
    // reference starts inside the text.
    if (UXmlText::FindBadReference(Text, Bad))
      ThrowPacket(File, Text.data() - Origin + static_cast<std::ptrdiff_t>(Bad.Offset),
                  "XML malformado: " + UClientDataSet::BadReferenceReason(Bad.Text));
  }

  void ReadFields(pugi::xml_node FieldList) {
    for (pugi::xml_node Node = FieldList.first_child(); Node; Node = Node.next_sibling()) {
      // Children other than FIELD elements, such as comments or other elements, are skipped.
      if (Node.type() != pugi::node_element || std::strcmp(Node.name(), "FIELD") != 0) continue;
      UPacketFields::TFieldDeclaration Declaration;
      Declaration.Offset = OffsetOf(Node);
      Declaration.HasAttrName = static_cast<bool>(Node.attribute("attrname"));
      Declaration.AttrName = Raw(Node.attribute("attrname"));
      Declaration.FieldName = Raw(Node.attribute("fieldname"));
      Declaration.FieldType = Raw(Node.attribute("fieldtype"));
      Declaration.SubType = Raw(Node.attribute("SUBTYPE"));
      Declaration.HasTagName = static_cast<bool>(Node.attribute("tagname"));
      Out.Fields.Add(Declaration, File);
    }
  }

  void ReadRows(pugi::xml_node RowData, std::string_view ChangeLog) {
    struct TRow {
      std::uint32_t FirstValue, ValueCount;
    };
    std::vector<TRow> Rows;  // the visible ones, by position
    std::vector<std::uint32_t> Positions;
    std::uint32_t Position = 0;
    // A missing ROWDATA gives a null node with no children, so there are no rows and Position
    // stays 0.
    for (pugi::xml_node Row = RowData.first_child(); Row; Row = Row.next_sibling()) {
      if (Row.type() != pugi::node_element || std::strcmp(Row.name(), "ROW") != 0) continue;
      // Position counts every ROW from 1, hidden ones included, so positions match the numbering
      // the change log uses.
      ++Position;
      const std::uint32_t State = UPacketFields::RowStateOf(
          Raw(Row.attribute(UPacketFields::RowStateName.data())), Position, OffsetOf(Row), File);
      if (!UPacketFields::IsVisible(State)) continue;
      const auto First = static_cast<std::uint32_t>(Out.Values.size());
      for (pugi::xml_attribute Attribute = Row.first_attribute(); Attribute;
           Attribute = Attribute.next_attribute()) {
        const int Field = Out.Fields.Match(Attribute.name(), Out.Fields.Fields().size());
        // Attributes that match no declared field, the row-state attribute among them, store no
        // value.
        if (Field < 0) continue;
        const std::string_view Value = Raw(Attribute);
        // Each span points into Out.Bytes, so it stays valid as long as the document owns those
        // bytes.
        Out.Values.push_back({Value.data(), static_cast<std::uint32_t>(Value.size()),
                              static_cast<std::uint32_t>(Field),
                              UXmlText::NeedsDecoding(Value, Out.Utf8)});
      }
      Rows.push_back({First, static_cast<std::uint32_t>(Out.Values.size()) - First});
      Positions.push_back(Position);
    }
    const std::vector<std::uint32_t> Order =
        UChangeLog::RecordOrder(ChangeLog, Position, Positions);
    Out.Records.reserve(Order.size());
    for (const std::uint32_t Row : Order) {
      const auto Index = static_cast<std::size_t>(
          std::lower_bound(Positions.begin(), Positions.end(), Row) - Positions.begin());
      Out.Records.push_back({Rows[Index].FirstValue, Rows[Index].ValueCount});
    }
  }

  const std::string& File;
  const UPacketProlog::TPrologue& Prologue;
  TPacketDocument& Out;
  // Copy is declared before Document, so the tree, which points into Copy, is destroyed first.
  std::string Copy;
  pugi::xml_document Document;
};

}  // namespace

void ReadDocument(UPacketFile::TPacketSource& Source, const UPacketProlog::TPrologue& Prologue,
                  TPacketDocument& Into) {
  // The reader is a temporary; everything it produced is left in Into.
  TReader(Source, Prologue, Into).Read();
}

}  // namespace UDocumentReader
