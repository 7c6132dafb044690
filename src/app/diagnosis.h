#pragma once
// After the screen: what a run-time error or a halt was about, said in the host's terms.
// The DOS program could only give a code and a DOS path; the sysop needs the host path,
// what was being done, the host's reason and what to do about it. Worked out after the
// fact, from where the run stopped, by looking at the file as it is now.

#include <string>

#include "base/program_end.h"
#include "dos/dos.h"
#include "dos/emulator_settings.h"

namespace app {

class Installer;

// One or two lines for stderr, each beginning "duskcfg: " and ending with a line end;
// empty for an end that needs no explaining (Q, Ctrl-Break, a signal). `installer` tells
// which dialogue was running and where the game and the memo are; it may be null. `share`
// is what the run was sharing with.
[[gnu::cold]] std::string Diagnosis(const platform::ProgramEnd& end, const Installer* installer,
                                    platform::Dos& dos,
                                    const platform::dos::EmulatorSettings& share);

}  // namespace app
