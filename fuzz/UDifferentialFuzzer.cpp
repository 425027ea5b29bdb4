// libFuzzer target: the streaming reader against the whole-document reader, on any bytes.
//
// The first two bytes choose how the streaming reader reads (pieces of 1 to 64 bytes, or of
// a few hundred; one thread or more, the load split in halves from any size or from 64 bytes
// of rows, one to three threads reading the records; which fields are looked up by name, and
// so decoded as the rows are read); the rest is the packet. Both readers must agree on
// whether it loads and, when it does, on the fields, the record count, and every value of
// every record, or the same failure for a value that cannot be read.
//
// Both readers decode values with the same code, so every raw value of the packet is also
// decoded by glibc's iconv (UIconvOracle), which must agree with that code.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "UClientDataSet.h"
#include "UDocumentReader.h"
#include "UIconvOracle.h"
#include "UXmlText.h"

using UClientDataSet::EDatabaseError;
using UClientDataSet::EDataSetError;
using UClientDataSet::TClientDataSet;
using UClientDataSet::TReadOptions;

namespace {

[[noreturn]] void Disagree(const char* What, const std::string& Detail) {
  std::fprintf(stderr, "the readers disagree: %s\n%s\n", What, Detail.c_str());
  std::abort();
}

// Loads the packet; the failure's text when it does not load.
bool Load(TClientDataSet& DataSet, const std::string& Bytes, std::string& Failure) {
  try {
    DataSet.LoadFromBytes(Bytes, "fuzz.xml");
    return true;
  } catch (const EDataSetError& Error) {
    Failure = Error.what();
    return false;
  }
}

// A value, or the failure to read it, as one comparable text.
std::string Read(TClientDataSet& DataSet, int Index) {
  try {
    return "=" + std::string(DataSet.Fields(Index).AsString());
  } catch (const EDatabaseError& Error) {
    return "!" + std::string(Error.what());
  }
}

// Every raw value of the packet decoded by the reader's code and by iconv: the two agree
// wherever the oracle reads the value at all.
void HoldValuesToIconv(const std::string& Packet) {
#ifdef TRADULO_HAS_ICONV
  static UIconvOracle::TIconvOracle Oracle;
  if (!Oracle.Usable()) Disagree("iconv cannot convert UTF-8 to WINDOWS-1252", "");
  UDocumentReader::TPacketDocument Document;
  try {
    const auto Source = UPacketFile::FromBytes(Packet, "fuzz.xml");
    UDocumentReader::ReadDocument(*Source, UPacketProlog::ReadPrologue(*Source), Document);
  } catch (const EDataSetError&) {
    return;
  }
  for (const UPacketFields::TValueSpan& Value : Document.Values) {
    const std::string_view Raw(Value.Data, Value.Length);
    const std::optional<std::string> Expected = Oracle.ValueText(Raw, Document.Utf8);
    if (!Expected) continue;
    std::string Read;
    UXmlText::TBadReference Bad;
    if (!UXmlText::AppendValue(Raw, Document.Utf8, Read, Bad) || Read != *Expected)
      Disagree("a value and iconv", std::string(Document.Utf8 ? "UTF-8: " : "8-bit: ") +
                                        std::string(Raw) + "\nread: " + Read +
                                        "\niconv: " + *Expected);
  }
#else
  (void)Packet;
#endif
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  if (Size < 2) return 0;
  TReadOptions Streaming;
  Streaming.ChunkSize = Data[0] < 200 ? 1 + Data[0] % 64 : 64 + 8 * Data[0];
  Streaming.Parallel = (Data[1] & 1) != 0;
  Streaming.ParallelFrom = (Data[1] & 2) != 0 ? 0 : 64;  // the load split in halves
  Streaming.RowWorkers = 1 + (Data[1] >> 2) % 3;         // threads reading the records
  TReadOptions Whole;
  Whole.WholeDocument = &UDocumentReader::ReadDocument;
  const std::string Packet(reinterpret_cast<const char*>(Data) + 2, Size - 2);

  try {
    TClientDataSet A, B;
    A.SetReadOptions(Streaming);
    B.SetReadOptions(Whole);
    std::string FailureA, FailureB;
    const bool LoadedA = Load(A, Packet, FailureA);
    const bool LoadedB = Load(B, Packet, FailureB);
    if (LoadedA != LoadedB)
      Disagree("whether the packet loads",
               "streaming: " + (LoadedA ? std::string("loads") : FailureA) +
                   "\nwhole document: " + (LoadedB ? std::string("loads") : FailureB));
    if (!LoadedA) return 0;
    HoldValuesToIconv(Packet);
    if (A.FieldCount() != B.FieldCount()) Disagree("the field count", "");
    for (int Index = 0; Index < A.FieldCount(); ++Index)
      if (A.Fields(Index).FieldName() != B.Fields(Index).FieldName() ||
          A.Fields(Index).FieldType() != B.Fields(Index).FieldType())
        Disagree("a field's name or type", A.Fields(Index).FieldName());
    // Every other field looked up by name (which one first, from the first byte): the streaming
    // reader then decodes its values where it reads the rows, the others when they are read.
    for (int Index = Data[0] & 1; Index < A.FieldCount(); Index += 2)
      A.FindField(A.Fields(Index).FieldName());
    if (A.RecordCount() != B.RecordCount())
      Disagree("the record count",
               std::to_string(A.RecordCount()) + " / " + std::to_string(B.RecordCount()));
    for (A.First(), B.First(); !A.Eof() || !B.Eof(); A.Next(), B.Next()) {
      if (A.Eof() != B.Eof()) Disagree("where the records end", std::to_string(A.RecNo()));
      for (int Index = 0; Index < A.FieldCount(); ++Index) {
        const std::string ValueA = Read(A, Index), ValueB = Read(B, Index);
        if (ValueA != ValueB)
          Disagree("a value", "record " + std::to_string(A.RecNo()) + ", field " +
                                  A.Fields(Index).FieldName() + ": " + ValueA + " / " + ValueB);
      }
    }
  } catch (const std::exception& Error) {
    std::fprintf(stderr, "unexpected exception out of a reader: %s\n", Error.what());
    std::abort();
  }
  return 0;
}
