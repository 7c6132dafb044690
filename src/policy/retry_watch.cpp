#include "policy/retry_watch.h"

#include "base/number_text.h"
#include "policy/error_text.h"
#include "policy/held_wait.h"
#include "screen/coded_writer.h"

namespace policy {

namespace {

using platform::IntText;

constexpr int kRetryPauseMs = 10;

}  // namespace

Str255 TwoDigits(std::uint16_t n) {
  Str255 t = IntText(n);
  return t.size() == 1 ? Str255("0") + t.view() : t;
}

Str255 TimeStamp(platform::Console& con) {
  // Date and time from one reading: a stamp taken at midnight cannot mix two days.
  const platform::Moment m = con.DateAndTime();
  const platform::TimeOfDay& t = m.time;
  int hour = t.hour;
  const char* suffix = "AM";
  // As the original has it: noon and the hour after midnight stay AM.
  if (hour > 12) {
    hour -= 12;
    suffix = "PM";
  }
  Str255 text = Str255("`9") + IntText(hour).view() + "`%:`9" +
                TwoDigits(static_cast<std::uint16_t>(t.minute)).view() + " " + suffix + " ON ";
  const platform::Date& d = m.date;
  text += "`9";
  text += TwoDigits(static_cast<std::uint16_t>(d.month));
  text += "`%-`9";
  text += TwoDigits(static_cast<std::uint16_t>(d.day));
  text += " ";
  return text;
}

bool Watchdog::RetryWatch(std::int32_t limit, std::int32_t code, const Str255& label) {
  if (limit == 0) {
    steady_start_ms_ = con_.SteadyMs();
    return false;
  }
  if (code == 0) {
    EndWait();
    return true;
  }
  // Elapsed time in whole hundredths from the steady count: it runs on over midnight, and a
  // step of the wall clock does not move it.
  const std::int64_t elapsed = (con_.SteadyMs() - steady_start_ms_) / 10;
  if (limit < elapsed) FatalReport(code, label);
  // The file is someone else's for a moment: wait a little instead of spinning.
  if (!shown_ && !name_.empty()) {
    shown_ = true;
    con_.ShowWait(WaitText(files_.Dos().Names(), name_));
  }
  con_.DelayMs(kRetryPauseMs);
  return false;
}

void Watchdog::EndWait() {
  if (shown_) con_.ShowWait({});
  shown_ = false;
}

void Watchdog::FatalReport(std::int32_t code, const Str255& label) {
  con_.NewLine();
  Str255 message = Str255("  `bERROR`8 `%") + IntText(code).view() + " `9with file `!";
  message += label;
  message += " `9";
  message += ErrorText(static_cast<std::int16_t>(code & 0xFFFF));
  const Str255 shown = screen::StripCodes(message);
  con_.PutText(shown);
  con_.NewLine();
  // The log cannot fail visibly: whatever becomes of its line, the report stands and the
  // program ends the same way. A code some caller left unread must not turn it into a
  // run-time error report either.
  EndWait();
  files_.Io().Clear();
  files_.AppendLine(screen::StripCodes(TimeStamp(con_)) + " " + shown.view(), "ERROR.LOG");
  files_.Rt().Halt(0, static_cast<std::uint16_t>(code & 0xFFFF), label.view());
}

}  // namespace policy
