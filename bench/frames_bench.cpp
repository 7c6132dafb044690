// Bytes the terminal backend sends for the changes a sysop sees most, against ncurses drawing
// the very same cells into a terminal of the same size and type. Both get the same sequence
// of screens; each step counts what that step wrote.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "app/installer.h"
#include "frames_ncurses.h"
#include "harness/figures.h"
#include "input/text_field.h"
#include "platform/console/frame_writer.h"
#include "platform/program_end.h"
#include "support/snapshot_backend.h"

namespace {

using platform::Screen;

struct Step {
  const char* name;  // the figure's name; empty for a step that only sets the scene
  Screen screen;
};

// The screens, made by the program's own code: the menu, a dialogue over it, the menu again,
// a directory typed into a field and one key more, then a cleared screen twice.
std::vector<Step> Steps() {
  std::vector<Step> steps;
  {
    testing_support::SnapshotFixture f;
    f.keys.AddChars("q");
    app::Installer installer(f.rt);
    try {
      installer.Run();
    } catch (const platform::ProgramEnd&) {
    }
    steps.push_back({"menu, first frame", f.Shots().front()});
  }
  const Screen menu = steps.front().screen;
  Screen typed_before, typed_after;
  Screen dialogue;
  {
    testing_support::SnapshotFixture f;
    f.con.Model() = menu;
    f.out.WriteCodedLine("");
    f.out.WriteCodedLine("`0  Where is Orbits: VORN installed? `9(`%Enter`9 keeps it)");
    f.out.WriteCoded("`9  Directory: ");
    f.keys.AddChars("C:\\DOORS\\ORBITS\r");
    input::Fields fields(f.out);
    fields.EditText(0, 0, 40, 1, 15, "");
    f.out.WriteCodedLine("");
    f.out.WriteCodedLine("`@  ORBITS.DAT is not in that directory.");
    f.out.WriteCoded("`9  (`!Press a key`9)");
    f.keys.AddChars(" ");
    f.con.ReadKey();
    const auto& shots = f.Shots();
    // The shot before the last key of the name, and the one after it.
    typed_before = shots[shots.size() - 4];
    typed_after = shots[shots.size() - 3];
    dialogue = shots.back();
  }
  steps.push_back({"", dialogue});
  steps.push_back({"menu after a dialogue", menu});
  steps.push_back({"", typed_before});
  steps.push_back({"one key in a field", typed_after});
  Screen cleared;
  for (auto& c : cleared.cells) c = {' ', 0x07};
  cleared.look = menu.look;
  steps.push_back({"full clear", cleared});
  steps.push_back({"unchanged frame", cleared});
  return steps;
}

std::vector<std::size_t> OurBytes(const std::vector<Step>& steps) {
  platform::FrameWriter w(false);
  std::vector<std::size_t> out;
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
    std::vector<Screen> screens;
    for (const Step& s : steps) screens.push_back(s.screen);
    theirs = NcursesBytes(screens);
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
