/*
 * KindAt is asked first at each "<" and tells the caller which reader to run next. The readers
 * keep no state between calls, so an item cut by End is read again from its start once more bytes
 * arrive. A test that needs bytes past End returns Incomplete or nullptr instead of faulting, so a
 * fault is raised only on bytes that are there. Fault carries the byte's address in EMarkup.
 * CheckReferences and BeforeCutReference serve texts and values: one faults at a reference that
 * cannot be resolved, the other tells a text reader where to stop.
 */
#include "UMarkup.h"

#include "UDataSetErrors.h"

namespace UMarkup {

using UXmlText::IsBlank;
using UXmlText::IsNameStart;

void Fault(const char* At, std::string Reason) { throw EMarkup{At, std::move(Reason)}; }

void CheckReferences(std::string_view Text) {
  UXmlText::TBadReference Bad;
  if (UXmlText::FindBadReference(Text, Bad))
    Fault(Text.data() + Bad.Offset, UClientDataSet::BadReferenceReason(Bad.Text));
}

const char* BeforeCutReference(const char* P, const char* End) noexcept {
  // Walks back from End. "a&lt" returns the "&", while "a &amp; b" meets a blank first and returns
  // End.
  for (const char* Q = End; Q > P;) {
    const char C = *--Q;
    if (C == '&') return Q;
    if (C == ';' || C == '<' || C == '"' || C == '\'' || IsBlank(C)) break;
  }
  return End;
}

namespace {

// The first occurrence of Text in [P, End), or nullptr.
const char* Find(const char* P, const char* End, std::string_view Text) noexcept {
  const std::string_view Bytes(P, static_cast<std::size_t>(End - P));
  const std::size_t At = Bytes.find(Text);
  return At == std::string_view::npos ? nullptr : P + At;
}

bool StartsWith(const char* P, const char* End, std::string_view Text) noexcept {
  return static_cast<std::size_t>(End - P) >= Text.size() &&
         std::memcmp(P, Text.data(), Text.size()) == 0;
}

}  // namespace

TItem KindAt(const char* P, const char* End) {
  // Needs the byte after "<" to tell anything.
  if (P + 1 >= End) return TItem::Incomplete;
  const char C = P[1];
  if (IsNameStart(C)) return TItem::StartTag;
  if (C == '/') return TItem::EndTag;
  if (C == '?') return TItem::Question;
  // Example: "< " or "<1" fault here.
  if (C != '!') Fault(P, "\"<\" que n\u00e3o abre uma tag");
  if (P + 3 > End) return TItem::Incomplete;
  if (P[2] == '-') {
    // With only "<!-" before End, P[3] is padding, not '-', so the P + 4 test reports Incomplete
    // instead of a fault.
    if (P[3] != '-') {
      if (P + 4 > End) return TItem::Incomplete;
      Fault(P, "coment\u00e1rio malformado (falta \"<!--\")");
    }
    return TItem::Comment;
  }
  constexpr std::string_view CData = "<![CDATA[";
  constexpr std::string_view Doctype = "<!DOCTYPE";
  // Only the bytes present are compared: "<!DOC" cut at End is Incomplete, while "<!ELEMENT" or
  // "<!doctype" fault at once, since the test keeps letter case.
  const std::string_view Wanted = P[2] == '[' ? CData : Doctype;
  const std::size_t Have = std::min<std::size_t>(static_cast<std::size_t>(End - P), Wanted.size());
  if (std::memcmp(P, Wanted.data(), Have) != 0)
    Fault(P, "tag desconhecida come\u00e7ando com \"<!\"");
  if (Have < Wanted.size()) return TItem::Incomplete;
  return P[2] == '[' ? TItem::CData : TItem::Doctype;
}

const char* ReadEndTag(const char* P, const char* End, std::string_view& Name) {
  const char* Begin = P + 2;
  const char* Stop = NameEnd(Begin);
  Name = std::string_view(Begin, static_cast<std::size_t>(Stop - Begin));
  const char* Q = SkipBlanks(Stop);
  // Blanks may follow the name, as in "</a >". The padding stops SkipBlanks at End, which the next
  // test reads as a cut.
  if (*Q == '>') return Q + 1;
  if (Q >= End) return nullptr;
  Fault(Q, "tag de fechamento malformada");
}

const char* SkipComment(const char* P, const char* End) {
  // The search starts past "<!--", so "<!-->" does not close on its own dashes.
  const char* Close = Find(P + 4, End, "-->");
  return Close ? Close + 3 : nullptr;
}

const char* SkipCData(const char* P, const char* End) {
  const char* Close = Find(P + 9, End, "]]>");
  return Close ? Close + 3 : nullptr;
}

const char* SkipQuestion(const char* P, const char* End, bool TopLevel) {
  const char* Target = P + 2;
  if (Target >= End) return nullptr;
  if (!IsNameStart(*Target)) Fault(P, "instru\u00e7\u00e3o de processamento malformada");
  const char* Stop = NameEnd(Target);
  if (Stop >= End) return nullptr;
  // OR-ing with 0x20 makes "XML" and "Xml" match, and the length test keeps "xmlx" apart.
  const bool Declaration = Stop - Target == 3 && (Target[0] | 0x20) == 'x' &&
                           (Target[1] | 0x20) == 'm' && (Target[2] | 0x20) == 'l';
  if (Declaration && !TopLevel) Fault(P, "declara\u00e7\u00e3o XML dentro de um elemento");
  // "<?pi?>": a target followed directly by "?>".
  if (*Stop == '?') {
    if (Stop + 1 >= End) return nullptr;
    if (Stop[1] != '>') Fault(Stop, "instru\u00e7\u00e3o de processamento malformada");
    return Stop + 2;
  }
  // After the target comes a blank or "?>"; "<?pi>" faults.
  if (!IsBlank(*Stop)) Fault(Stop, "instru\u00e7\u00e3o de processamento malformada");
  const char* Close = Find(Stop, End, "?>");
  if (!Close) return nullptr;
  if (Declaration) {
    // Pseudo-attributes, as in a start tag, up to the "?>".
    const char* Q = SkipBlanks(Stop);
    while (Q < Close) {
      if (!IsNameStart(*Q)) Fault(Q, "declara\u00e7\u00e3o XML malformada");
      Q = SkipBlanks(NameEnd(Q));
      if (*Q != '=') Fault(Q, "declara\u00e7\u00e3o XML malformada (falta \"=\")");
      Q = SkipBlanks(Q + 1);
      if (*Q != '"' && *Q != '\'')
        Fault(Q, "declara\u00e7\u00e3o XML malformada (valor sem aspas)");
      const char* Value = Q + 1;
      const char* Quote =
          static_cast<const char*>(std::memchr(Value, *Q, static_cast<std::size_t>(Close - Value)));
      if (!Quote) Fault(Q, "declara\u00e7\u00e3o XML malformada (aspas sem fim)");
      Q = Quote + 1;
      // A blank must part two pseudo-attributes: version="1.0"encoding="x" faults.
      if (Q < Close && !IsBlank(*Q)) Fault(Q, "declara\u00e7\u00e3o XML malformada");
      Q = SkipBlanks(Q);
    }
  }
  return Close + 2;
}

const char* SkipDoctype(const char* P, const char* End) {
  const char* Q = P + 9;
  while (Q < End) {
    const char C = *Q;
    if (C == '>') return Q + 1;
    // A "[" or a "<!" other than a comment would open declarations inside the DOCTYPE.
    if (C == '[' || (C == '<' && Q + 1 < End && Q[1] == '!' && !StartsWith(Q, End, "<!--"))) {
      // A cut "<!-" may still become a comment, so more bytes are waited for before refusing.
      if (C == '<' && Q + 3 >= End) return nullptr;
      Fault(Q,
            "o DOCTYPE tem declara\u00e7\u00f5es internas (entidades ou atributos definidos "
            "no pr\u00f3prio arquivo), o que n\u00e3o \u00e9 lido");
    }
    // Quoted literals are skipped whole, so a ">" or "[" inside SYSTEM "a>b" neither ends the
    // DOCTYPE nor faults.
    if (C == '"' || C == '\'') {
      const char* Close =
          static_cast<const char*>(std::memchr(Q + 1, C, static_cast<std::size_t>(End - Q - 1)));
      if (!Close) return nullptr;
      Q = Close + 1;
    } else if (C == '<') {
      if (Q + 4 > End) return nullptr;
      if (StartsWith(Q, End, "<!--")) {
        const char* Close = Find(Q + 4, End, "-->");
        if (!Close) return nullptr;
        Q = Close + 3;
      } else if (Q[1] == '?') {
        const char* Close = Find(Q + 2, End, "?>");
        if (!Close) return nullptr;
        Q = Close + 2;
      } else {
        Fault(Q, "DOCTYPE malformado");
      }
    } else {
      ++Q;
    }
  }
  // End came before the closing ">".
  return nullptr;
}

const char* SkipText(const char* P, const char* End, bool& NonBlank) noexcept {
  const void* Found = std::memchr(P, '<', static_cast<std::size_t>(End - P));
  const char* Stop = Found ? static_cast<const char*>(Found) : End;
  // NonBlank only ever turns true here, so a caller can carry it across several pieces of one
  // text, and a text already found non-blank is not scanned again.
  if (!NonBlank)
    for (const char* Q = P; Q < Stop; ++Q)
      if (!IsBlank(*Q)) {
        NonBlank = true;
        break;
      }
  return Stop;
}

}  // namespace UMarkup
