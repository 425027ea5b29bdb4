// Change logs and the order they give the records: the table that both the change log's own
// order and the streaming reader's records are held to.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace URecordOrderCases {

struct TOrderCase {
  const char* Name;
  std::string ChangeLog;
  std::vector<std::uint32_t> RowStates;  // one per row, in file order
  std::vector<std::uint32_t> Expected;   // positions of the records, in order
};

inline const std::vector<TOrderCase>& Cases() {
  static const std::vector<TOrderCase> Table = {
      {"NoLogFileOrder", "", {0, 0, 0}, {1, 2, 3}},
      {"Bits1And2Hide", "", {0, 1, 2, 3, 4, 5, 6, 8, 12, 13, 14, 64}, {1, 5, 8, 9, 12}},
      // The current version at the end stands where its first version stood.
      {"EditedRecordAtItsFirstPlace", "1 0 4 2 0 4 3 0 4 4 1 8", {5, 4, 4, 12}, {4, 2, 3}},
      {"LongChainsAndDeletions",
       "1 0 4 2 0 4 3 1 8 4 0 4 5 2 8 6 3 8 4 0 2",
       {5, 5, 13, 6, 12, 12},
       {6, 5}},
      {"AllInsertedFileOrder", "1 0 4 2 0 4", {4, 4}, {1, 2}},
      // A malformed log cannot crash anything: what cannot be used is ignored.
      {"LogNotNumbers", "FALSE", {0, 0}, {1, 2}},
      {"LogIncomplete", "2 1", {0, 0}, {1, 2}},
      {"LogOutOfRange", "1 99 8 99 1 8 0 2 8 2 99999999999999999999 8", {0, 0}, {1, 2}},
      {"LogCycle", "3 2 8 2 3 8 1 1 64", {0, 0, 0}, {1, 2, 3}},
      {"LogTwoVersionsOneRoot", "3 1 8 4 1 8", {4, 0, 0, 0}, {1, 3, 4, 2}},
      {"LogLinkForward", "2 4 8", {0, 0, 0, 0}, {1, 3, 2, 4}},
      {"LogFirstLinkOfARowCounts", "3 1 8 3 2 8", {0, 0, 0}, {1, 3, 2}},
      {"RootHiddenRecordsStillThere", "3 1 8 4 2 8", {1, 1, 8, 8}, {3, 4}},
  };
  return Table;
}

}  // namespace URecordOrderCases
