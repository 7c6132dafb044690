/*
 * Runs the registered benchmarks, prints Google Benchmark's usual console output, then condenses
 * the counters into a table of figures set against goals. Main lends a Results to the reporter,
 * which fills it while the benchmarks run; the caller's figure list then reads it through Counter,
 * FromCounter, Ratio and WallSpread. A figure without a value carries a reason instead, and the
 * wording of that reason decides whether the process exits with failure.
 */
#include "harness/figures.h"

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <utility>

namespace bench {

namespace {

// Leaves out the suffixes the library adds for run options, so a benchmark registered with
// Iterations(1) is still found under its plain name.
std::string RunName(const benchmark::BenchmarkReporter::Run& run) {
  std::string name = run.run_name.function_name;
  if (!run.run_name.args.empty()) name += "/" + run.run_name.args;
  return name;
}

// Passes everything to the console as usual and keeps the last run of each benchmark (the
// median, when repetitions were asked for).
class KeepingReporter : public benchmark::ConsoleReporter {
 public:
  explicit KeepingReporter(Results& out)
      : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular), out_(out) {}

  void ReportRuns(const std::vector<Run>& reports) override {
    ConsoleReporter::ReportRuns(reports);
    for (const Run& run : reports) {
      // The median shares its name with the single repetitions and is reported after them, so it
      // replaces them in Keep. Mean or deviation let through here would overwrite it.
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name != "median") continue;
      Results::Entry e;
      e.name = RunName(run);
      e.error = run.error_occurred ? run.error_message : "";
      for (const auto& [key, counter] : run.counters) e.counters.emplace_back(key, counter.value);
      Keep(std::move(e));
    }
  }

 private:
  void Keep(Results::Entry e) {
    for (auto& old : out_.entries) {
      if (old.name == e.name) {
        old = std::move(e);
        return;
      }
    }
    out_.entries.push_back(std::move(e));
  }

  // Borrowed: the Results must outlive the reporter, hence their order in Main.
  Results& out_;
};

// The pointer goes stale once entries grows.
const Results::Entry* Find(const Results& r, const std::string& name) {
  for (const auto& e : r.entries)
    if (e.name == name) return &e;
  return nullptr;
}

// Other units get three significant digits, so 1234.5 ms prints as "1.23e+03 ms".
std::string Number(double v, const std::string& unit) {
  char buf[64];
  if (unit == "x")
    std::snprintf(buf, sizeof buf, "%.2fx", v);
  else if (unit == "bytes")
    std::snprintf(buf, sizeof buf, "%.0f bytes", v);
  else
    std::snprintf(buf, sizeof buf, "%.3g %s", v, unit.c_str());
  return buf;
}

std::string GoalText(const Figure& f) {
  switch (f.goal) {
    case Goal::AtLeast: return ">= " + Number(f.target, f.unit);
    case Goal::AtMost: return "<= " + Number(f.target, f.unit);
    case Goal::Below: return "< " + Number(f.target, f.unit);
    case Goal::None: return "";
  }
  return "";
}

// Compares the unrounded value: 1.004 against "at most 1" shows as 1.00x and is still MISSED.
const char* Verdict(const Figure& f) {
  if (!f.value) return "NOT MEASURED";
  double v = *f.value;
  switch (f.goal) {
    case Goal::AtLeast: return v >= f.target ? "met" : "MISSED";
    case Goal::AtMost: return v <= f.target ? "met" : "MISSED";
    case Goal::Below: return v < f.target ? "met" : "MISSED";
    case Goal::None: return "";
  }
  return "";
}

}  // namespace

// A run that ended in an error yields nothing, even if it had set the counter.
std::optional<double> Results::Counter(const std::string& name, const std::string& counter) const {
  const Entry* e = Find(*this, name);
  if (e == nullptr || !e->error.empty()) return std::nullopt;
  for (const auto& [key, value] : e->counters)
    if (key == counter) return value;
  return std::nullopt;
}

// Main recognises the text "not run" at the end of a reason, so change both together.
std::string Results::Error(const std::string& name) const {
  const Entry* e = Find(*this, name);
  if (e == nullptr) return "not run";
  return e->error;
}

Figure FromCounter(const Results& r, const std::string& name, const std::string& counter,
                   std::string what, std::string unit, Goal goal, double target) {
  Figure f{std::move(what), r.Counter(name, counter), std::move(unit), goal, target, {}};
  if (!f.value) f.why_missing = name + ": " + r.Error(name);
  return f;
}

// Needs a positive divisor. When both sides lack the counter, the reason names a.
Figure Ratio(const Results& r, const std::string& a, const std::string& b,
             const std::string& counter, std::string what, Goal goal, double target) {
  Figure f{std::move(what), std::nullopt, "x", goal, target, {}};
  auto va = r.Counter(a, counter), vb = r.Counter(b, counter);
  if (va && vb && *vb > 0)
    f.value = *va / *vb;
  else
    f.why_missing = (va ? b + ": " + r.Error(b) : a + ": " + r.Error(a));
  return f;
}

Figure WallSpread(const Results& r, const std::string& run, const std::string& counter,
                  const std::string& a, const std::string& b, std::string what, int decimals,
                  Goal goal, double target) {
  // Gives min/median/max, such as "1.2/1.3/1.9" with one decimal. A missing counter turns that
  // side into "?" but leaves the ratio standing.
  auto ms = [&](const std::string& side) -> std::string {
    auto med = r.Counter(run, side + "_ms"), lo = r.Counter(run, side + "_min_ms"),
         hi = r.Counter(run, side + "_max_ms");
    if (!med || !lo || !hi) return "?";
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f/%.*f/%.*f", decimals, *lo, decimals, *med, decimals, *hi);
    return buf;
  };
  Figure f = FromCounter(r, run, counter, std::move(what), "x", goal, target);
  if (f.value) f.what += " (" + ms(a) + " vs " + ms(b) + " ms)";
  return f;
}

int Main(int argc, char** argv, FigureList figures, std::vector<std::string> defaults) {
  // A child that exits before reading its input must not kill the benchmark.
  std::signal(SIGPIPE, SIG_IGN);
  std::vector<char*> args{argv[0]};
  // Defaults go before the user's arguments, since the last setting of a flag wins. The pointers
  // lead into defaults, which lives until Main returns.
  for (auto& d : defaults) args.push_back(d.data());
  args.insert(args.end(), argv + 1, argv + argc);
  // Counted before the closing null is added, as with argc. Initialize then takes out the flags it
  // knows, and leftovers are reported as unrecognised.
  int count = static_cast<int>(args.size());
  args.push_back(nullptr);
  benchmark::Initialize(&count, args.data());
  if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 2;
  Results results;
  KeepingReporter reporter(results);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  // Set by figures that could not be measured; a missed goal is printed but leaves the exit status
  // at 0.
  bool failed = false;
  std::printf("\n%-58s %14s %16s\n", "figure", "measured", "goal");
  for (const Figure& f : figures(results)) {
    if (f.value) {
      std::printf("%-58s %14s %16s  %s\n", f.what.c_str(), Number(*f.value, f.unit).c_str(),
                  GoalText(f).c_str(), Verdict(f));
    } else {
      // A figure whose benchmark was filtered out is not a failure; one that broke is.
      bool filtered = f.why_missing.ends_with(": not run");
      failed = failed || !filtered;
      std::printf("%-58s %14s %16s  %s (%s)\n", f.what.c_str(), "-", GoalText(f).c_str(),
                  filtered ? "not run" : "NOT MEASURED", f.why_missing.c_str());
    }
  }
  std::fflush(stdout);
  return failed ? 1 : 0;
}

}  // namespace bench
