// The load's scanner of a packet (UPacketScan): the file read a piece at a time and checked
// item by item as the packet's structure is followed (UPacketScan.cpp), and its rows counted,
// marked and, in a large packet, read in two halves on two threads (UPacketScanRows.cpp).
#pragma once

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "UCodePage1252.h"
#include "UMarkupScanner.h"
#include "UPacketFields.h"
#include "UPacketFile.h"
#include "UPacketProlog.h"
#include "UPacketScan.h"

namespace UPacketScan {

// What an open element is to the packet: the root, the first METADATA in it, the first
// FIELDS and PARAMS in that, the first ROWDATA in the root, a row, or anything else.
enum class TContext : unsigned char { Other, Root, Metadata, Fields, Params, RowData, Row };

struct TOpen {
  std::string Name;
  TContext Context;
};

class TPacketScanner {
 public:
  TPacketScanner(UPacketFile::TPacketSource& Source, const UPacketProlog::TPrologue& Prologue,
                 const TScanOptions& Options, const std::vector<std::uint32_t>* KnownLinks)
      : Source(Source),
        Options(Options),
        Buffer(std::max<std::size_t>(Options.ChunkSize, 1)),
        CheckUtf8(Prologue.Encoding == UPacketProlog::TEncoding::Undeclared && !Prologue.Bom) {
    Layout.Utf8 = Prologue.Encoding == UPacketProlog::TEncoding::Utf8 ||
                  (Prologue.Encoding == UPacketProlog::TEncoding::Undeclared && Prologue.Bom);
    Layout.Fields = UPacketFields::TPacketFields(Layout.Utf8);
    Base = Prologue.Start;
    if (KnownLinks) {
      Links = *KnownLinks;
      LinksKnown = true;
    }
  }

  // The second half of a large packet's rows: from Start, a "<ROW" inside the packet's
  // ROWDATA, to the end of the file, read by another thread while the first half is.
  TPacketScanner(UPacketFile::TPacketSource& Source, const TScanOptions& Options, bool CheckUtf8,
                 std::uint64_t Start, const std::atomic<bool>& Stop,
                 const UPacketFields::TPacketFields* Fields)
      : Source(Source),
        Options(Options),
        Buffer(std::max<std::size_t>(Options.ChunkSize, 1)),
        CheckUtf8(CheckUtf8),
        StopFlag(&Stop) {
    Base = Start;
    NextMark = Start;
    Stack = {{"DATAPACKET", TContext::Root}, {"ROWDATA", TContext::RowData}};
    SeenRoot = true;
    LinksKnown = true;
    KnownFields = Fields;
  }

  // A second half still being read stops (and is waited for) before anything it reads of
  // this one goes.
  ~TPacketScanner() { Half.reset(); }
  TPacketScanner(const TPacketScanner&) = delete;
  TPacketScanner& operator=(const TPacketScanner&) = delete;

  // Reads the whole packet: its layout, or the load failure.
  TPacketLayout Run();

  // A second half that meets what only the whole can judge (an element of the root after
  // the rows) gives up; the first half then reads on alone.
  struct TGiveUp {};

  // Runs a second half (on its own thread); Error holds its load failure, if any.
  void RunHalf(std::exception_ptr& Error, bool& GaveUp) noexcept;

  // Set when the change log came after the rows: their places must be noted in a second read.
  std::optional<std::vector<std::uint32_t>> LateLinks;
  // Set when the fields must be read again in UTF-8 (see Finish).
  bool ReadAgainAsUtf8 = false;

 private:
  char* Data() noexcept { return Buffer.Data(); }
  std::int64_t OffsetOf(const char* At) noexcept {
    return static_cast<std::int64_t>(Base + static_cast<std::uint64_t>(At - Data()));
  }

  std::uint64_t MarkEvery() const noexcept { return std::max<std::size_t>(Options.ChunkSize, 1); }
  // Marks the item or text at P, directly in ROWDATA, after RowsBefore rows.
  void Mark(const char* P, std::uint32_t RowsBefore);

