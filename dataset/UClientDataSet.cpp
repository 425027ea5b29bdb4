#include "UClientDataSet.h"

#include <algorithm>
#include <deque>
#include <new>
#include <vector>

#include "UCodePage1252.h"
#include "ULoadScan.h"
#include "UPacketDocument.h"
#include "UPacketFields.h"
#include "UPacketFile.h"
#include "UPacketProlog.h"
#include "URecordStream.h"
#include "UXmlText.h"

namespace UClientDataSet {

namespace {

using UCodePage1252::SameTextAscii;

const std::string NoText;

}  // namespace

struct TClientDataSet::TImpl {
  TReadOptions Options;

  // Where the packet comes from: a file (let go of between reads of its records) or bytes.
  std::filesystem::path FilePath;
  bool FromFile = false;
  std::string SourceName;
  std::uint64_t SourceSize = 0;
  std::unique_ptr<UPacketFile::TPacketSource> Source;

  // What the load found, by one way or the other.
  std::unique_ptr<ULoadScan::TPacketLayout> Layout;
  std::unique_ptr<UPacketDocument::TPacketDocument> Document;
  const UPacketFields::TPacketFields* Packet = nullptr;
  bool Utf8 = false;
  std::deque<TField> FieldObjects;

  // The cursor.
  std::unique_ptr<URecordStream::TRecordStream> Stream;
  bool Open = false;
  std::int32_t Count = 0;
  std::int32_t Current = 0;
  bool AtEnd = true;
  bool AtFirst = false;  // on the first record of a stream that has not moved yet
  // On the first record of a loaded packet whose records have not been read yet: they are
  // read from the first move or value read on, once the run has looked up its fields.
  bool Pending = false;

  // The current record's value of each field that takes values and is kept with the records;
  // a slot is set when its Generation is the record's (so a move costs nothing per field). No
  // record, no generation of a slot: Generation is then one that no slot has.
  using TSlot = TValueSlot;
  std::vector<TSlot> Slots;
  std::uint32_t Generation = 0;
  // Per field that takes values, whether its values come with each record (all of them from a
  // whole document; from the records read, those of the fields looked up by name before they
  // were read, decoded as they are read). The values of the others come from the record read
  // whole, at the first of them asked for in a record, into WholeSlots.
  std::vector<unsigned char> Kept;
  std::vector<TSlot> WholeSlots;
  std::uint32_t WholeGeneration = 0;  // the record WholeSlots hold
  // The slot every field not kept (or not read yet) points to: its generation is always the
  // field's, and its value must always be read (Value tells what it is).
  static constexpr UPacketFields::TValueSpan Unread{nullptr, 0, 0, true};
  static constexpr TSlot Unkept{&Unread, 1};
  // Per field, the decoded and the typed text of its latest value; made when the field first
  // needs one (a packet may declare many more fields than are read).
  struct TScratch {
    std::string Decoded, Typed;
  };
  std::vector<std::unique_ptr<TScratch>> Scratch;
  // Per field that takes values, whether a field of it was looked up by name: the values of
  // these are decoded ahead, by the threads that read the rows.
  std::vector<unsigned char> Wanted;

  void Reset() noexcept {
    Stream.reset();
    Source.reset();
    Layout.reset();
    Document.reset();
    Packet = nullptr;
    FieldObjects.clear();
    Slots.clear();
    WholeSlots.clear();
    Kept.clear();
    Scratch.clear();
    Wanted.clear();
    Open = false;
    Count = Current = 0;
    AtEnd = true;
    AtFirst = Pending = false;
  }

