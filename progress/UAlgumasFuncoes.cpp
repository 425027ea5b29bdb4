#include "UAlgumasFuncoes.h"

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#ifdef _WIN32
#include <windows.h>
#else
#include <time.h>
#endif

namespace UAlgumasFuncoes {

double StepsDone = 0;
double ElapsedTime = 0;
double LastTimestamp = 0;
double PreviousPosition = 0;

namespace {

constexpr double MillisecondsPerDay = 86400000.0;
constexpr std::int64_t MillisecondsPerDayInt = 86400000;
// Remaining times of 2^32 days or more are not split into minutes and seconds.
constexpr double LargestSplitMilliseconds = 4294967296.0 * MillisecondsPerDay;

TClock CurrentClock = &LocalClock;

// Whole days since 1899-12-30.
std::int64_t DayNumber(int Year, unsigned Month, unsigned Day) {
  using namespace std::chrono;
  constexpr sys_days Epoch = year{1899} / December / 30;
  const sys_days Date = year{Year} / month{Month} / day{Day};
  return (Date - Epoch).count();
}

// A reading of the local wall clock: the date as a day number and the time of day in
// milliseconds, the two parts of the day-based real.
struct TReading {
  std::int64_t Day;
  int Milliseconds;
};

#ifdef _WIN32

TReading ReadLocalTime() {
  thread_local SYSTEMTIME CachedDate{};
  thread_local std::int64_t CachedDay = 0;
  SYSTEMTIME Now;
  GetLocalTime(&Now);
  if (Now.wYear != CachedDate.wYear || Now.wMonth != CachedDate.wMonth ||
      Now.wDay != CachedDate.wDay) {
    CachedDay = DayNumber(Now.wYear, Now.wMonth, Now.wDay);
    CachedDate = Now;
  }
  return {CachedDay,
          Now.wHour * 3600000 + Now.wMinute * 60000 + Now.wSecond * 1000 + Now.wMilliseconds};
}

#else

// The zone conversion runs once per epoch second at most (an estimate reads the clock twice
// per record); a change of the zone's offset still shows at the next second.
TReading ReadLocalTime() {
  thread_local time_t CachedSecond = -1;
  thread_local TReading Cached{0, 0};  // the day and the start of the cached second

  // The coarse clock: as fine as the one Windows programs read (GetLocalTime ticks every
  // 1 to 16 ms), and a fraction of the precise clock's cost at two readings per record.
  timespec Now{};
#ifdef CLOCK_REALTIME_COARSE
  clock_gettime(CLOCK_REALTIME_COARSE, &Now);
#else
  clock_gettime(CLOCK_REALTIME, &Now);
#endif
  if (Now.tv_sec != CachedSecond) {
    tm Local{};
    if (localtime_r(&Now.tv_sec, &Local) != nullptr) {
      // A leap second reads as the last second of its minute.
      const int Second = Local.tm_sec > 59 ? 59 : Local.tm_sec;
      Cached = {DayNumber(Local.tm_year + 1900, static_cast<unsigned>(Local.tm_mon + 1),
                          static_cast<unsigned>(Local.tm_mday)),
                Local.tm_hour * 3600000 + Local.tm_min * 60000 + Second * 1000};
      CachedSecond = Now.tv_sec;
    }
  }
  return {Cached.Day, Cached.Milliseconds + static_cast<int>(Now.tv_nsec / 1000000)};
}

#endif

[[noreturn]] void DivisionFault(double Dividend) {
  if (Dividend == 0 || std::isnan(Dividend)) throw EInvalidOp();
  throw EZeroDivide();
}

double Divide(double Dividend, double Divisor) {
  if (Divisor == 0) DivisionFault(Dividend);
  return Dividend / Divisor;
}

// Nearest whole number, a value exactly halfway going to the even neighbour; independent of
// the floating-point rounding mode.
double RoundHalfEven(double Value) {
  const double Lower = std::floor(Value);
  const double Fraction = Value - Lower;
  if (Fraction < 0.5) return Lower;
  if (Fraction > 0.5) return Lower + 1;
  return std::fmod(Lower, 2.0) == 0 ? Lower : Lower + 1;
}

// A number of 0 or more in decimal, without leading zeros, put at Q; returns the byte after.
char* PutNumber(char* Q, std::int64_t Number) {
  char Digits[24];
  char* First = Digits + sizeof Digits;
  do {
    *--First = static_cast<char>('0' + Number % 10);
    Number /= 10;
  } while (Number > 0);
  const auto Length = static_cast<std::size_t>(Digits + sizeof Digits - First);
  std::memcpy(Q, First, Length);
  return Q + Length;
}

char* PutText(char* Q, std::string_view Text) {
  std::memcpy(Q, Text.data(), Text.size());
  return Q + Text.size();
}

// The remaining time (days) as minutes and seconds of its magnitude, whole days dropped.
void SplitRemainingTime(double Remaining, std::string& Text) {
  const double Milliseconds = std::fabs(RoundHalfEven(Remaining * MillisecondsPerDay));
  if (!(Milliseconds < LargestSplitMilliseconds)) {
    Text = UndefinedRemainingTime;
    return;
  }
  const std::int64_t InDay = static_cast<std::int64_t>(Milliseconds) % MillisecondsPerDayInt;
  // A run asks once per record, and the text changes once a second at most: the last one
  // made is kept.
  thread_local std::int64_t LastSeconds = -1;
  thread_local char Line[64];
  thread_local std::size_t Length = 0;
  if (InDay / 1000 != LastSeconds) {
    char* Q = PutNumber(Line, InDay / 60000);
    Q = PutText(Q, " Minuto(s) ");
    Q = PutNumber(Q, InDay % 60000 / 1000);
    Q = PutText(Q, " Segundo(s) Restante(s)");
    Length = static_cast<std::size_t>(Q - Line);
    LastSeconds = InDay / 1000;
  }
  Text.assign(Line, Length);
}

}  // namespace

double LocalClock() {
  const TReading Now = ReadLocalTime();
  return static_cast<double>(Now.Day) + Now.Milliseconds / MillisecondsPerDay;
}

void SetClock(TClock Clock) { CurrentClock = Clock != nullptr ? Clock : &LocalClock; }

void ResetEstimator() {
  StepsDone = 0;
  ElapsedTime = 0;
  LastTimestamp = 0;
  PreviousPosition = 0;
}

void RemainingTimeText(std::int32_t Max, std::int32_t Min, double Position, double Step,
                       std::string& Text) {
  if (Position == static_cast<double>(Min) || Position < PreviousPosition ||
      PreviousPosition == 0) {
    ElapsedTime = 0;
    LastTimestamp = CurrentClock();
    Text = UndefinedRemainingTime;
  } else {
    StepsDone = Divide(Position, Step);
    ElapsedTime = (CurrentClock() - LastTimestamp) + ElapsedTime;
    LastTimestamp = CurrentClock();
    const double Remaining =
        Divide(ElapsedTime, StepsDone) * (static_cast<double>(Max) / Step - StepsDone);
    SplitRemainingTime(Remaining, Text);
  }
  PreviousPosition = Position;
}

std::string RemainingTimeText(std::int32_t Max, std::int32_t Min, double Position, double Step) {
  std::string Text;
  RemainingTimeText(Max, Min, Position, Step, Text);
  return Text;
}

void ProgressRemainingTime(const TControl* Control, std::string& Text) {
  std::int32_t Max = 0;
  std::int32_t Min = 0;
  double Position = 0;
  double Step = 0;
  switch (Control != nullptr ? Control->Kind() : TControlKind::Other) {
    case TControlKind::ProgressBar: {
      const auto& Bar = static_cast<const TProgressBar&>(*Control);
      Position = Bar.Position;
      Step = Bar.Step;
      Max = Bar.Max;
      Min = Bar.Min;
      break;
    }
    case TControlKind::Gauge: {
      const auto& Gauge = static_cast<const TGauge&>(*Control);
      Position = Gauge.Progress;
      Step = 1;
      Max = Gauge.MaxValue;
      Min = Gauge.MinValue;
      break;
    }
    case TControlKind::Other:
      break;
  }
  RemainingTimeText(Max, Min, Position, Step, Text);
}

std::string ProgressRemainingTime(const TControl* Control) {
  std::string Text;
  ProgressRemainingTime(Control, Text);
  return Text;
}

}  // namespace UAlgumasFuncoes
