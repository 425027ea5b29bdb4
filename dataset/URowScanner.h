// The rows of a loaded packet read again, a piece at a time and in file order, each row's
// values found in the same scan (URowStream hands them out as records, in the dataset's
// order). The scan trusts nothing: anything but what the load saw means the file changed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "UMarkupScanner.h"
#include "UPacketFields.h"
#include "UPacketFile.h"
#include "UPacketScan.h"

namespace URowScanner {

// One row as the scan found it; its values lie in the batch that holds it.
struct TRow {
  std::uint32_t Position;  // 1-based, among all the rows
  bool Visible;
  std::uint32_t FirstValue;
  std::uint32_t ValueCount;
};

// One piece of the rows: the bytes read, and the rows that end in it.
struct TBatch {
  UMarkupScanner::TScanBuffer Buffer;
  std::vector<TRow> Rows;
  std::vector<UPacketFields::TValueSpan> Values;
  bool Last = false;         // the rows end in this piece
  std::exception_ptr Error;  // the scan failed here
};

class TRowScanner {
 public:
  // Reads from the start of ROWDATA's content, as the load found it (Layout must outlive
  // the scanner), ChunkSize bytes at a time (more when one row is larger).
  TRowScanner(UPacketFile::TPacketSource& Source, const UPacketScan::TPacketLayout& Layout,
              std::size_t ChunkSize);
  ~TRowScanner();

  // Whether the rows have ended (or their scan failed).
  bool Finished() const noexcept;
  // Fills a batch with the next piece; a scan that fails stores its error in the batch.
  void Produce(TBatch& Batch);
  // Reads the start tag of the row at Offset on its own (a record that stands elsewhere than
  // where it lies) into Into; its values go to Values. Safe while another thread produces.
  void ReadRowAt(std::uint64_t Offset, UMarkupScanner::TScanBuffer& Into,
                 std::vector<UPacketFields::TValueSpan>& Values);

 private:
  struct TImpl;
  std::unique_ptr<TImpl> Impl;
};

// The failure of a packet whose bytes changed since it was loaded.
[[noreturn]] void ThrowChanged(const std::string& File, const std::string& Why);

}  // namespace URowScanner