  void Load(TClientDataSet* Owner, std::unique_ptr<UPacketFile::TPacketSource> NewSource,
            const std::function<void()>& Progress) {
    try {
      Source = std::move(NewSource);
      SourceName = Source->Name();
      SourceSize = Source->Size();
      const UPacketProlog::TPrologue Prologue = UPacketProlog::ReadPrologue(*Source);
      if (Options.WholeDocument) {
        Document = std::make_unique<UPacketDocument::TPacketDocument>();
        Options.WholeDocument(*Source, Prologue, *Document);
        Source.reset();
        Packet = &Document->Fields;
        Utf8 = Document->Utf8;
        Count = static_cast<std::int32_t>(Document->Records.size());
      } else {
        Layout = std::make_unique<ULoadScan::TPacketLayout>(
            ULoadScan::ScanPacket(*Source, Prologue, Options, Progress));
        Packet = &Layout->Fields;
        Utf8 = Layout->Utf8;
        Count = static_cast<std::int32_t>(Layout->RecordCount);
      }
      const std::size_t FieldCount = Packet->Fields().size();
      Slots.assign(FieldCount, TSlot{});
      WholeSlots.assign(FieldCount, TSlot{});
      Scratch.resize(FieldCount);
      Wanted.assign(FieldCount, 0);
      Kept.assign(FieldCount, Document ? 1 : 0);
      Generation = WholeGeneration = 0;
      for (std::size_t Index = 0; Index < FieldCount; ++Index)
        FieldObjects.push_back(
            TField(Owner, static_cast<int>(Index), &Unkept, &Unkept.Generation,
                   Packet->Fields()[Index].Kind.Kind == UTypedValue::TKind::Text));
      AttachFields();
      Open = true;
      if (Document) {
        First();
      } else {
        // On the first record, read at the first move or value read (Count 0: none to read).
        AtEnd = Count == 0;
        Pending = !AtEnd;
      }
    } catch (const std::bad_alloc&) {
      Reset();
      ThrowPacket(SourceName, -1, "mem\u00f3ria insuficiente para ler o pacote", TLead::CannotLoad);
    } catch (...) {
      Reset();
      throw;
    }
  }

  // Each field to its slot: its own when its values are kept, otherwise Unkept.
  void AttachFields() noexcept {
    for (TField& Field : FieldObjects) {
      const std::uint32_t Owner = Packet->Fields()[static_cast<std::size_t>(Field.Index)].ValueOf;
      Field.Slot = Kept[Owner] ? &Slots[Owner] : &Unkept;
      Field.Generation = Kept[Owner] ? &Generation : &Unkept.Generation;
    }
  }

  // The records read from the first: at the first move, or the first value asked for.
  void StartRecords() {
    Pending = false;
    AtFirst = false;
    Stale();
    First();
  }

  // The slots of a record's values (a new generation of them).
  void Populate(const UPacketFields::TValueSpan* Values, std::size_t Count) noexcept {
    Stale();
    Fill(Slots, Values, Count);
  }
  void Fill(std::vector<TSlot>& Into, const UPacketFields::TValueSpan* Values,
            std::size_t Count) const noexcept {
    // Last to first: of a repeated attribute, the first counts.
    for (std::size_t Index = Count; Index > 0; --Index)
      Into[Values[Index - 1].Field] = {Values + Index - 1, Generation};
  }

  // Reads the next record of the stream, or notes the end (and lets go of the file).
  void Advance() {
    bool Found;
    try {
      Found = Stream->Next();
    } catch (const std::bad_alloc&) {
      throw EDatabaseError("mem\u00f3ria insuficiente para ler os registros de \"" + SourceName +
                           "\"");
    }
    if (Found) {
      Populate(Stream->Values(), Stream->ValueCount());
      AtEnd = false;
    } else {
      // The file stays open: a First reads it again, never another file at its path.
      AtEnd = true;
      Stale();
      Stream.reset();
    }
  }

  // No current record: every slot stale.
  void Stale() noexcept {
    if (++Generation == 0) {
      for (TSlot& Slot : Slots) Slot.Generation = 0;
      for (TSlot& Slot : WholeSlots) Slot.Generation = 0;
      WholeGeneration = 0;
      Generation = 1;
    }
  }

