#pragma once
// Time of day and date, real or fake.

#include <cstdint>

namespace platform {

struct TimeOfDay {
  int hour = 0, minute = 0, second = 0, hundredths = 0;
  bool operator==(const TimeOfDay&) const = default;
};

struct Date {
  int year = 1980, month = 1, day = 1, weekday = 2;  // weekday 0 = Sunday
  bool operator==(const Date&) const = default;
};

struct Moment {
  Date date;
  TimeOfDay time;
  bool operator==(const Moment&) const = default;
};

class Clock {
 public:
  virtual ~Clock() = default;
  virtual TimeOfDay Now() = 0;
  virtual Date Today() = 0;
  // Date and time of one and the same instant.
  virtual Moment Read() { return {Today(), Now()}; }
  // Milliseconds from some fixed point, never stepped and never wrapped at midnight: waits
  // measure with this, so that moving the wall clock (daylight saving, NTP, date -s)
  // neither ends nor stretches them.
  virtual std::int64_t SteadyMs() = 0;
};

class RealClock final : public Clock {
 public:
  TimeOfDay Now() override { return Read().time; }
  Date Today() override { return Read().date; }
  Moment Read() override;
  std::int64_t SteadyMs() override;
};

// For tests: time stands still until set or advanced; midnight rolls the date on. Set moves
// the time of day alone, as a step of the wall clock does; Advance moves the steady count too.
class FakeClock final : public Clock {
 public:
  TimeOfDay Now() override;
  Date Today() override;
  std::int64_t SteadyMs() override { return steady_ms_; }
  void Set(TimeOfDay t);
  void SetDate(Date d) { date_ = d; }
  void Advance(long long ms);
  // Advances to the next time the time of day reads t, over midnight if need be.
  void AdvanceTo(TimeOfDay t);

 private:
  long long ms_ = 12LL * 3600 * 1000;  // since midnight
  std::int64_t steady_ms_ = 0;
  Date date_{2026, 12, 22, 2};
};

}  // namespace platform
