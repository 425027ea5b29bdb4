// The items of a packet walked one at a time over a scan buffer, for every use: the load walks
// the whole packet, the records a stretch of its rows. The walker holds the packet's structure
// (which elements are open, which of them is the root, METADATA, FIELDS, PARAMS and ROWDATA),
// the one switch over the kinds of item and every rule of where an item may stand; it reads the
// rows among ROWDATA with URowWalker, and tells its sink what it finds.
//
// A sink is a row sink (URowWalker) and a class with:
//   const UPacketFields::TPacketFields& RowFields();   the fields the rows are read with
//   void AmongRows(const char* P);        an item directly in ROWDATA, a row or any other, at P
//   void Row(const char* P, const URowWalker::TRowTag& Tag);   a row's start tag, read whole
//   void StartTag(TContext Context, TContext Parent, const char* P);
//       an element other than a row starts at P (its attributes follow)
//   void Attribute(TContext Context, std::string_view Name, std::string_view Value, bool Care);
//   void Opened(TContext Context, std::string_view Name, const char* P, const char* Next,
//               bool SelfClosing);   its start tag read whole
//   void Closed(TContext Context, const char* Next);   an element's end tag
//   const char* Text(const char* P, const char* Stop, const char* End);
//       text inside the root that is not all blanks; returns how far it is read (P: the caller
//       needs the bytes after End first)
// A sink throws to end the walk; a fault in the markup throws UMarkup::EMarkup.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "UMarkup.h"
#include "UPacketFields.h"
#include "URowWalker.h"

namespace UPacketWalker {

// What an open element is to the packet: the root, the first METADATA in it, the first FIELDS
// and PARAMS in that, a FIELD of that FIELDS, the first ROWDATA in the root, a row, or
// anything else.
enum class TContext : unsigned char { Other, Root, Metadata, Fields, Field, Params, RowData, Row };

template <class TSink>
class TPacketWalker {
 public:
  // A walk from the start of a packet.
  explicit TPacketWalker(TSink& Sink) : Sink(Sink) {}

  // A walk from a place directly in the packet's ROWDATA, whose root is DATAPACKET.
  struct TAmongRows {};
  TPacketWalker(TSink& Sink, TAmongRows) : Sink(Sink) {
    Push("DATAPACKET", TContext::Root);
    Push("ROWDATA", TContext::RowData);
    Seen = ~0u;
  }

  // Reads the items from P on, up to the first that starts at or after Limit (Limit <= End),
  // and returns where it stopped: there, or at the start of an item that goes on past End (the
  // caller reads more bytes and walks on from there).
  const char* Walk(const char* P, const char* End, const char* Limit) {
    while (P < Limit) {
      if (AmongRows) {
        Sink.AmongRows(P);
        if (URowWalker::IsRowTag(P)) {
          URowWalker::TRowTag Tag;
          const char* Next = URowWalker::WalkRow(P, End, Sink.RowFields(), Tag, Sink);
          if (!Next) return P;
          Sink.Row(P, Tag);
          if (!Tag.SelfClosing) Push("ROW", TContext::Row);
          P = Next;
          continue;
        }
      }
      const char* Next = Item(P, End);
      if (!Next) return P;
      P = Next;
    }
    return P;
  }

  // How many elements are open, and whether the one open last is the packet's ROWDATA.
  std::size_t Depth() const noexcept { return Open.size(); }
  bool InRowData() const noexcept { return AmongRows; }
  // The name of the element open last (there is one).
  const std::string& Innermost() const noexcept { return Open.back().Name; }
  // Whether an element of that context has been opened: the root, METADATA, FIELDS, PARAMS,
  // ROWDATA (a walk among the rows takes them all for seen).
  bool Saw(TContext Context) const noexcept { return Seen >> static_cast<unsigned>(Context) & 1u; }

  // Continues a walk another one began (the second half of a packet's rows, from where this
  // walk has come): its open elements and what it has seen of the root.
  void TakeOver(TPacketWalker&& Other) {
    Open = std::move(Other.Open);
    AmongRows = Other.AmongRows;
    RootClosed = Other.RootClosed;
  }

 private:
  struct TOpen {
    std::string Name;
    TContext Context;
  };

  void Push(std::string_view Name, TContext Context) {
    Open.push_back({std::string(Name), Context});
    AmongRows = Context == TContext::RowData;
  }

