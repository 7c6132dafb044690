// The installer's scripted install and uninstall against bench-floor, a plain program that
// does the same file work durably and nothing else, all as whole processes started the same
// way. Each benchmark runs its programs once per round, in a new order each round, so a busy
// machine or a slow disk slows them all alike; a figure is the ratio of two programs' median
// wall times, shown with each side's min/median/max. Beside the times, each program's system
// calls for one run (strace -c -f), when strace is installed, and its peak RSS.

#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "harness/child.h"
#include "harness/drive_site.h"
#include "harness/figures.h"

namespace {

namespace fs = std::filesystem;

constexpr char kInstallKeys[] = "i\ry q";      // menu, directory, yes, past the pause, quit
constexpr char kUninstallKeys[] = "u\r\r\rq";  // menu, directory, planet, past the pause, quit
// Menu, directory, yes; refused, another planet asked for: none (0), and quit.
constexpr char kRefusedKeys[] = "i\ry\b0\rq";

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// DUSKCFG=path measures another build of it.
std::string DuskcfgPath() {
  const char* other = std::getenv("DUSKCFG");
  return other != nullptr ? other : bench::Built("duskcfg");
}

std::string StracePath() {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path != nullptr ? path : "/usr/bin:/bin");
  for (std::string dir; std::getline(dirs, dir, ':');) {
    std::string candidate = dir + "/strace";
    if (!dir.empty() && access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return "";
}

// One program of a round: how it is started, and its site's list before and after it.
struct Entrant {
  std::string name;  // the prefix of its counters
  const bench::DriveSite* site = nullptr;
  bench::ChildRun run;
  std::string list_before, list_after;
  std::vector<double> wall{}, cpu{};  // by round
  std::vector<double> rss{};          // peak RSS by round, MiB
  std::optional<double> calls{};      // one run's system calls
};

Entrant Install(std::string name, const bench::DriveSite& site, bench::ChildRun run) {
  return {.name = std::move(name),
          .site = &site,
          .run = std::move(run),
          .list_before = bench::DriveSite::OtherLine(),
          .list_after = bench::DriveSite::OtherLine() + site.ModuleLine()};
}

Entrant Uninstall(std::string name, const bench::DriveSite& site, bench::ChildRun run) {
  return {.name = std::move(name),
          .site = &site,
          .run = std::move(run),
          .list_before = bench::DriveSite::OtherLine() + site.ModuleLine(),
          .list_after = bench::DriveSite::OtherLine()};
}

// The module's line last of `lines`, and the others kept.
Entrant UninstallOf(int lines, std::string name, const bench::DriveSite& site,
                    bench::ChildRun run) {
  const std::string others = bench::DriveSite::OtherLines(lines - 1);
  return {.name = std::move(name),
          .site = &site,
          .run = std::move(run),
          .list_before = others + site.ModuleLine(),
          .list_after = others};
}

// A list of `lines` other modules' lines, each read for the module's name before the count
// refuses: the list stays as it was.
Entrant RefusedOn(int lines, std::string name, const bench::DriveSite& site, bench::ChildRun run) {
  const std::string others = bench::DriveSite::OtherLines(lines);
  return {.name = std::move(name),
          .site = &site,
          .run = std::move(run),
          .list_before = others,
          .list_after = others};
}

// The site readied, the program run; `failure` says how it went wrong, or stays empty.
bench::Cost RunOnce(const Entrant& e, bench::ChildRun run, std::string& failure) {
  e.site->SetList(e.list_before);
  run.keep_output = true;
  bench::ChildOutcome out = bench::RunChild(run);
  failure.clear();
  if (out.cost.timed_out)
    failure = "timed out";
  else if (WIFSIGNALED(out.cost.status))
    failure = "killed by signal " + std::to_string(WTERMSIG(out.cost.status));
  else if (WEXITSTATUS(out.cost.status) != 0)
    failure = "exit code " + std::to_string(WEXITSTATUS(out.cost.status));
  else if (e.site->List() != e.list_after)
    failure = "another list left";
  if (!failure.empty()) {
    // Its last words, without the screen's codes.
    std::string tail = out.out.substr(out.out.size() > 200 ? out.out.size() - 200 : 0);
    for (char& c : tail)
      if (static_cast<unsigned char>(c) < 0x20) c = ' ';
    failure = e.name + " did not do what was asked: " + failure;
    if (!tail.empty()) failure += "; it said: ..." + tail;
  }
  return out.cost;
}

// strace's summary ends with a total line; its calls sit under the header's "calls".
std::optional<double> TotalCalls(const std::string& summary_file) {
  std::ifstream in(summary_file);
  std::string line;
  std::size_t calls_end = std::string::npos;
  while (std::getline(in, line)) {
    if (line.rfind("% time", 0) == 0 && line.find("calls") != std::string::npos) {
      calls_end = line.find("calls") + 5;
    } else if (calls_end != std::string::npos && line.size() >= calls_end &&
               line.find(" total") != std::string::npos) {
      std::size_t start = line.find_last_of(' ', calls_end - 1);
      start = start == std::string::npos ? 0 : start + 1;
      if (start >= calls_end) return std::nullopt;
      return std::atof(line.substr(start, calls_end - start).c_str());
    }
  }
  return std::nullopt;
}

// Counts the system calls of one run of each entrant. The strace counter says how that went:
// 1 counted, 0 no strace installed, -1 strace ran but gave no count.
void CountCalls(benchmark::State& state, std::vector<Entrant>& entrants) {
  const std::string strace = StracePath();
  if (strace.empty()) {
    state.counters["strace"] = 0;
    return;
  }
  std::string file = (fs::temp_directory_path() / "dusk-strace-XXXXXX").string();
  int fd = mkstemp(file.data());
  if (fd < 0) {
    state.counters["strace"] = -1;
    return;
  }
  close(fd);
  bool counted = true;
  for (Entrant& e : entrants) {
    bench::ChildRun traced = e.run;
    traced.argv.insert(traced.argv.begin(), {strace, "-c", "-f", "-o", file});
    std::string failure;
    RunOnce(e, traced, failure);
    if (failure.empty()) e.calls = TotalCalls(file);
    counted = counted && e.calls.has_value();
    if (e.calls) state.counters[e.name + "_calls"] = *e.calls;
  }
  std::error_code ignored;
  fs::remove(file, ignored);
  state.counters["strace"] = counted ? 1 : -1;
}

// The rounds; `ratios` are (counter, numerator, denominator) by entrant index.
struct RatioOf {
  const char* counter;
  std::size_t a, b;
};

void Rounds(benchmark::State& state, std::vector<Entrant>& entrants,
            const std::vector<RatioOf>& ratios) {
  std::vector<std::size_t> order(entrants.size());
  std::iota(order.begin(), order.end(), 0);
  std::mt19937 shuffle(19);
  for (auto _ : state) {
    std::shuffle(order.begin(), order.end(), shuffle);
    double round_s = 0;
    for (std::size_t i : order) {
      Entrant& e = entrants[i];
      std::string failure;
      const bench::Cost cost = RunOnce(e, e.run, failure);
      if (!failure.empty()) {
        state.SkipWithError(failure.c_str());
        return;
      }
      e.wall.push_back(cost.wall_s);
      e.cpu.push_back(cost.cpu_s);
      e.rss.push_back(cost.max_rss_mib);
      round_s += cost.wall_s;
    }
    state.SetIterationTime(round_s);
  }
  if (entrants.empty() || entrants[0].wall.empty()) return;
  // After the rounds: by then the site's directories are older than a listing must be to
  // be kept, as a game's are, so a run reads each of them once at most.
  CountCalls(state, entrants);
  for (const Entrant& e : entrants) {
    state.counters[e.name + "_ms"] = Median(e.wall) * 1e3;
    state.counters[e.name + "_min_ms"] = *std::min_element(e.wall.begin(), e.wall.end()) * 1e3;
    state.counters[e.name + "_max_ms"] = *std::max_element(e.wall.begin(), e.wall.end()) * 1e3;
    // Wall time beyond CPU time is waiting: for the disk, mostly.
    state.counters[e.name + "_cpu_ms"] = Median(e.cpu) * 1e3;
    // Where the program is loaded moves which 64 KB windows a run's pages fall in, so one
    // run's peak says little: the median is the figure, the highest is shown beside it.
    state.counters[e.name + "_rss_mib"] = Median(e.rss);
    state.counters[e.name + "_rss_max_mib"] = *std::max_element(e.rss.begin(), e.rss.end());
  }
  for (const RatioOf& r : ratios)
    state.counters[r.counter] = Median(entrants[r.a].wall) / Median(entrants[r.b].wall);
}

// One install on a game of 5 planets, against the floor doing the same work durably and the
// floor without its syncs; and the same install on a game of 1,000 planets and on a game 20
// directories deep. The list holds another module's line, and the install appends its own.
void BM_Install(benchmark::State& state) {
  const std::string duskcfg = DuskcfgPath();
  bench::DriveSite site(duskcfg, {});
  bench::DriveSite big(duskcfg, {.records = 1000});
  bench::DriveSite deep(duskcfg, {.depth = 20});
  std::vector<Entrant> e;
  e.push_back(Install("duskcfg", site, site.Duskcfg(kInstallKeys)));
  e.push_back(Install("floor", site, site.Floor({"install"})));
  e.push_back(Install("floor_nosync", site, site.Floor({"install", "--no-sync"})));
  e.push_back(Install("records_1000", big, big.Duskcfg(kInstallKeys)));
  e.push_back(Install("depth_20", deep, deep.Duskcfg(kInstallKeys)));
  e.push_back(Install("floor_depth_20", deep, deep.Floor({"install"})));
  Rounds(state, e,
         {{"vs_floor", 0, 1},
          {"floor_syncs", 1, 2},
          {"vs_5", 3, 0},
          {"deep_vs", 4, 0},
          {"deep_vs_floor", 4, 5}});
}
BENCHMARK(BM_Install)->Iterations(300)->UseManualTime()->Unit(benchmark::kMillisecond);

// The same install where the game's names are lower case on the host, as on a Linux game
// directory: the installer finds each of them case-insensitively, the floor knows them. One
// level down and 20.
void BM_InstallLowerCase(benchmark::State& state) {
  const std::string duskcfg = DuskcfgPath();
  bench::DriveSite near(duskcfg, {.lower = true});
  bench::DriveSite deep(duskcfg, {.depth = 20, .lower = true});
  std::vector<Entrant> e;
  e.push_back(Install("duskcfg", near, near.Duskcfg(kInstallKeys)));
  e.push_back(Install("floor", near, near.Floor({"install", "--lower"})));
  e.push_back(Install("depth_20", deep, deep.Duskcfg(kInstallKeys)));
  e.push_back(Install("floor_depth_20", deep, deep.Floor({"install", "--lower"})));
  Rounds(state, e, {{"vs_floor", 0, 1}, {"deep_vs_floor", 2, 3}});
}
BENCHMARK(BM_InstallLowerCase)->Iterations(300)->UseManualTime()->Unit(benchmark::kMillisecond);

// Lists of 10, 1,000 and 100,000 lines, each size its own benchmark of 100 rounds.
void ListLengths(benchmark::internal::Benchmark* b) {
  b->Arg(10)->Arg(1000)->Arg(100000)->Iterations(100)->UseManualTime()->Unit(
      benchmark::kMillisecond);
}

// The install refused on a list of 10, 1,000 and 100,000 other modules' lines: each line read
// for the module's name, then the count refuses it. Against the floor reading the same.
void BM_RefusedInstall(benchmark::State& state) {
  const int lines = static_cast<int>(state.range(0));
  bench::DriveSite site(DuskcfgPath(), {});
  std::vector<Entrant> e;
  e.push_back(RefusedOn(lines, "duskcfg", site, site.Duskcfg(kRefusedKeys)));
  e.push_back(RefusedOn(lines, "floor", site, site.Floor({"install"})));
  Rounds(state, e, {{"vs_floor", 0, 1}});
}
BENCHMARK(BM_RefusedInstall)->Apply(ListLengths);

// The uninstall of the module's line from a list that keeps another module's, against the
// floor's copy and rename under a write lease, as the installer's replace is made, and the
// floor without the lease.
void BM_Uninstall(benchmark::State& state) {
  bench::DriveSite site(DuskcfgPath(), {});
  std::vector<Entrant> e;
  e.push_back(Uninstall("duskcfg", site, site.Duskcfg(kUninstallKeys)));
  e.push_back(Uninstall("floor", site, site.Floor({"uninstall", "--lease"})));
  e.push_back(Uninstall("floor_nolease", site, site.Floor({"uninstall"})));
  Rounds(state, e, {{"vs_floor", 0, 1}, {"floor_lease", 1, 2}});
}
BENCHMARK(BM_Uninstall)->Iterations(300)->UseManualTime()->Unit(benchmark::kMillisecond);

// The uninstall of the module's line, the last of 10, 1,000 and 100,000 lines, against the
// leased floor copying the same list.
void BM_UninstallLines(benchmark::State& state) {
  const int lines = static_cast<int>(state.range(0));
  bench::DriveSite site(DuskcfgPath(), {});
  std::vector<Entrant> e;
  e.push_back(UninstallOf(lines, "duskcfg", site, site.Duskcfg(kUninstallKeys)));
  e.push_back(UninstallOf(lines, "floor", site, site.Floor({"uninstall", "--lease"})));
  Rounds(state, e, {{"vs_floor", 0, 1}});
}
BENCHMARK(BM_UninstallLines)->Apply(ListLengths);

// The same install where a dosemu2 has run: its lock root (the user's own, 0755) is there, so
// every claimed open is made its way too; against the install where it is not. The lock
// directories cost what the file system asks for making and removing a directory, so the
// root is also measured on /dev/shm (a tmpfs, as /tmp is on many hosts), the game staying
// where it is.
void BM_InstallLockRoot(benchmark::State& state) {
  const std::string duskcfg = DuskcfgPath();
  std::error_code ec;
  const std::string shm = fs::is_directory("/dev/shm", ec) ? "/dev/shm" : "";
  bench::DriveSite plain(duskcfg, {});
  bench::DriveSite shared(duskcfg, {.lock_root = true});
  bench::DriveSite in_memory(duskcfg, {.lock_root = true, .lock_root_in = shm});
  std::vector<Entrant> e;
  e.push_back(Install("without", plain, plain.Duskcfg(kInstallKeys)));
  e.push_back(Install("with", shared, shared.Duskcfg(kInstallKeys)));
  e.push_back(Install("with_tmpfs", in_memory, in_memory.Duskcfg(kInstallKeys)));
  Rounds(state, e, {{"lock_root", 1, 0}, {"lock_root_tmpfs", 2, 0}});
}
BENCHMARK(BM_InstallLockRoot)->Iterations(200)->UseManualTime()->Unit(benchmark::kMillisecond);

std::string Count(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.0f", v);
  return buf;
}

// A ratio of two programs' median wall times, each side's min/median/max in its name.
bench::Figure Wall(const bench::Results& r, const std::string& run, const std::string& counter,
                   const std::string& a, const std::string& b, std::string what,
                   bench::Goal goal = bench::Goal::None, double target = 0) {
  return bench::WallSpread(r, run, counter, a, b, std::move(what), 2, goal, target);
}

// Two programs' peak RSS, the first's against the second's.
bench::Figure Rss(const bench::Results& r, const std::string& run, const std::string& a,
                  const std::string& b, std::string what, bench::Goal goal, double target) {
  bench::Figure f{std::move(what), std::nullopt, "x", goal, target, {}};
  auto ra = r.Counter(run, a + "_rss_mib"), rb = r.Counter(run, b + "_rss_mib");
  auto ha = r.Counter(run, a + "_rss_max_mib"), hb = r.Counter(run, b + "_rss_max_mib");
  if (ra && rb && ha && hb && *rb > 0) {
    f.value = *ra / *rb;
    char buf[96];
    std::snprintf(buf, sizeof buf, " (median %.3f vs %.3f MiB; highest %.3f vs %.3f)", *ra, *rb,
                  *ha, *hb);
    f.what += buf;
  } else {
    f.why_missing = run + ": " + r.Error(run);
  }
  return f;
}

// A ratio of two programs' system calls, the counts in its name.
bench::Figure Calls(const bench::Results& r, const std::string& run, const std::string& a,
                    const std::string& b, std::string what, bench::Goal goal = bench::Goal::None,
                    double target = 0) {
  bench::Figure f{std::move(what), std::nullopt, "x", goal, target, {}};
  auto ca = r.Counter(run, a + "_calls"), cb = r.Counter(run, b + "_calls");
  if (ca && cb && *cb > 0) {
    f.value = *ca / *cb;
    f.what += " (" + Count(*ca) + " vs " + Count(*cb) + ")";
    return f;
  }
  auto strace = r.Counter(run, "strace");
  if (!strace)
    f.why_missing = run + ": " + r.Error(run);
  else if (*strace == 0)
    f.why_missing = "strace: not run";  // not installed: said, not a failure
  else
    f.why_missing = "strace gave no count";
  return f;
}

std::vector<bench::Figure> Figures(const bench::Results& r) {
  using bench::Goal;
  std::vector<bench::Figure> out = {
      Wall(r, "BM_Install", "vs_floor", "duskcfg", "floor", "install / floor", Goal::AtMost, 1.1),
      Calls(r, "BM_Install", "duskcfg", "floor", "install system calls / floor's"),
      Rss(r, "BM_Install", "duskcfg", "floor", "install peak RSS / floor's", Goal::AtMost, 1.15),
      Wall(r, "BM_Uninstall", "vs_floor", "duskcfg", "floor", "uninstall / leased floor",
           Goal::AtMost, 1.15),
      Calls(r, "BM_Uninstall", "duskcfg", "floor", "uninstall system calls / floor's"),
      Wall(r, "BM_InstallLowerCase", "vs_floor", "duskcfg", "floor",
           "install, lower-case names / floor there"),
      Calls(r, "BM_InstallLowerCase", "duskcfg", "floor",
            "install system calls, lower-case names / floor's", Goal::AtMost, 2.5),
      Wall(r, "BM_InstallLowerCase", "deep_vs_floor", "depth_20", "floor_depth_20",
           "install, 20 lower-case levels / floor there", Goal::AtMost, 1.25),
      Wall(r, "BM_Install", "deep_vs_floor", "depth_20", "floor_depth_20",
           "install, 20 levels / floor there"),
      Wall(r, "BM_InstallLockRoot", "lock_root", "with", "without",
           "install, dosemu2 lock root / none", Goal::AtMost, 1.5),
      Calls(r, "BM_InstallLockRoot", "with", "without", "lock root install system calls / none's"),
      Wall(r, "BM_InstallLockRoot", "lock_root_tmpfs", "with_tmpfs", "without",
           "install, dosemu2 lock root on /dev/shm / none"),
      Wall(r, "BM_Install", "vs_5", "records_1000", "duskcfg", "install, 1,000 records / 5 records",
           Goal::AtMost, 1.2),
      Wall(r, "BM_Install", "deep_vs", "depth_20", "duskcfg", "install, 20-level game path / 1",
           Goal::AtMost, 1.2),
      // What durability costs the floor itself, and what the lease adds to that.
      Wall(r, "BM_Install", "floor_syncs", "floor", "floor_nosync",
           "floor's syncs: with / without"),
      Wall(r, "BM_Uninstall", "floor_lease", "floor", "floor_nolease",
           "floor's lease: with / without"),
  };
  for (const char* lines : {"10", "1000", "100000"}) {
    const bool big = std::string(lines) == "100000";
    const std::string un = std::string("BM_UninstallLines/") + lines;
    const std::string refused = std::string("BM_RefusedInstall/") + lines;
    out.push_back(Wall(r, un, "vs_floor", "duskcfg", "floor",
                       std::string("uninstall, ") + lines + " lines / floor",
                       big ? Goal::AtMost : Goal::None, 1.5));
    out.push_back(Wall(r, refused, "vs_floor", "duskcfg", "floor",
                       std::string("install refused, ") + lines + " lines / floor",
                       big ? Goal::AtMost : Goal::None, 1.5));
  }
  return out;
}

}  // namespace

DUSK_BENCH_MAIN(Figures)
