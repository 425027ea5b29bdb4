// Packets of any fields for the reader's tests, and what a dataset shows of them.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "UClientDataSet.h"
#include "UDocumentReader.h"
#include "UPacketBuilder.h"
#include "UTestSupport.h"

namespace UDataSetTestKit {

using UTestSupport::PlainDeclaration;
using UTestSupport::Utf8Declaration;

// A packet as the engine writes it, from the inner XML of FIELDS and ROWDATA.
inline std::string Packet(std::string_view Fields, std::string_view Rows,
                          std::string_view Params = "",
                          std::string_view Declaration = PlainDeclaration) {
  return std::string(Declaration) + "<DATAPACKET Version=\"2.0\"><METADATA><FIELDS>" +
         std::string(Fields) + "</FIELDS><PARAMS" + std::string(Params) + "/></METADATA><ROWDATA>" +
         std::string(Rows) + "</ROWDATA></DATAPACKET>";
}

// One string field S and one row holding Value, under a declaration.
inline std::string OneValue(std::string_view Declaration, std::string_view Value) {
  return Packet("<FIELD attrname=\"S\" fieldtype=\"string\" WIDTH=\"50\"/>",
                "<ROW S=\"" + std::string(Value) + "\"/>", "", Declaration);
}

inline std::unique_ptr<UClientDataSet::TClientDataSet> Load(
    std::string Bytes, UClientDataSet::TReadOptions Options = {}) {
  auto DataSet = std::make_unique<UClientDataSet::TClientDataSet>();
  DataSet->SetReadOptions(Options);
  DataSet->LoadFromBytes(std::move(Bytes), "teste.xml");
  return DataSet;
}

// The values of one field over all records, joined with '|'.
inline std::string Column(UClientDataSet::TClientDataSet& DataSet, std::string_view Name) {
  UClientDataSet::TField& Field = DataSet.FieldByName(Name);
  std::string Joined;
  for (DataSet.First(); !DataSet.Eof(); DataSet.Next()) {
    if (DataSet.RecNo() > 0) Joined += '|';
    Joined += Field.AsString();
  }
  return Joined;
}

// Every value of every record in order, a value that cannot be read as "!" and its reason.
inline std::vector<std::string> AllValues(UClientDataSet::TClientDataSet& DataSet) {
  std::vector<std::string> Values;
  for (DataSet.First(); !DataSet.Eof(); DataSet.Next())
    for (int Index = 0; Index < DataSet.FieldCount(); ++Index) {
      try {
        Values.emplace_back(DataSet.Fields(Index).AsString());
      } catch (const UClientDataSet::EDatabaseError& Error) {
        Values.push_back(std::string("!") + Error.what());
      }
    }
  return Values;
}

// The packet read whole by the reference reader (oracle/UDocumentReader).
inline UClientDataSet::TReadOptions WholeDocument() {
  UClientDataSet::TReadOptions Options;
  Options.WholeDocument = &UDocumentReader::ReadDocument;
  return Options;
}

// The ways of reading a packet that must all give the same: the program's, pieces of a few
// bytes on one thread and on two (the load split in halves whatever the size), and the
// whole document.
inline std::vector<UClientDataSet::TReadOptions> EveryWayOfReading() {
  // Two threads even for a small packet: the load's second half starts in the middle; and
  // three workers reading the records' segments, whatever the cores.
  return {{nullptr, std::size_t(256) << 10, true},
          {nullptr, 7, false},
          {nullptr, 7, true, 0, 3},
          WholeDocument()};
}

}  // namespace UDataSetTestKit