  // The item at P, other than a row among the rows; nullptr when it goes on past End.
  const char* Item(const char* P, const char* End) {
    using namespace UMarkup;
    if (*P != '<') return Text(P, End);
    switch (KindAt(P, End)) {
      case TItem::StartTag:
        return StartTag(P, End);
      case TItem::EndTag:
        return EndTag(P, End);
      case TItem::Question:
        return SkipQuestion(P, End, Open.empty());
      case TItem::Comment:
        return SkipComment(P, End);
      case TItem::CData:
        if (Open.empty()) Fault(P, "se\u00e7\u00e3o CDATA fora do elemento raiz");
        return SkipCData(P, End);
      case TItem::Doctype:
        if (!Open.empty() || Saw(TContext::Root)) Fault(P, "DOCTYPE fora do pr\u00f3logo");
        return SkipDoctype(P, End);
      case TItem::Incomplete:
        break;
    }
    return nullptr;
  }

  const char* Text(const char* P, const char* End) {
    bool NonBlank = false;
    const char* Stop = UMarkup::SkipText(P, End, NonBlank);
    if (!NonBlank) return Stop;
    if (Open.empty())
      UMarkup::Fault(P,
                     RootClosed ? "texto depois do elemento raiz" : "texto fora do elemento raiz");
    const char* Read = Sink.Text(P, Stop, End);
    return Read == P ? nullptr : Read;
  }

  // The context an element of that name has, opened under the element open last.
  TContext ContextOf(std::string_view Name) const noexcept {
    if (Open.empty()) return TContext::Root;
    switch (Open.back().Context) {
      case TContext::Root:
        if (Name == "METADATA" && !Saw(TContext::Metadata)) return TContext::Metadata;
        if (Name == "ROWDATA" && !Saw(TContext::RowData)) return TContext::RowData;
        return TContext::Other;
      case TContext::Metadata:
        if (Name == "FIELDS" && !Saw(TContext::Fields)) return TContext::Fields;
        if (Name == "PARAMS" && !Saw(TContext::Params)) return TContext::Params;
        return TContext::Other;
      case TContext::Fields:
        return Name == "FIELD" ? TContext::Field : TContext::Other;
      default:
        return TContext::Other;
    }
  }

  const char* StartTag(const char* P, const char* End) {
    const char* NameStop = UMarkup::NameEnd(P + 1);
    if (NameStop >= End) return nullptr;
    const std::string_view Name(P + 1, static_cast<std::size_t>(NameStop - P - 1));
    if (Open.empty() && Saw(TContext::Root))
      UMarkup::Fault(P, "outro elemento depois do elemento raiz");
    const TContext Context = ContextOf(Name);
    Sink.StartTag(Context, Open.empty() ? TContext::Other : Open.back().Context, P);
    bool SelfClosing = false;
    const char* Next = UMarkup::ReadAttributes<TSink::Care>(
        NameStop, End, false, SelfClosing,
        [&](std::string_view Attribute, std::string_view Value, bool Care) {
          Sink.Attribute(Context, Attribute, Value, Care);
        });
    if (!Next) return nullptr;
    Seen |= 1u << static_cast<unsigned>(Context);
    Sink.Opened(Context, Name, P, Next, SelfClosing);
    if (!SelfClosing)
      Push(Name, Context);
    else if (Context == TContext::Root)
      RootClosed = true;
    return Next;
  }

  const char* EndTag(const char* P, const char* End) {
    std::string_view Name;
    const char* Next = UMarkup::ReadEndTag(P, End, Name);
    if (!Next) return nullptr;
    if (Open.empty())
      UMarkup::Fault(P, "tag de fechamento </" + std::string(Name) + "> sem elemento aberto");
    if (Open.back().Name != Name)
      UMarkup::Fault(P, "a tag de fechamento </" + std::string(Name) + "> n\u00e3o fecha <" +
                            Open.back().Name + ">");
    const TContext Context = Open.back().Context;
    Open.pop_back();
    AmongRows = !Open.empty() && Open.back().Context == TContext::RowData;
    if (Open.empty()) RootClosed = true;
    Sink.Closed(Context, Next);
    return Next;
  }

  TSink& Sink;
  std::vector<TOpen> Open;
  bool AmongRows = false;  // the element open last is the packet's ROWDATA
  unsigned Seen = 0;       // a bit per context an element has been opened in
  bool RootClosed = false;
};

}  // namespace UPacketWalker
