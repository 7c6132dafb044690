// Bytes the terminal backend sends for the changes a sysop sees most, against ncurses drawing
// the very same cells for a terminal of the same size and type (the tests' yardstick: it
// writes into a file, which gets the same bytes a pty would). Both get the same sequence of
// screens; each step counts what that step wrote.

#include <benchmark/benchmark.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "console/frame_writer.h"
#include "console/term_caps.h"
#include "harness/figures.h"
#include "harness/ncurses_yardstick.h"
#include "harness/scenario.h"

namespace {

using platform::Screen;

struct Step {
  const char* name;  // the figure's name; empty for a step that only sets the scene
  Screen screen;
};

// The screens of one whole install, as the program showed them at each key wait: the menu,
// the directory typed key by key, the planet question, the pause, the menu again; then a
// cleared screen twice.
std::vector<Step> Steps() {
  testing_support::Scenario run;
  run.MakeGame(testing_support::NamedPlanets(5));
  // Built by appending: GCC 12 misreads "I" + a string at -O3.
  std::string keys(1, 'I');
  keys += run.TypeGameDir();
  keys += "Y Q";
  run.Run(keys);
  const auto& waits = run.backend.waits;
  auto is_menu = [](const Screen& s) {
    return testing_support::RowOf(s, s.cursor_y).find("Yes master?") != std::string::npos;
  };
  // The directory is typed from the third wait on (the field, then its emptying).
  constexpr std::size_t kTyping = 6;
  std::size_t again = 1;
  while (again < waits.size() && !is_menu(waits[again])) ++again;
  if (waits.size() < kTyping + 2 || again == waits.size() || !is_menu(waits[0]))
    throw std::runtime_error("the install did not go as expected");

  std::vector<Step> steps;
  for (std::size_t i = 0; i <= again; ++i) {
    const char* name = i == 0             ? "menu, first frame"
                       : i == kTyping + 1 ? "one key in a field"
                       : i == again       ? "menu after a dialogue"
                                          : "";
    steps.push_back({name, waits[i]});
  }
  Screen cleared;
  for (auto& c : cleared.cells) c = {' ', 0x07};
  cleared.look = waits[0].look;
  steps.push_back({"full clear", cleared});
  steps.push_back({"unchanged frame", cleared});
  return steps;
}

std::vector<std::size_t> OurBytes(const std::vector<Step>& steps) {
  // The same terminal type as ncurses is given.
  platform::FrameWriter w(platform::LookUpTerminal("xterm-256color"));
  std::vector<std::size_t> out;
  out.reserve(steps.size());
  std::size_t begin = w.Begin().size();
  for (const Step& s : steps) out.push_back(w.Frame(s.screen, {}).size());
  out.front() += begin;
  return out;
}

std::string Key(const char* name) {
  std::string k;
  for (const char* p = name; *p; ++p) k += *p == ' ' || *p == ',' ? '_' : *p;
  return k;
}

void BM_FrameBytes(benchmark::State& state) {
  std::vector<Step> steps = Steps();
  std::vector<std::size_t> ours, theirs;
  for (auto _ : state) {
    ours = OurBytes(steps);
    testing_support::NcursesYardstick ncurses("xterm-256color");
    theirs.clear();
    for (const Step& s : steps) theirs.push_back(ncurses.Frame(s.screen).size());
  }
  for (std::size_t i = 0; i < steps.size(); ++i) {
    if (*steps[i].name == 0) continue;
    state.counters["ours_" + Key(steps[i].name)] = static_cast<double>(ours[i]);
    state.counters["ncurses_" + Key(steps[i].name)] = static_cast<double>(theirs[i]);
  }
}
BENCHMARK(BM_FrameBytes)->Iterations(1);

std::vector<bench::Figure> Figures(const bench::Results& r) {
  std::vector<bench::Figure> out;
  for (const char* name :
       {"menu, first frame", "menu after a dialogue", "one key in a field", "full clear"}) {
    auto ours = r.Counter("BM_FrameBytes", "ours_" + Key(name));
    auto theirs = r.Counter("BM_FrameBytes", "ncurses_" + Key(name));
    bench::Figure f{std::string("frame bytes / ncurses, ") + name,
                    std::nullopt,
                    "x",
                    bench::Goal::AtMost,
                    1,
                    {}};
    if (ours && theirs && *theirs > 0) {
      f.value = *ours / *theirs;
      f.what += " (" + std::to_string(static_cast<long>(*ours)) + " vs " +
                std::to_string(static_cast<long>(*theirs)) + ")";
    } else {
      f.why_missing = "BM_FrameBytes: " + r.Error("BM_FrameBytes");
    }
    out.push_back(f);
  }
  out.push_back(bench::FromCounter(r, "BM_FrameBytes", "ours_unchanged_frame",
                                   "frame bytes, unchanged frame", "bytes", bench::Goal::AtMost,
                                   0));
  return out;
}

}  // namespace

DUSK_BENCH_MAIN(Figures)
