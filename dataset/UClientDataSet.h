// The client dataset: loads one XML data packet and presents its visible records, in the
// engine's order, with named fields readable as Windows-1252 text.
//
// The load reads and checks the whole packet, so that one that cannot be read fails there;
// the records are then read again from the file as the cursor moves, from its first move or
// the first value read on, so that memory stays flat however large the packet
// (docs/ARCHITECTURE.md follows one value through the units).
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "UDataSetErrors.h"
#include "UPacketFields.h"
#include "UPacketFile.h"
#include "UReadOptions.h"

namespace UClientDataSet {

class TClientDataSet;

// Where the value of a field of the current record lies, as the dataset keeps it: the span of
// the record that holds it (its bytes, and whether they must be decoded). A slot belongs to the
// current record while its Generation is the dataset's; a move makes every slot stale at once.
struct TValueSlot {
  const UPacketFields::TValueSpan* Value = nullptr;
  std::uint32_t Generation = 0;
};

class TField {
 public:
  // The field's name as the packet declares it (fieldname, else attrname).
  const std::string& FieldName() const noexcept;
  const std::string& FieldType() const noexcept;
  // The value of the current record as Windows-1252 bytes; a missing value is empty text. A
  // value that cannot be given as text (a number that is none, a reference to an entity the
  // packet never declared, ...) throws EDatabaseError naming the field. The view stays valid
  // until the next AsString on this field or the next move. A missing value, and a text
  // value that needs no decoding (most of them), are given straight from the slot.
  std::string_view AsString() {
    if (Slot->Generation != *Generation) return {};  // no value in this record, or no record
    if (PlainText && !Slot->Value->NeedsDecoding) return {Slot->Value->Data, Slot->Value->Length};
    return ReadValue();
  }

 private:
  friend class TClientDataSet;
  TField(TClientDataSet* Owner, int Index, const TValueSlot* Slot, const std::uint32_t* Generation,
         bool PlainText)
      : Owner(Owner), Index(Index), Slot(Slot), Generation(Generation), PlainText(PlainText) {}
  std::string_view ReadValue();
  TClientDataSet* Owner;
  int Index;
  const TValueSlot* Slot;
  const std::uint32_t* Generation;
  bool PlainText;  // a text field: its value is its decoded text
};

// How the packet is read (UReadOptions).
using TReadOptions = UReadOptions::TReadOptions;

class TClientDataSet {
 public:
  TClientDataSet();
  ~TClientDataSet();
  TClientDataSet(const TClientDataSet&) = delete;
  TClientDataSet& operator=(const TClientDataSet&) = delete;

  void SetReadOptions(const TReadOptions& Options);

  // Drops any earlier contents, reads the whole file as a data packet, opens the dataset and
  // moves to its first record. Progress, if given, is called now and then during the load.
  void LoadFromFile(const std::filesystem::path& FileName,
                    const std::function<void()>& Progress = {});
  // The same for a packet file already open (UPacketFile::OpenFile), which the dataset then
  // holds until ReleaseFile or the next load.
  void LoadFromSource(std::unique_ptr<UPacketFile::TPacketSource> Source,
                      const std::filesystem::path& FileName,
                      const std::function<void()>& Progress = {});
  // The same for packet bytes already in memory; SourceName names them in errors.
  void LoadFromBytes(std::string Bytes, std::string_view SourceName = "<mem\u00f3ria>");
  // No effect when open; throws EDatabaseError when nothing has been loaded.
  void Open();
  void Close() noexcept;
  bool Active() const noexcept;
  // Lets go of the packet's file (the dataset keeps its fields and record count, and reads
  // the records from the file again at the next First), so that other programs may change
  // it. The cursor is left at the end.
  void ReleaseFile() noexcept;

  std::int32_t RecordCount() const noexcept;
  // The moves read the records from the file: one whose bytes changed since the load throws
  // EDatabaseError.
  void First();
  void Next();
  bool Eof() const noexcept;
  // 0-based number of the current record (RecordCount() at the end).
  std::int32_t RecNo() const noexcept;

  int FieldCount() const noexcept;
  TField& Fields(int Index);
  // Case-blind look-up, the first field of that name counting. nullptr when there is none.
  // A field looked up by name is one the program reads: its values are decoded where the
  // records are read (by the threads that read them ahead) when it is looked up before the
  // first move of the cursor or value read, or before a First that reads them again.
  TField* FindField(std::string_view Name) noexcept;
  // Same, but throws EDatabaseError naming the field when there is none.
  TField& FieldByName(std::string_view Name);

 private:
  friend class TField;
  struct TImpl;
  std::unique_ptr<TImpl> Impl;
};

}  // namespace UClientDataSet
