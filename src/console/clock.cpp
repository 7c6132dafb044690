/*
 * Gives real time from the system clocks and fake time from counters moved by hand. FakeClock
 * works the time of day out of ms_; Advance alone carries midnight into the date, and AdvanceTo
 * goes through it, while Set leaves the date and the steady count alone.
 */
#include "console/clock.h"

#include <chrono>
#include <ctime>

namespace platform {

namespace {
constexpr long long kDayMs = 24LL * 3600 * 1000;

int DaysInMonth(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[month - 1];
}

long long MsOfDay(TimeOfDay t) {
  return ((t.hour * 60 + t.minute) * 60 + t.second) * 1000LL + t.hundredths * 10LL;
}
}  // namespace

Moment RealClock::Read() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  std::tm tm{};
  time_t secs = ts.tv_sec;
  localtime_r(&secs, &tm);
  // tm counts years from 1900 and months from 0. Ten million nanoseconds make a hundredth, so
  // 987654321 gives 98.
  return {{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_wday},
          {tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(ts.tv_nsec / 10000000)}};
}

std::int64_t RealClock::SteadyMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

TimeOfDay FakeClock::Now() {
  long long cs = ms_ / 10;
  return {static_cast<int>(cs / 360000), static_cast<int>(cs / 6000 % 60),
          static_cast<int>(cs / 100 % 60), static_cast<int>(cs % 100)};
}

Date FakeClock::Today() {
  return date_;
}

void FakeClock::Advance(long long ms) {
  steady_ms_ += ms;
  ms_ += ms;
  // One turn for each midnight crossed, so month ends and leap days are met one by one.
  while (ms_ >= kDayMs) {
    ms_ -= kDayMs;
    date_.weekday = (date_.weekday + 1) % 7;
    if (++date_.day > DaysInMonth(date_.year, date_.month)) {
      date_.day = 1;
      if (++date_.month > 12) {
        date_.month = 1;
        ++date_.year;
      }
    }
  }
}

void FakeClock::Set(TimeOfDay t) {
  ms_ = MsOfDay(t);
}

void FakeClock::AdvanceTo(TimeOfDay t) {
  // The remainder may be negative, hence the added day: from 23:00 to 01:00 is -22 h, so 2 h. The
  // present time itself gives 0.
  Advance(((MsOfDay(t) - ms_) % kDayMs + kDayMs) % kDayMs);
}

}  // namespace platform
