// The change log and the order of the records it gives.
#include "UChangeLog.h"
#include "URecordOrderCases.h"
#include "UTestSupport.h"

namespace {

using URecordOrderCases::TOrderCase;

// Each case carries a change-log link list, one state per row and the order the visible rows are
// expected in.
class RecordOrder : public testing::TestWithParam<TOrderCase> {};

TEST_P(RecordOrder, PutsEachRecordWhereItsFirstVersionStood) {
  const TOrderCase& Case = GetParam();
  std::vector<std::uint32_t> Visible;
  // Rows are numbered from 1, and a row counts as visible only when neither of the two low bits of
  // its state is set.
  for (std::uint32_t Row = 1; Row <= Case.RowStates.size(); ++Row)
    if ((Case.RowStates[Row - 1] & 3) == 0) Visible.push_back(Row);
  EXPECT_EQ(UChangeLog::RecordOrder(Case.ChangeLog,
                                    static_cast<std::uint32_t>(Case.RowStates.size()), Visible),
            Case.Expected);
}

INSTANTIATE_TEST_SUITE_P(ChangeLog, RecordOrder, testing::ValuesIn(URecordOrderCases::Cases()),
                         UTestSupport::TCaseName());

TEST(ChangeLog, TripletsBecomeLinks) {
  // Traced as triplets: 1 0 4 replaces row 0, so it is no link; 2 1 8 gives 2 replacing 1; 3 3 8
  // replaces itself; 4 0 2 replaces 0; 5 2 8 gives 5 replacing 2; the lone 6 is half a triplet.
  const auto Links = UChangeLog::ReadChangeLog(" 1 0 4\t2 1 8\r\n3 3 8 4 0 2 5 2 8 6");
  ASSERT_EQ(Links.size(), 2u);  // no link to nothing, none to itself, no half triplet
  EXPECT_EQ(Links[0].Row, 2u);
  EXPECT_EQ(Links[0].Replaces, 1u);
  EXPECT_EQ(Links[1].Row, 5u);
  EXPECT_EQ(Links[1].Replaces, 2u);
  // One token that is not a number leaves no links at all, not even the complete triplet read
  // before it.
  EXPECT_TRUE(UChangeLog::ReadChangeLog("1 0 4 x").empty());
}

}  // namespace
