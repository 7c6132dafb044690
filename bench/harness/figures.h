#pragma once
// What a benchmark program prints after its runs: each figure that matters, measured side by
// side in this run, with the goal it has to meet beside it.

#include <optional>
#include <string>
#include <vector>

namespace bench {

// The last run of each benchmark, by its name ("BM_Writer/plain"), as the library reported it.
class Results {
 public:
  // A user counter (rates already divided by time), or nothing when the run is missing.
  std::optional<double> Counter(const std::string& name, const std::string& counter) const;
  // Why the run stopped without a figure ("" when it did not).
  std::string Error(const std::string& name) const;

  struct Entry {
    std::string name;
    std::string error;
    std::vector<std::pair<std::string, double>> counters;
  };
  std::vector<Entry> entries;
};

enum class Goal { AtLeast, AtMost, Below, None };

struct Figure {
  std::string what;
  std::optional<double> value;  // nothing: not measured this run
  std::string unit;             // "x" for a ratio, "bytes", "s", "MiB", "%"
  Goal goal = Goal::None;
  double target = 0;
  std::string why_missing;  // shown when value is empty
};

// A figure from a counter, or one that says why there is none.
Figure FromCounter(const Results& r, const std::string& name, const std::string& counter,
                   std::string what, std::string unit, Goal goal = Goal::None, double target = 0);
// a / b of two counters of two runs (each side's own rate, say).
Figure Ratio(const Results& r, const std::string& a, const std::string& b,
             const std::string& counter, std::string what, Goal goal, double target);
// A counter that is a ratio of two sides' median wall times, with each side's
// min/median/max in milliseconds (the `_ms`, `_min_ms` and `_max_ms` counters of `a` and
// `b`), to `decimals` places, in its name.
Figure WallSpread(const Results& r, const std::string& run, const std::string& counter,
                  const std::string& a, const std::string& b, std::string what, int decimals,
                  Goal goal = Goal::None, double target = 0);

using FigureList = std::vector<Figure> (*)(const Results&);

// Runs the benchmarks chosen on the command line, then prints the figures with their goals.
// `defaults` are flags taken as if given first (the command line can still change them).
// Returns 0 when every figure was measured (met or not), 1 when a run failed.
int Main(int argc, char** argv, FigureList figures, std::vector<std::string> defaults = {});

}  // namespace bench

#define DUSK_BENCH_MAIN(figures, ...)                       \
  int main(int argc, char** argv) {                         \
    return bench::Main(argc, argv, figures, {__VA_ARGS__}); \
  }
