// The installer as a whole process against one that does nothing (/bin/true), started the
// same way and interleaved pair by pair, so a busy machine slows both alike. Peak RSS of
// both, as the kernel counts it.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "harness/child.h"
#include "harness/figures.h"
#include "harness/game.h"

namespace {

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

struct Pairs {
  std::vector<double> ours, bare, ratio, ours_cpu, bare_cpu;
  double ours_rss = 0, bare_rss = 0;

  void Add(const bench::Cost& a, const bench::Cost& b) {
    ours.push_back(a.wall_s);
    bare.push_back(b.wall_s);
    ratio.push_back(a.wall_s / b.wall_s);
    ours_cpu.push_back(a.cpu_s);
    bare_cpu.push_back(b.cpu_s);
    ours_rss = std::max(ours_rss, a.max_rss_mib);
    bare_rss = std::max(bare_rss, b.max_rss_mib);
  }
  void Report(benchmark::State& state) const {
    state.counters["ratio"] = Median(ratio);
    state.counters["ours_ms"] = Median(ours) * 1e3;
    state.counters["true_ms"] = Median(bare) * 1e3;
    // Wall time beyond CPU time is waiting: for the disk, say.
    state.counters["ours_cpu_ms"] = Median(ours_cpu) * 1e3;
    state.counters["true_cpu_ms"] = Median(bare_cpu) * 1e3;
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

// Runs `ours` and /bin/true with the same keys, pair after pair; `before` readies each pair,
// `worked` says whether our run did what it should.
template <class Before, class Worked>
void Interleaved(benchmark::State& state, const bench::ChildRun& ours, Before before,
                 Worked worked) {
  Pairs pairs;
  for (auto _ : state) {
    before();
    auto a = bench::RunChild(ours);
    auto b = bench::RunChild(BinTrue(ours.input));
    if (a.cost.status != 0 || !worked()) {
      state.SkipWithError("duskcfg did not do what was asked");
      return;
    }
    pairs.Add(a.cost, b.cost);
    state.SetIterationTime(a.cost.wall_s);
  }
  pairs.Report(state);
}

// Start, menu, Q, farewell: what every run costs before it does anything.
void BM_QuitVsTrue(benchmark::State& state) {
  Interleaved(
      state, Duskcfg("q"), [] {}, [] { return true; });
}
BENCHMARK(BM_QuitVsTrue)->Iterations(500)->UseManualTime()->Unit(benchmark::kMicrosecond);

// One whole install on a game on disk: start, the directory confirmed, the planet confirmed,
// the pause, quit. The list is taken away again before each run, so every run installs.
void BM_InstallVsTrue(benchmark::State& state) {
  bench::TempGame game(DuskcfgPath());
  bench::ChildRun run;
  run.argv = {game.Program()};
  run.workdir = game.Home();
  run.input = "i\ry q";
  Interleaved(
      state, run, [&] { game.RemoveList(2); },
      [&] { return game.List(2).find("DUSK.EXE") != std::string::npos; });
}
BENCHMARK(BM_InstallVsTrue)->Iterations(300)->UseManualTime()->Unit(benchmark::kMicrosecond);

// The same install once a dosemu2 has run on the machine: its lock root exists, so every
// file is locked its way too (here a private root, so other runs on the machine do not
// count).
void BM_InstallSharedVsTrue(benchmark::State& state) {
  bench::TempGame game(DuskcfgPath());
  const std::string root = game.Home() + "/../dosemu2_locks";
  std::filesystem::create_directory(root);
  bench::ChildRun run;
  run.argv = {game.Program()};
  run.workdir = game.Home();
  run.env = {{"DUSK_SHARE", "dosemu2=" + root}};
  run.input = "i\ry q";
  Interleaved(
      state, run, [&] { game.RemoveList(2); },
      [&] { return game.List(2).find("DUSK.EXE") != std::string::npos; });
}
BENCHMARK(BM_InstallSharedVsTrue)->Iterations(300)->UseManualTime()->Unit(benchmark::kMicrosecond);

std::vector<bench::Figure> Figures(const bench::Results& r) {
  using bench::FromCounter;
  using bench::Goal;
  return {
      // Shown without a goal: an install now syncs what it reports, which /bin/true does not;
      // its goal is against a floor that does the same file work (floor_bench).
      FromCounter(r, "BM_InstallVsTrue", "ratio", "one install, wall time / /bin/true (median)",
                  "x"),
      FromCounter(r, "BM_InstallVsTrue", "ours_rss_mib", "one install, peak RSS", "MiB",
                  Goal::Below, 1.5),
      // Beside the goal above: what dosemu2's way of locking adds to the same install.
      FromCounter(r, "BM_InstallSharedVsTrue", "ratio",
                  "one install sharing with dosemu2, wall / /bin/true", "x"),
      FromCounter(r, "BM_QuitVsTrue", "ratio", "start and quit, wall time / /bin/true (median)",
                  "x", Goal::AtMost, 1.05),
      FromCounter(r, "BM_QuitVsTrue", "ours_rss_mib", "start and quit, peak RSS", "MiB",
                  Goal::Below, 1.5),
      FromCounter(r, "BM_QuitVsTrue", "true_rss_mib", "/bin/true, peak RSS", "MiB"),
  };
}

}  // namespace

DUSK_BENCH_MAIN(Figures)
