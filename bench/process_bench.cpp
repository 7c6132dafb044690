// The installer as a whole process against one that does nothing (/bin/true), started the
// same way and interleaved pair by pair, so a busy machine slows both alike.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "harness/child.h"
#include "harness/figures.h"

namespace {

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

struct Pairs {
  std::vector<double> ours, bare, ratio;
  double ours_rss = 0, bare_rss = 0;

  void Add(const bench::Cost& a, const bench::Cost& b) {
    ours.push_back(a.wall_s);
    bare.push_back(b.wall_s);
    ratio.push_back(a.wall_s / b.wall_s);
    ours_rss = std::max(ours_rss, a.max_rss_mib);
    bare_rss = std::max(bare_rss, b.max_rss_mib);
  }
  void Report(benchmark::State& state) const {
    state.counters["ratio"] = Median(ratio);
    state.counters["ours_ms"] = Median(ours) * 1e3;
    state.counters["true_ms"] = Median(bare) * 1e3;
    state.counters["ours_rss_mib"] = ours_rss;
    state.counters["true_rss_mib"] = bare_rss;
  }
};

// DUSKCFG=path measures another build of it (another way of linking, say).
std::string DuskcfgPath() {
  const char* other = std::getenv("DUSKCFG");
  return other != nullptr ? other : bench::Built("duskcfg");
}

bench::ChildRun Duskcfg(std::string keys) {
  bench::ChildRun run;
  run.argv = {DuskcfgPath()};
  run.input = std::move(keys);
  return run;
}

// The same keys wait in its pipe, unread.
bench::ChildRun BinTrue(std::string keys) {
  bench::ChildRun run;
  run.argv = {"/bin/true"};
  run.input = std::move(keys);
  return run;
}

// Start, menu, Q, farewell: what every run costs before it does anything.
void BM_QuitVsTrue(benchmark::State& state) {
  Pairs pairs;
  for (auto _ : state) {
    auto a = bench::RunChild(Duskcfg("q"));
    auto b = bench::RunChild(BinTrue("q"));
    if (a.cost.status != 0) {
      state.SkipWithError("duskcfg did not end with exit code 0");
      return;
    }
    pairs.Add(a.cost, b.cost);
    state.SetIterationTime(a.cost.wall_s);
  }
  pairs.Report(state);
}
BENCHMARK(BM_QuitVsTrue)->Iterations(500)->UseManualTime()->Unit(benchmark::kMicrosecond);

std::vector<bench::Figure> Figures(const bench::Results& r) {
  using bench::FromCounter;
  using bench::Goal;
  return {
      FromCounter(r, "BM_QuitVsTrue", "ratio", "start and quit, wall time / /bin/true (median)",
                  "x", Goal::AtMost, 1.5),
      FromCounter(r, "BM_QuitVsTrue", "ours_rss_mib", "start and quit, peak RSS", "MiB",
                  Goal::Below, 2),
      FromCounter(r, "BM_QuitVsTrue", "true_rss_mib", "/bin/true, peak RSS", "MiB"),
  };
}

}  // namespace

DUSK_BENCH_MAIN(Figures)
