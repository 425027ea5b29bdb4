// The change log of a packet (PARAMS CHANGE_LOG) and the order it gives the records: an edited
// record stands where the first version of it stood, not where its current version lies.
#pragma once

#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace UChangeLog {

// One triplet of CHANGE_LOG that links a row (1-based position among the rows) to the row it
// replaces.
struct TLink {
  std::uint32_t Row;
  std::uint32_t Replaces;
};

// The links of CHANGE_LOG ("a b k" triplets, b = 0 for none). A log that is not a list of
// numbers is ignored whole (file order then); an incomplete last triplet is ignored. Numbers
// too large for a row position are kept as "no such row".
std::vector<TLink> ReadChangeLog(std::string_view Text);

// Where each record stands. Links to rows that do not exist are ignored, and of two links
// from one row the first counts; a chain of links ends at the first version of the record,
// and a cycle leaves its rows where they are.
class TRecordOrder {
 public:
  TRecordOrder() = default;
  TRecordOrder(const std::vector<TLink>& Links, std::uint32_t RowCount);

  bool Empty() const noexcept { return Parent.empty(); }
  // Whether the row is linked to an earlier version (only such a row can stand elsewhere).
  bool Linked(std::uint32_t Row) const { return Parent.count(Row) != 0; }
  // The position at which the record of a visible row stands. Asked for the visible rows in
  // file order (the answer for a cycle depends on which of its rows is asked first).
  std::uint32_t RootOf(std::uint32_t Row);

 private:
  std::unordered_map<std::uint32_t, std::uint32_t> Parent;
  std::unordered_map<std::uint32_t, std::uint32_t> Root;
  std::vector<std::uint32_t> Path;
};

// The positions of the visible rows (ascending) in the order their records are presented:
// by the place each record stands, rows standing at one place in file order.
std::vector<std::uint32_t> RecordOrder(std::string_view ChangeLog, std::uint32_t RowCount,
                                       const std::vector<std::uint32_t>& VisibleRows);

}  // namespace UChangeLog
