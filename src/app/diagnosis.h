#pragma once
// After the screen: what a run-time error or a halt was about, said in the host's terms.
// The DOS program could only give a code and a DOS path; the sysop needs the host path,
// what was being done, the host's reason and what to do about it. Worked out after the
// fact, from where the run stopped, by looking at the file as it is now.

#include <string>

#include "app/run_stage.h"
#include "base/program_end.h"
#include "dos/dos.h"
#include "emulators/emulator_settings.h"

namespace app {

class Installer;

// What stood in the way: another program's hold (worth a retry), the game's own files (a
// planet file damaged or gone), or the host (permissions, a link, no space, and the rest).
enum class Cause { kHost, kHeld, kGame };

// Where the run was when it ended: its stage, and the game directory it was working on.
struct RunPlace {
  Stage stage = Stage::kStartUp;
  std::string game_dir;  // DOS path, with its final separator; empty when none yet
  bool quit = false;     // the operator had chosen Q
  bool known = false;    // a run of the dialogues' steps (not an end before them)
};

// A failure said in the host's terms, in parts, and as the lines for stderr.
struct Diagnosed {
  std::string text;    // the lines, each "duskcfg: ..."; empty when nothing needs saying
  std::string doing;   // what was being done, with the host path in it
  std::string path;    // the file's host path
  std::string reason;  // the host's reason
  std::string advice;  // what to do
  Cause cause = Cause::kHost;
  std::string holder;  // "process 4242 (dosbox)", where it was seen
};

// One or two lines for stderr, each beginning "duskcfg: " and ending with a line end;
// empty for an end that needs no explaining (Q, Ctrl-Break, a signal). `installer` tells
// which dialogue was running and where the game and the memo are; it may be null. `share`
// is what the run was sharing with.
// The place of a dialogue's run (null: before any).
RunPlace PlaceOf(const Installer* installer);
[[gnu::cold]] Diagnosed Diagnose(const platform::ProgramEnd& end, const RunPlace& place,
                                 platform::Dos& dos, const platform::dos::EmulatorSettings& share);
[[gnu::cold]] std::string Diagnosis(const platform::ProgramEnd& end, const Installer* installer,
                                    platform::Dos& dos,
                                    const platform::dos::EmulatorSettings& share);

}  // namespace app
