/*
 * Tests the remaining-time estimator of UAlgumasFuncoes, which keeps its state between calls in
 * namespace-level variables: StepsDone, ElapsedTime, LastTimestamp and PreviousPosition. The
 * fixture resets that state and plugs in a fake clock that reads in days. Each test then sets
 * FakeNow, calls RemainingTimeText directly or through ProgressRemainingTime with a progress bar
 * or gauge, and checks both the text and the state left behind. Parameterised suites cover when a
 * call restarts the measurement, how a time is split into minutes and seconds, and which
 * floating-point errors a call raises. A last test reads the real local clock.
 */
#include <chrono>
#include <cmath>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "UAlgumasFuncoes.h"
#include "UTestSupport.h"

using namespace UAlgumasFuncoes;
using UTestSupport::TCaseName;
using UTestSupport::ThrownBy;

namespace {

// Clock readings are in days, so Second turns a count of seconds into the clock's unit; 30 *
// Second is 30 seconds of estimator time.
constexpr double Second = 1.0 / 86400;

// The fake clock: every reading returns FakeNow and then moves it on by FakeTick.
double FakeNow = 0;
double FakeTick = 0;
// Counts calls of FakeClock, which lets a test tell a restarting call (one reading) from an
// estimating one (two readings).
int FakeReadings = 0;

double FakeClock() {
  const double Now = FakeNow;
  // With FakeTick left at 0, time moves only where a test adds to FakeNow.
  FakeNow += FakeTick;
  ++FakeReadings;
  return Now;
}

std::string Remaining(int Minutes, int Seconds) {
  return std::to_string(Minutes) + " Minuto(s) " + std::to_string(Seconds) +
         " Segundo(s) Restante(s)";
}

class TEstimatorTest : public ::testing::Test {
 protected:
  // Every test starts with no previous position and no elapsed time, and every clock reading the
  // estimator takes goes through FakeClock.
  void SetUp() override {
    ResetEstimator();
    FakeNow = 0;
    FakeTick = 0;
    FakeReadings = 0;
    SetClock(&FakeClock);
  }
  void TearDown() override {
    // Gives the estimator back its default clock, so tests outside the fixture read real time.
    SetClock(nullptr);
    ResetEstimator();
  }
};

// A control that is neither a progress bar nor a gauge, used to show what ProgressRemainingTime
// does with a control type it does not recognise.
class TOtherControl : public TControl {};
class TDerivedGauge : public TGauge {};

// With Max 5 and Step 1, the first step restarts because the previous position is 0. At 2, 30 s
// over 2 steps done times 3 left gives 45 s; at 3, 60/3*2 = 40 s; at 4, 90/4*1 = 22.5 s, shown as
// 22; at 5 nothing remains.
TEST_F(TEstimatorTest, FiveRecordRunWithThirtySecondsPerRecord) {
  TProgressBar Bar;
  Bar.Max = 5;
  FakeNow = 45000.25;
  const std::vector<std::string> Expected = {UndefinedRemainingTime, Remaining(0, 45),
                                             Remaining(0, 40), Remaining(0, 22), Remaining(0, 0)};
  for (const std::string& Text : Expected) {
    Bar.StepIt();
    EXPECT_EQ(ProgressRemainingTime(&Bar), Text) << "position " << Bar.Position;
    FakeNow += 30 * Second;
  }
  EXPECT_EQ(PreviousPosition, 5);
  EXPECT_EQ(StepsDone, 5);
}

TEST_F(TEstimatorTest, RunAfterOneRecordRunContinuesTheMeasurement) {
  TProgressBar Bar;
  Bar.Max = 1;
  Bar.StepIt();
  EXPECT_EQ(ProgressRemainingTime(&Bar), UndefinedRemainingTime);

  // The clean-up of the first run, then the first record of the next one.
  Bar.Position = 0;
  Bar.Max = 5;
  FakeNow += 630 * Second;
  // Position went back to 0 without a call, so PreviousPosition is still 1 and the step to 1
  // continues the run: 630 s over 1 step times 4 left is 2520 s, 42 minutes.
  Bar.StepIt();
  EXPECT_EQ(ProgressRemainingTime(&Bar), Remaining(42, 0));
}

TEST_F(TEstimatorTest, RunAfterLongerRunRestarts) {
  TProgressBar Bar;
  Bar.Max = 2;
  for (int Record = 0; Record < 2; ++Record) {
    Bar.StepIt();
    ProgressRemainingTime(&Bar);
    FakeNow += 10 * Second;
  }
  Bar.Position = 0;
  // Position 1 is below the stored 2, so the call restarts and drops the 10 s already measured.
  Bar.StepIt();
  EXPECT_EQ(ProgressRemainingTime(&Bar), UndefinedRemainingTime);
  EXPECT_EQ(ElapsedTime, 0);
}

struct TRestartCase {
  const char* Name;
  std::int32_t Min;
  double Position;
  double Step;
  double Previous;
  bool Restarts;
};
void PrintTo(const TRestartCase& Case, std::ostream* Out) { *Out << Case.Name; }

class TRestartTest : public TEstimatorTest, public ::testing::WithParamInterface<TRestartCase> {};

// The state is preset to 7 steps done, 100 s elapsed and a last reading at 990 s, with the clock
// at 1000 s. A restart reads once, zeroes ElapsedTime, stamps 1000 s and leaves StepsDone alone.
// An estimate adds the 10 s since the last reading, reads a second time and sets StepsDone to
// Position / Step.
TEST_P(TRestartTest, RestartsOrEstimates) {
  const TRestartCase& Case = GetParam();
  StepsDone = 7;
  ElapsedTime = 100 * Second;
  LastTimestamp = 990 * Second;
  PreviousPosition = Case.Previous;
  FakeNow = 1000 * Second;

  const std::string Text = RemainingTimeText(10, Case.Min, Case.Position, Case.Step);

  // Both outcomes store the new position.
  EXPECT_EQ(PreviousPosition, Case.Position);
  if (Case.Restarts) {
    EXPECT_EQ(Text, UndefinedRemainingTime);
    EXPECT_EQ(ElapsedTime, 0);
    EXPECT_EQ(LastTimestamp, 1000 * Second);
    EXPECT_EQ(StepsDone, 7);
    EXPECT_EQ(FakeReadings, 1);
  } else {
    EXPECT_NE(Text, UndefinedRemainingTime);
    EXPECT_DOUBLE_EQ(ElapsedTime, 110 * Second);
    EXPECT_EQ(StepsDone, Case.Position / Case.Step);
    EXPECT_EQ(FakeReadings, 2);
  }
}

// A restart happens when Position is at or below Min, when it is below the previous one even by
// one ulp, or when the previous one is 0; a restart divides by nothing, so a zero Step does no
// harm there. An equal position continues, and 6 with Step 2 gives 3 steps done.
INSTANTIATE_TEST_SUITE_P(Cases, TRestartTest,
                         ::testing::Values(TRestartCase{"PositionAtMin", 3, 3, 1, 2, true},
                                           TRestartCase{"PositionAtNegativeMin", -4, -4, 1, -5,
                                                        true},
                                           TRestartCase{"PositionGoneBack", 0, 3, 1, 4, true},
                                           TRestartCase{"PositionGoneBackByOneUlp", 0,
                                                        std::nextafter(4.0, 0.0), 1, 4, true},
                                           TRestartCase{"NoPreviousPosition", 0, 3, 1, 0, true},
                                           TRestartCase{"RestartNeedsNoStep", 0, 3, 0, 0, true},
                                           TRestartCase{"SamePosition", 0, 4, 1, 4, false},
                                           TRestartCase{"JustAboveMin", 0, 1e-9, 1, 1e-9, false},
                                           TRestartCase{"ForwardBelowZero", -5, -2, 1, -3, false},
                                           TRestartCase{"StepScalesStepsDone", 0, 6, 2, 4, false}),
                         TCaseName());

// With Min -5, position 0 restarts because the previous one is 0, and storing 0 keeps it 0, so the
// second 0 and then 1 restart too; only the move from 1 to 2 estimates.
TEST_F(TEstimatorTest, PositionZeroLeavesNoPreviousPosition) {
  const struct {
    double Position;
    bool Restarts;
  } Calls[] = {{0, true}, {0, true}, {1, true}, {2, false}};
  for (const auto& Call : Calls) {
    FakeNow += 5 * Second;
    const bool Restarted = RemainingTimeText(10, -5, Call.Position, 1) == UndefinedRemainingTime;
    EXPECT_EQ(Restarted, Call.Restarts) << "position " << Call.Position;
  }
}

// A null pointer and an unrecognised control both clear PreviousPosition and ElapsedTime, so the
// next plain call, at position 3, restarts.
TEST_F(TEstimatorTest, UnrecognisedControlRestartsAndForgetsThePosition) {
  TOtherControl Other;
  for (const TControl* Control :
       {static_cast<const TControl*>(nullptr), static_cast<const TControl*>(&Other)}) {
    RemainingTimeText(10, 0, 1, 1);
    FakeNow += 5 * Second;
    RemainingTimeText(10, 0, 2, 1);
    ASSERT_GT(ElapsedTime, 0);

    EXPECT_EQ(ProgressRemainingTime(Control), UndefinedRemainingTime);
    EXPECT_EQ(PreviousPosition, 0);
    EXPECT_EQ(ElapsedTime, 0);
    EXPECT_EQ(RemainingTimeText(10, 0, 3, 1), UndefinedRemainingTime);
  }
}

// The gauge's position is Progress and its step is 1: 10 s over 4 steps done times 8 - 4 left
// gives 10 s.
TEST_F(TEstimatorTest, GaugeStepsByOne) {
  TDerivedGauge Gauge;  // a derived class counts as a gauge
  Gauge.MinValue = 0;
  Gauge.MaxValue = 8;
  Gauge.Progress = 2;
  EXPECT_EQ(ProgressRemainingTime(&Gauge), UndefinedRemainingTime);
  FakeNow += 10 * Second;
  Gauge.Progress = 4;
  EXPECT_EQ(ProgressRemainingTime(&Gauge), Remaining(0, 10));
  EXPECT_EQ(StepsDone, 4);
}

// Step 2 divides both counts: steps done 4 / 2 = 2 and steps left (20 - 4) / 2 = 8, so 10 s / 2 *
// 8 = 40 s.
TEST_F(TEstimatorTest, ProgressBarStepScalesBothCounts) {
  TProgressBar Bar;
  Bar.Max = 20;
  Bar.Step = 2;
  Bar.Position = 2;
  ProgressRemainingTime(&Bar);
  FakeNow += 10 * Second;
  Bar.Position = 4;
  EXPECT_EQ(ProgressRemainingTime(&Bar), Remaining(0, 40));
  EXPECT_EQ(StepsDone, 2);
}

// A repeated call at position 2 keeps adding clock time without raising StepsDone, so the estimate
// grows from 10/2*8 = 40 s to 20/2*8 = 80 s.
TEST_F(TEstimatorTest, SecondCallAtOnePositionAddsItsTime) {
  RemainingTimeText(10, 0, 1, 1);
  FakeNow += 10 * Second;
  EXPECT_EQ(RemainingTimeText(10, 0, 2, 1), Remaining(0, 40));
  FakeNow += 10 * Second;
  EXPECT_EQ(RemainingTimeText(10, 0, 2, 1), Remaining(1, 20));
  EXPECT_EQ(StepsDone, 2);
  EXPECT_DOUBLE_EQ(ElapsedTime, 20 * Second);
}

// A call's first reading is added to ElapsedTime and its second becomes LastTimestamp, so only 1 -
// 0 plus 3 - 2 seconds count.
TEST_F(TEstimatorTest, TimeBetweenTheTwoReadingsOfOneCallIsNotMeasured) {
  FakeTick = 1 * Second;
  RemainingTimeText(10, 0, 1, 1);  // reads 0 s
  RemainingTimeText(10, 0, 2, 1);  // reads 1 s and 2 s
  RemainingTimeText(10, 0, 3, 1);  // reads 3 s and 4 s
  EXPECT_DOUBLE_EQ(ElapsedTime, 2 * Second);
  EXPECT_DOUBLE_EQ(LastTimestamp, 4 * Second);
  EXPECT_EQ(FakeReadings, 5);
}

// No time between readings leaves ElapsedTime at 0, and 0 per step times 8 left shows as zero.
TEST_F(TEstimatorTest, NoClockAdvanceGivesZero) {
  RemainingTimeText(1000, 0, 1, 1);
  EXPECT_EQ(RemainingTimeText(1000, 0, 2, 1), Remaining(0, 0));
}

// 180 s over 10 steps done times 5 - 10 steps left is negative.
TEST_F(TEstimatorTest, PositionBeyondMaxShowsTheMagnitude) {
  RemainingTimeText(5, 0, 1, 1);
  FakeNow += 180 * Second;
  EXPECT_EQ(RemainingTimeText(5, 0, 10, 1), Remaining(1, 30));  // -90 s
}

struct TSplitCase {
  const char* Name;
  double Seconds;
  int Minutes;
  int SecondsShown;
};
void PrintTo(const TSplitCase& Case, std::ostream* Out) {
  *Out << Case.Name << " (" << Case.Seconds << " s)";
}

class TSplitTest : public TEstimatorTest, public ::testing::WithParamInterface<TSplitCase> {};

// A restart at clock 0 and a second call at the same position, one step before Max: the
// remaining time equals the clock reading of the second call.
TEST_P(TSplitTest, ShowsMinutesAndSecondsOfTheDay) {
  const TSplitCase& Case = GetParam();
  RemainingTimeText(2, 0, 1, 1);
  FakeNow = Case.Seconds * Second;
  EXPECT_EQ(RemainingTimeText(2, 0, 1, 1), Remaining(Case.Minutes, Case.SecondsShown))
      << Case.Seconds << " s";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TSplitTest,
    ::testing::Values(TSplitCase{"Zero", 0, 0, 0},
                      TSplitCase{"UnderHalfAMillisecond", 0.0004, 0, 0},
                      TSplitCase{"FractionOfASecondDropped", 59.5, 0, 59},
                      TSplitCase{"JustUnderAMinuteInMilliseconds", 59.9994, 0, 59},
                      TSplitCase{"RoundsUpToAMinute", 59.9996, 1, 0},
                      TSplitCase{"HoursAsMinutes", 2 * 3600 + 5 * 60 + 7.9, 125, 7},
                      TSplitCase{"LastSecondOfTheDay", 86399.9, 1439, 59},
                      TSplitCase{"WholeDayWrapsToZero", 86400, 0, 0},
                      TSplitCase{"DayAndAnHourWraps", 90030, 60, 30},
                      TSplitCase{"ManyDaysWrap", 47 * 86400.0 + 61, 1, 1},
                      TSplitCase{"NegativeShowsTheMagnitude", -90, 1, 30},
                      TSplitCase{"NegativeRoundsToOneSecond", -0.9996, 0, 1}),
    TCaseName());

// Here the remaining time equals the clock reading in days. Still splitting at 2^32 - 1 whole days
// (wrapping to 0) are 2^32 - 1 days; 2^32 days, minus 2^32, infinity, and the infinity from one
// second over 1e-310 steps give the undefined text, while the state is still updated.
TEST_F(TEstimatorTest, RemainingTimeOutsideTheSplitRangeIsUndefinedWithoutRestart) {
  constexpr double TwoTo32 = 4294967296.0;
  const struct {
    double Position;
    double ClockDays;
    const char* Expected;
  } Cases[] = {
      {1, TwoTo32 - 1, "0 Minuto(s) 0 Segundo(s) Restante(s)"},
      {1, TwoTo32, UndefinedRemainingTime},
      {1, -TwoTo32, UndefinedRemainingTime},
      {1, std::numeric_limits<double>::infinity(), UndefinedRemainingTime},
      {1e-310, Second, UndefinedRemainingTime},  // overflows to infinity
  };
  for (const auto& Case : Cases) {
    // Each case needs its own restart at clock 0, so that ElapsedTime equals the new reading.
    ResetEstimator();
    FakeNow = 0;
    RemainingTimeText(2, 0, Case.Position, 1);
    FakeNow = Case.ClockDays;
    EXPECT_EQ(RemainingTimeText(2, 0, Case.Position, 1), Case.Expected) << Case.ClockDays;
    EXPECT_EQ(ElapsedTime, Case.ClockDays);
    EXPECT_EQ(PreviousPosition, Case.Position);
  }
}

struct TDivisionCase {
  const char* Name;
  double Position;
  double Step;
  double ElapsedBefore;
  double ClockAdvance;
  bool InvalidOp;  // else zero divide
  bool FailsBeforeAnyChange;
};
void PrintTo(const TDivisionCase& Case, std::ostream* Out) { *Out << Case.Name; }

class TDivisionTest : public TEstimatorTest, public ::testing::WithParamInterface<TDivisionCase> {};

// The previous position -3 and Min -5 make every call an estimate. With Step 0, Position / Step
// fails before any state changes: 2 / 0 divides by zero and 0 / 0 is invalid. With Step 1 at
// position 0, time is measured and StepsDone set to 0 first; ElapsedTime / 0 then divides by zero,
// or is invalid when no time was measured. PreviousPosition is not stored.
TEST_P(TDivisionTest, RaisesAndKeepsThePreviousPosition) {
  const TDivisionCase& Case = GetParam();
  StepsDone = 7;
  ElapsedTime = Case.ElapsedBefore;
  LastTimestamp = 100 * Second;
  PreviousPosition = -3;
  FakeNow = 100 * Second + Case.ClockAdvance;

  // Only the expected kind is caught: the other would leave the test as its failure.
  const auto Call = [&] { RemainingTimeText(5, -5, Case.Position, Case.Step); };
  const std::optional<EMathError> Error =
      Case.InvalidOp ? std::optional<EMathError>(ThrownBy<EInvalidOp>(Call))
                     : std::optional<EMathError>(ThrownBy<EZeroDivide>(Call));
  ASSERT_TRUE(Error) << "no error";
  EXPECT_STREQ(Error->what(), Case.InvalidOp ? "Invalid floating point operation"
                                             : "Floating point division by zero");

  EXPECT_EQ(PreviousPosition, -3);
  if (Case.FailsBeforeAnyChange) {
    EXPECT_EQ(StepsDone, 7);
    EXPECT_EQ(ElapsedTime, Case.ElapsedBefore);
    EXPECT_EQ(LastTimestamp, 100 * Second);
  } else {
    EXPECT_EQ(StepsDone, 0);
    EXPECT_DOUBLE_EQ(ElapsedTime, Case.ClockAdvance + Case.ElapsedBefore);
    EXPECT_EQ(LastTimestamp, FakeNow);
    EXPECT_EQ(FakeReadings, 2);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TDivisionTest,
    ::testing::Values(
        TDivisionCase{"StepZero", 2, 0, 5 * Second, 10 * Second, false, true},
        TDivisionCase{"StepZeroAtPositionZero", 0, 0, 5 * Second, 10 * Second, true, true},
        TDivisionCase{"NoStepsDoneWithTimeMeasured", 0, 1, 5 * Second, 10 * Second, false, false},
        TDivisionCase{"NoStepsDoneWithoutTimeMeasured", 0, 1, 0, 0, true, false}),
    TCaseName());

// The clock must not go backwards over 100000 readings, must lie within a zone offset of the UTC
// day count, and must fall on whole milliseconds.
TEST(LocalClockTest, ReadsTheLocalWallClockInDays) {
  const double First = LocalClock();
  const auto Utc = std::chrono::system_clock::now();
  double Previous = First;
  for (int Reading = 0; Reading < 100000; ++Reading) {
    const double Now = LocalClock();
    ASSERT_GE(Now, Previous);
    Previous = Now;
  }

  // Days since 1899-12-30 in UTC; the local zone is at most 14 hours away from it.
  const double UtcDays =
      std::chrono::duration<double, std::ratio<86400>>(Utc.time_since_epoch()).count() + 25569;
  // The day count of system_clock's epoch, 1970-01-01, counted from 1899-12-30, is 25569; the
  // tolerance is 14 hours plus one minute.
  EXPECT_NEAR(First, UtcDays, 14.0 / 24 + 1.0 / 1440);

  // The fraction of a day times 86400000 counts milliseconds since midnight; lying within 0.01 of
  // a whole number shows millisecond steps.
  const double Milliseconds = (Previous - std::floor(Previous)) * 86400000;
  EXPECT_NEAR(Milliseconds, std::round(Milliseconds), 0.01);

  // With no clock set the estimator reads this one.
  SetClock(nullptr);
  ResetEstimator();
  const double Before = LocalClock();
  // This call restarts, so LastTimestamp is its single LocalClock reading.
  RemainingTimeText(10, 0, 1, 1);
  const double After = LocalClock();
  EXPECT_GE(LastTimestamp, Before);
  EXPECT_LE(LastTimestamp, After);
  ResetEstimator();
}

}  // namespace