  // Keeps the bytes from P on at the start of the buffer and reads more after them. False,
  // with nothing changed, when the file has no more.
  bool Refill(const char*& P);

  // Looks at bytes just read: a NUL is never part of a packet; an undeclared file may turn
  // out to be UTF-8.
  void Arrived(const char* Bytes, std::size_t Count);

  // Reads the file from the start (or a second half from where it begins) to its end, item
  // by item.
  void Scan();

  // The fields whose names rows are read with: the packet's, once its FIELDS have all been
  // seen (a row's attribute names are then recognised at once rather than byte by byte).
  const UPacketFields::TPacketFields* RowKeys() const noexcept {
    return KnownFields ? KnownFields : (FieldsClosed ? &Layout.Fields : nullptr);
  }

  // The row whose "<ROW" is at P, counted (and marked, and noted when the change log links
  // it); nullptr when it goes on past End.
  const char* ReadRow(const char* P, const char* End);

  // The context an element opened under the current one has.
  TContext ContextOf(std::string_view Name) const noexcept;

  // A start tag other than a row's, and what it makes of the packet; nullptr when it goes on
  // past End.
  const char* ReadStartTag(const char* P, const char* End);

  // An end tag, which must close the element open last; nullptr when it goes on past End.
  const char* ReadEnd(const char* P, const char* End);

  // The second half of a large packet's rows, read meanwhile by another thread.
  struct THalf {
    std::uint64_t At = 0;  // where it begins: a "<ROW" in the middle of the rows
    std::atomic<bool> Stop{false};
    std::unique_ptr<TPacketScanner> Scan;
    std::exception_ptr Error;
    bool GaveUp = false;
    bool Done = false;
    std::mutex Mutex;
    std::condition_variable Finished;
    std::thread Thread;
    ~THalf() {
      Stop = true;
      if (Thread.joinable()) Thread.join();
    }
  };

  // Just inside the packet's ROWDATA: starts a thread on the second half of the rows, from
  // the first row that begins after the middle of the file, when it pays and nothing needs
  // the rows in one piece (a change log that links rows needs their places in order).
  void SplitRows();

  // This half has come to (or past) where the other began. True when the other's reading
  // completes this one's (the caller stops); false when this half must read on alone.
  bool JoinHalf(const char* P);

  // What can only be judged once the whole file is read.
  void Finish();

  UPacketFile::TPacketSource& Source;
  const TScanOptions& Options;
  UMarkupScanner::TScanBuffer Buffer;
  std::uint64_t Base = 0;  // where the buffer's first byte lies in the file
  std::size_t Held = 0;    // how many bytes it holds
  bool CheckUtf8;
  UCodePage1252::TUtf8Check Utf8Check;
  std::size_t Pieces = 0;
  const std::atomic<bool>* StopFlag = nullptr;  // set in a second half: stop when it is
  std::unique_ptr<THalf> Half;                  // a second half being read meanwhile
  bool Joined = false;
  UCodePage1252::TUtf8Check::TVerdict JoinedVerdict = UCodePage1252::TUtf8Check::TVerdict::Ascii;
  UCodePage1252::TUtf8Check::TVerdict HalfVerdict = UCodePage1252::TUtf8Check::TVerdict::Ascii;

  TPacketLayout Layout;
  std::vector<TOpen> Stack;
  const UPacketFields::TPacketFields* KnownFields = nullptr;   // a second half's fields
  const UPacketFields::TPacketFields* StateFieldOf = nullptr;  // the fields StateField is of:
  int StateField = -1;  // the one whose attribute is RowState
  bool FieldsClosed = false;
  bool NamesDependOnEncoding = false;
  std::vector<std::uint32_t> Links;  // the rows the change log links, ascending
  bool LinksKnown = false;
  std::size_t NextLink = 0;
  std::uint64_t NextMark = 0;  // the first place among the rows from here on is marked
  bool SeenRoot = false, RootClosed = false;
  bool MetadataSeen = false, FieldsSeen = false, ParamsSeen = false, RowDataSeen = false;
  std::int64_t RootOffset = -1, MetadataOffset = -1;
};

}  // namespace UPacketScan
