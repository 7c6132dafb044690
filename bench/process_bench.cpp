// The installer as a whole process against two that do nothing: /bin/true (linked against
// the C library's shared object, so started through the dynamic loader) and bench-exit
// (linked as duskcfg is, static when it is), all started the same way and interleaved, so a
// busy machine slows them alike. Peak RSS of each, as the kernel counts it. Every run of the
// installer names a dosemu2 lock root of its own (DUSK_SHARE), absent unless one is measured,
// so a root another program left on the machine is not counted.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <random>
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

// One program's runs: wall and CPU times, peak RSS.
struct Side {
  std::vector<double> wall, cpu, rss;

  void Add(const bench::Cost& c) {
    wall.push_back(c.wall_s);
    cpu.push_back(c.cpu_s);
    rss.push_back(c.max_rss_mib);
  }
  void Report(benchmark::State& state, const std::string& name) const {
    state.counters[name + "_ms"] = Median(wall) * 1e3;
    state.counters[name + "_min_ms"] = *std::min_element(wall.begin(), wall.end()) * 1e3;
    state.counters[name + "_max_ms"] = *std::max_element(wall.begin(), wall.end()) * 1e3;
    // Wall time beyond CPU time is waiting: for the disk, say.
    state.counters[name + "_cpu_ms"] = Median(cpu) * 1e3;
    // The highest for the cap; the median for comparisons, as one run's peak moves with
    // where the program is loaded.
    state.counters[name + "_rss_mib"] = *std::max_element(rss.begin(), rss.end());
    state.counters[name + "_rss_median_mib"] = Median(rss);
  }
};

struct Rounds {
  Side ours, bare, exit;

  void Report(benchmark::State& state) const {
    if (ours.wall.empty()) return;
    // Ratios of the medians.
    state.counters["ratio"] = Median(ours.wall) / Median(bare.wall);
    state.counters["vs_exit"] = Median(ours.wall) / Median(exit.wall);
    state.counters["rss_vs_exit"] = Median(ours.rss) / Median(exit.rss);
    ours.Report(state, "ours");
    bare.Report(state, "true");
    exit.Report(state, "exit");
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
bench::ChildRun DoingNothing(const char* program, std::string keys) {
  bench::ChildRun run;
  run.argv = {program};
  run.input = std::move(keys);
  return run;
}

// A lock root of this process's own that is not there.
std::string NoLockRoot() {
  return (std::filesystem::temp_directory_path() /
          ("dusk-bench-no-root-" + std::to_string(getpid())))
      .string();
}

// Runs `ours`, /bin/true and bench-exit with the same keys, each round in a new order;
// `before` readies each round, `worked` says whether our run did what it should.
template <class Before, class Worked>
void Interleaved(benchmark::State& state, bench::ChildRun ours, Before before, Worked worked) {
  if (ours.env.empty()) ours.env = {{"DUSK_SHARE", "dosbox-x,dosemu2=" + NoLockRoot()}};
  const bench::ChildRun bare = DoingNothing("/bin/true", ours.input);
  const bench::ChildRun exit = DoingNothing(BENCH_EXIT, ours.input);
  Rounds rounds;
  std::array<int, 3> order{0, 1, 2};
  std::mt19937 shuffle(26);
  for (auto _ : state) {
    before();
    std::shuffle(order.begin(), order.end(), shuffle);
    bool done = true;
    for (int k : order) {
      if (k == 0) {
        auto a = bench::RunChild(ours);
        done = a.cost.status == 0 && worked();
        rounds.ours.Add(a.cost);
        state.SetIterationTime(a.cost.wall_s);
      } else {
        (k == 1 ? rounds.bare : rounds.exit).Add(bench::RunChild(k == 1 ? bare : exit).cost);
      }
    }
    if (!done) {
      state.SkipWithError("duskcfg did not do what was asked");
      return;
    }
  }
  rounds.Report(state);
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
  run.env = {{"DUSK_SHARE", "dosbox-x,dosemu2=" + root}};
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
      FromCounter(r, "BM_InstallVsTrue", "ours_rss_mib", "one install, peak RSS (highest)", "MiB",
                  Goal::Below, 1.5),
      // Beside the goal above: what dosemu2's way of locking adds to the same install.
      FromCounter(r, "BM_InstallSharedVsTrue", "ratio",
                  "one install sharing with dosemu2, wall / /bin/true", "x"),
      bench::WallSpread(r, "BM_QuitVsTrue", "ratio", "ours", "true",
                        "start and quit / /bin/true, medians", 3),
      bench::WallSpread(r, "BM_QuitVsTrue", "vs_exit", "ours", "exit",
                        "start and quit / a static program that exits, medians", 3, Goal::AtMost,
                        1.1),
      FromCounter(r, "BM_QuitVsTrue", "ours_rss_mib", "start and quit, peak RSS (highest)", "MiB",
                  Goal::Below, 1.5),
      FromCounter(r, "BM_QuitVsTrue", "rss_vs_exit",
                  "start and quit, peak RSS / the static program's (medians)", "x", Goal::AtMost,
                  1.15),
      FromCounter(r, "BM_QuitVsTrue", "exit_rss_mib", "static program that exits, peak RSS", "MiB"),
      FromCounter(r, "BM_QuitVsTrue", "true_rss_mib", "/bin/true, peak RSS", "MiB"),
  };
}

}  // namespace

DUSK_BENCH_MAIN(Figures)
