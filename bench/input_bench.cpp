// What the installer costs while it reads and while it waits: a large paste at the menu, and
// the CPU it uses waiting for a key, at a terminal and on a pipe that stays open, and for a
// planet file the game holds. Each is
// the real program as a whole process; its CPU time comes from the kernel.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "harness/child.h"
#include "harness/figures.h"
#include "harness/game.h"

namespace {

constexpr int kWaitMs = 10000;

// A paste that holds none of the menu's letters, so the menu reads it all.
std::string Paste(std::size_t bytes) {
  const std::string kText = "Orbits: VORN - the best BBS door game there ever was. 1994 ";
  std::string out;
  out.reserve(bytes);
  while (out.size() < bytes) {
    for (char c : kText) {
      if (c == 'i' || c == 'u' || c == 'q' || c == 'I' || c == 'U' || c == 'Q') c = 'x';
      out += c;
    }
  }
  out.resize(bytes);
  return out;
}

bool Report(benchmark::State& state, const bench::ChildOutcome& r) {
  if (r.cost.timed_out || r.cost.status != 0) {
    state.SkipWithError(r.cost.timed_out ? "timed out" : "duskcfg did not end with exit code 0");
    return false;
  }
  state.SetIterationTime(r.cost.wall_s);
  state.counters["cpu_s"] = r.cost.cpu_s;
  state.counters["wall_s"] = r.cost.wall_s;
  state.counters["cpu_pct"] = 100 * r.cost.cpu_s / r.cost.wall_s;
  return true;
}

void BM_Paste10MB(benchmark::State& state) {
  bench::ChildRun run;
  run.argv = {bench::Built("duskcfg")};
  run.terminal = true;
  run.steps = {{0, Paste(10 * 1000 * 1000)}, {0, "q"}};
  for (auto _ : state) Report(state, bench::RunChild(run));
}
BENCHMARK(BM_Paste10MB)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

void BM_WaitKeyTerminal(benchmark::State& state) {
  bench::ChildRun run;
  run.argv = {bench::Built("duskcfg")};
  run.terminal = true;
  run.steps = {{kWaitMs, "q"}};
  for (auto _ : state) Report(state, bench::RunChild(run));
}
BENCHMARK(BM_WaitKeyTerminal)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

void BM_WaitKeyPipe(benchmark::State& state) {
  bench::ChildRun run;
  run.argv = {bench::Built("duskcfg")};
  run.steps = {{kWaitMs, "q"}};
  for (auto _ : state) Report(state, bench::RunChild(run));
}
BENCHMARK(BM_WaitKeyPipe)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

// The game holds ORBITS.DAT open for writing: the planet's record cannot be read with others
// kept from writing, and the installer retries for 10 seconds before it gives up.
void BM_WaitLockedOrbits(benchmark::State& state) {
  bench::TempGame game(bench::Built("duskcfg"));
  constexpr int kWriteDenyNone = 0x41;
  bench::ChildRun run;
  run.argv = {game.Program()};
  run.workdir = game.Home();
  run.input = "i\ry q";
  for (auto _ : state) {
    bench::Holder holder(game.Game() + "/ORBITS.DAT", kWriteDenyNone, 30);
    auto r = bench::RunChild(run);
    if (r.cost.wall_s < 9) {
      state.SkipWithError("the installer did not wait for the planet file");
      return;
    }
    Report(state, r);
  }
}
BENCHMARK(BM_WaitLockedOrbits)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

std::vector<bench::Figure> Figures(const bench::Results& r) {
  using bench::FromCounter;
  using bench::Goal;
  return {
      FromCounter(r, "BM_Paste10MB", "cpu_s", "10 MB pasted at the menu, CPU", "s", Goal::Below, 1),
      FromCounter(r, "BM_WaitKeyTerminal", "cpu_pct", "10 s waiting for a key at a terminal, CPU",
                  "%", Goal::Below, 1),
      FromCounter(r, "BM_WaitKeyPipe", "cpu_pct", "10 s waiting for a key on an open pipe, CPU",
                  "%", Goal::Below, 1),
      FromCounter(r, "BM_WaitLockedOrbits", "cpu_pct", "10 s waiting for a locked ORBITS.DAT, CPU",
                  "%", Goal::Below, 1),
  };
}

}  // namespace

DUSK_BENCH_MAIN(Figures)