  void First() {
    if (!Open) return;
    Current = 0;
    Pending = false;
    if (Document) {
      AtEnd = Count == 0;
      if (AtEnd)
        Stale();
      else
        ShowDocumentRecord();
      return;
    }
    if (AtFirst) return;
    Stream.reset();
    // No record to show (an empty packet, or every row deleted): the load saw it all.
    if (Count == 0) {
      AtEnd = true;
      Stale();
      return;
    }
    if (!Source) {
      Source = UPacketFile::OpenFile(FilePath, SourceName);
      if (Source->Size() != SourceSize) ThrowChanged(SourceName, "outro tamanho");
    }
    // The fields looked up by name so far are the ones kept with the records, decoded ahead.
    Kept = Wanted;
    AttachFields();
    Stream = std::make_unique<URecordStream::TRecordStream>(*Source, *Layout, Options, Kept);
    Advance();
    AtFirst = !AtEnd;
  }

  void Next() {
    if (!Open || AtEnd) return;
    if (Pending) StartRecords();
    if (AtEnd) return;
    ++Current;
    AtFirst = false;
    if (Document) {
      AtEnd = Current >= Count;
      if (AtEnd)
        Stale();
      else
        ShowDocumentRecord();
      return;
    }
    Advance();
  }

  void ShowDocumentRecord() noexcept {
    const auto& Record = Document->Records[static_cast<std::size_t>(Current)];
    Populate(Document->Values.data() + Record.FirstValue, Record.ValueCount);
  }

  void ReleaseFile() noexcept {
    if (!FromFile || Document) return;
    Stream.reset();
    Source.reset();
    AtEnd = true;
    AtFirst = Pending = false;
    Stale();
  }

  std::string FieldText(int Index) const {
    return "\"" +
           UCodePage1252::Cp1252ToUtf8(Packet->Fields()[static_cast<std::size_t>(Index)].Name) +
           "\"";
  }

  void Want(std::size_t Index) noexcept { Wanted[Packet->Fields()[Index].ValueOf] = true; }

