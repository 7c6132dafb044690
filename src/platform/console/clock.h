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
};

class RealClock final : public Clock {
 public:
  TimeOfDay Now() override { return Read().time; }
  Date Today() override { return Read().date; }
  Moment Read() override;
};

// For tests: time stands still until set or advanced; midnight rolls the date on.
class FakeClock final : public Clock {
 public:
  TimeOfDay Now() override;
  Date Today() override;
  void Set(TimeOfDay t) {
    ms_ = ((t.hour * 60 + t.minute) * 60 + t.second) * 1000LL + t.hundredths * 10LL;
  }
  void SetDate(Date d) { date_ = d; }
  void Advance(long long ms);

 private:
  long long ms_ = 12LL * 3600 * 1000;  // since midnight
  Date date_{2026, 12, 22, 2};
};

}  // namespace platform
