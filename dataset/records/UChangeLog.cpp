/*
 * Reads CHANGE_LOG's number triplets into links from a row to the row it replaces, and orders the
 * visible rows by the first version of their record. TRecordOrder keeps each row's parent and
 * caches the root found for every row it walks through. RecordOrder asks RootOf about each linked
 * visible row, then sorts by root, with ties broken by row.
 */
#include "UChangeLog.h"

#include <algorithm>

namespace UChangeLog {

std::vector<TLink> ReadChangeLog(std::string_view Text) {
  std::vector<TLink> Links;
  std::uint32_t Triplet[3];
  int InTriplet = 0;
  const auto Blank = [](char C) { return C == ' ' || C == '\t' || C == '\r' || C == '\n'; };
  std::size_t P = 0;
  while (true) {
    while (P < Text.size() && Blank(Text[P])) ++P;
    if (P == Text.size()) break;
    std::uint64_t Value = 0;
    for (; P < Text.size() && !Blank(Text[P]); ++P) {
      // A non-digit anywhere drops the whole log, so no link at all is returned.
      if (Text[P] < '0' || Text[P] > '9') return {};
      // Clamped rather than wrapping: 99999999999 reads as 4294967295, which TRecordOrder drops
      // when it is past RowCount.
      Value = std::min<std::uint64_t>(Value * 10 + static_cast<std::uint64_t>(Text[P] - '0'),
                                      0xFFFFFFFFull);
    }
    Triplet[InTriplet++] = static_cast<std::uint32_t>(Value);
    if (InTriplet == 3) {
      InTriplet = 0;
      // The triplet "5 2 k" links row 5 to row 2. A zero or a self link is skipped, and the third
      // number is never used.
      if (Triplet[0] != 0 && Triplet[1] != 0 && Triplet[0] != Triplet[1])
        Links.push_back({Triplet[0], Triplet[1]});
    }
  }
  return Links;
}

TRecordOrder::TRecordOrder(const std::vector<TLink>& Links, std::uint32_t RowCount) {
  // emplace leaves an existing entry in place, which is how the first link from a row wins.
  for (const TLink& Link : Links)
    if (Link.Row <= RowCount && Link.Replaces <= RowCount) Parent.emplace(Link.Row, Link.Replaces);
}

std::uint32_t TRecordOrder::RootOf(std::uint32_t Row) {
  // Rows on the current walk are marked Visiting; reaching a Visiting row again means the chain
  // loops back on itself.
  constexpr std::uint32_t Visiting = 0xFFFFFFFFu;
  const auto RootAt = [this](std::uint32_t At) {
    const auto Found = Root.find(At);
    return Found == Root.end() ? 0u : Found->second;
  };
  const auto ParentAt = [this](std::uint32_t At) {
    const auto Found = Parent.find(At);
    return Found == Parent.end() ? 0u : Found->second;
  };
  Path.clear();
  std::uint32_t At = Row;
  // With links 5→3 and 3→1, RootOf(5) marks 5 and 3, stops at 1, sets Root[1] to 1, and then gives
  // both 5 and 3 the root 1.
  while (RootAt(At) == 0 && ParentAt(At) != 0) {
    Root[At] = Visiting;
    Path.push_back(At);
    At = ParentAt(At);
  }
  if (RootAt(At) == Visiting) {  // a cycle: the rows of this walk keep their own places
    for (const std::uint32_t Step : Path) Root[Step] = Step;
    return Root[Row];
  }
  if (RootAt(At) == 0) Root[At] = At;  // the first version of the chain
  const std::uint32_t First = Root[At];
  for (const std::uint32_t Step : Path) Root[Step] = First;
  return First;
}

std::vector<std::uint32_t> RecordOrder(std::string_view ChangeLog, std::uint32_t RowCount,
                                       const std::vector<std::uint32_t>& VisibleRows) {
  TRecordOrder Order(ReadChangeLog(ChangeLog), RowCount);
  struct TKeyed {
    std::uint32_t Root;
    std::uint32_t Row;
  };
  std::vector<TKeyed> Keyed;
  Keyed.reserve(VisibleRows.size());
  for (const std::uint32_t Row : VisibleRows)
    Keyed.push_back({Order.Linked(Row) ? Order.RootOf(Row) : Row, Row});
  // Sorting by Row on ties keeps rows that share a root in file order.
  std::stable_sort(Keyed.begin(), Keyed.end(), [](const TKeyed& A, const TKeyed& B) {
    return A.Root != B.Root ? A.Root < B.Root : A.Row < B.Row;
  });
  std::vector<std::uint32_t> Rows;
  Rows.reserve(Keyed.size());
  for (const TKeyed& Entry : Keyed) Rows.push_back(Entry.Row);
  return Rows;
}

}  // namespace UChangeLog