  std::string_view Value(int Index) {
    if (Pending) StartRecords();
    if (!Open || AtEnd) return {};
    const UPacketFields::TFieldDef& Def = Packet->Fields()[static_cast<std::size_t>(Index)];
    std::unique_ptr<TScratch>& Made = Scratch[static_cast<std::size_t>(Index)];
    try {
      const TSlot* Slot = &Slots[Def.ValueOf];
      if (!Kept[Def.ValueOf]) {
        // Not kept with the records: the record read whole, once.
        if (WholeGeneration != Generation) {
          const UPacketFields::TValueSpan* Values = nullptr;
          std::size_t Count = 0;
          Stream->WholeRecord(Values, Count);
          Fill(WholeSlots, Values, Count);
          WholeGeneration = Generation;
        }
        Slot = &WholeSlots[Def.ValueOf];
      }
      if (Slot->Generation != Generation) return {};
      std::string_view Text(Slot->Value->Data, Slot->Value->Length);
      if (!Made) Made = std::make_unique<TScratch>();
      TScratch& Own = *Made;
      if (Slot->Value->NeedsDecoding) {
        Own.Decoded.clear();
        UXmlText::TBadReference Bad;
        if (!UXmlText::AppendValue(Text, Utf8, Own.Decoded, Bad))
          throw EDatabaseError("o valor do campo " + FieldText(Index) + " (" + Def.Type +
                               ") tem a refer\u00eancia " + QuoteValue(Bad.Text) +
                               ", que n\u00e3o \u00e9 uma entidade declarada nem um caractere "
                               "v\u00e1lido");
        Text = Own.Decoded;
      }
      if (Def.Kind.Kind == UTypedValue::TKind::Text || Text.empty()) return Text;
      Own.Typed.clear();
      std::string Reason;
      if (!UTypedValue::AppendTyped(Def.Kind, Text, Own.Typed, Reason))
        throw EDatabaseError("o valor " + QuoteValue(Text) + " do campo " + FieldText(Index) +
                             " (" + Def.Type + ") " + Reason);
      return Own.Typed;
    } catch (const std::bad_alloc&) {
      throw EDatabaseError("mem\u00f3ria insuficiente para o valor do campo " + FieldText(Index));
    }
  }
};

const std::string& TField::FieldName() const noexcept {
  const auto* Packet = Owner->Impl->Packet;
  return Packet ? Packet->Fields()[static_cast<std::size_t>(Index)].Name : NoText;
}

const std::string& TField::FieldType() const noexcept {
  const auto* Packet = Owner->Impl->Packet;
  return Packet ? Packet->Fields()[static_cast<std::size_t>(Index)].Type : NoText;
}

std::string_view TField::ReadValue() { return Owner->Impl->Value(Index); }

TClientDataSet::TClientDataSet() : Impl(std::make_unique<TImpl>()) {}
TClientDataSet::~TClientDataSet() = default;

void TClientDataSet::SetReadOptions(const TReadOptions& Options) { Impl->Options = Options; }

void TClientDataSet::LoadFromFile(const std::filesystem::path& FileName,
                                  const std::function<void()>& Progress) {
  Impl->Reset();
  const std::string Name = UPacketFile::PathText(FileName);
  std::unique_ptr<UPacketFile::TPacketSource> Source;
  try {
    Source = UPacketFile::OpenFile(FileName, Name);
  } catch (const std::bad_alloc&) {
    ThrowRead(Name, "mem\u00f3ria insuficiente");
  }
  LoadFromSource(std::move(Source), FileName, Progress);
}

void TClientDataSet::LoadFromSource(std::unique_ptr<UPacketFile::TPacketSource> Source,
                                    const std::filesystem::path& FileName,
                                    const std::function<void()>& Progress) {
  Impl->Reset();
  Impl->FilePath = FileName;
  Impl->FromFile = true;
  Impl->SourceName = Source->Name();
  Impl->Load(this, std::move(Source), Progress);
}

void TClientDataSet::LoadFromBytes(std::string Bytes, std::string_view SourceName) {
  Impl->Reset();
  Impl->FilePath.clear();
  Impl->FromFile = false;
  Impl->SourceName = std::string(SourceName);
  Impl->Load(this, UPacketFile::FromBytes(std::move(Bytes), std::string(SourceName)), {});
}

// A packet is open from its load until Close or the next load, so Open has nothing to open
// otherwise (the engine says "Missing data provider or data packet").
void TClientDataSet::Open() {
  if (Impl->Open) return;
  throw EDatabaseError(
      "o conjunto de dados n\u00e3o pode ser aberto: nenhum pacote de dados foi carregado");
}

void TClientDataSet::Close() noexcept { Impl->Reset(); }

bool TClientDataSet::Active() const noexcept { return Impl->Open; }

void TClientDataSet::ReleaseFile() noexcept { Impl->ReleaseFile(); }

std::int32_t TClientDataSet::RecordCount() const noexcept { return Impl->Open ? Impl->Count : 0; }

void TClientDataSet::First() { Impl->First(); }

void TClientDataSet::Next() { Impl->Next(); }

bool TClientDataSet::Eof() const noexcept { return !Impl->Open || Impl->AtEnd; }

std::int32_t TClientDataSet::RecNo() const noexcept { return Impl->Open ? Impl->Current : 0; }

int TClientDataSet::FieldCount() const noexcept {
  return Impl->Open ? static_cast<int>(Impl->FieldObjects.size()) : 0;
}

TField& TClientDataSet::Fields(int Index) {
  if (Index < 0 || Index >= FieldCount())
    throw EDatabaseError("\u00edndice de campo " + std::to_string(Index) +
                         " fora do intervalo (o conjunto de dados tem " +
                         std::to_string(FieldCount()) + " campos)");
  return Impl->FieldObjects[static_cast<std::size_t>(Index)];
}

TField* TClientDataSet::FindField(std::string_view Name) noexcept {
  if (!Impl->Open) return nullptr;
  const auto& Defs = Impl->Packet->Fields();
  for (std::size_t Index = 0; Index < Defs.size(); ++Index)
    if (SameTextAscii(Defs[Index].Name, Name)) {
      Impl->Want(Index);
      return &Impl->FieldObjects[Index];
    }
  return nullptr;
}

TField& TClientDataSet::FieldByName(std::string_view Name) {
  if (TField* Field = FindField(Name)) return *Field;
  throw EDatabaseError("campo \"" + std::string(Name) + "\" n\u00e3o encontrado");
}

}  // namespace UClientDataSet
