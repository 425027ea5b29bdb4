// The load of a packet, its first pass: the whole file read once and checked (a packet that
// cannot be read fails here, before any record is written), the fields and the change log
// taken from its metadata, and its rows counted, marked and, where the change log links them,
// noted, without keeping them.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "UPacketFields.h"
#include "UPacketFile.h"
#include "UPacketProlog.h"
#include "UReadOptions.h"

namespace ULoadScan {

// A visible row that the change log links to an earlier version: its record may stand
// elsewhere, so where it lies is noted.
struct TLinkedRow {
  std::uint32_t Row;     // 1-based position among the rows
  std::uint64_t Offset;  // where its "<ROW" lies in the file
};

// A place directly in ROWDATA (a row, another item, or text) from which the rows can be read
// on their own, with the number of rows before it: the load notes one every ChunkSize bytes
// or so, and the rows between two marks are read on whichever thread is free.
struct TRowMark {
  std::uint64_t Offset;  // where it lies in the file
  std::uint32_t RowsBefore;
};

struct TPacketLayout {
  // Whether the values are UTF-8: declared so, or undeclared with a BOM, or undeclared with
  // bytes that are all well-formed UTF-8 and not all ASCII.
  bool Utf8 = false;
  UPacketFields::TPacketFields Fields;
  std::string ChangeLog;           // PARAMS CHANGE_LOG, its references read
  std::uint32_t RowCount = 0;      // ROW elements of the rows, hidden ones included
  std::uint32_t RecordCount = 0;   // the visible ones
  bool HasRows = false;            // a ROWDATA element with content
  std::uint64_t RowsBegin = 0;     // where its content begins
  std::uint64_t RowsEnd = 0;       // just after its end tag
  std::vector<TRowMark> RowMarks;  // ascending, all after RowsBegin
  std::vector<TLinkedRow> LinkedRows;
};

// Reads the whole packet once. A packet that is not well formed, not a data packet, or one
// this reader does not take throws the load failure naming the source and the byte offset.
// Progress, if given, is called now and then (the window handles its events there).
TPacketLayout ScanPacket(UPacketFile::TPacketSource& Source,
                         const UPacketProlog::TPrologue& Prologue,
                         const UReadOptions::TReadOptions& Options,
                         const std::function<void()>& Progress = {});

}  // namespace ULoadScan
