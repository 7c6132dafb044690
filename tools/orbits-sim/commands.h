#pragma once
// The simulator's two commands. Each returns the exit code: 0 done, 1 refused by DOS (the
// code on stdout, for the tests that read it, and a sentence on stderr), 2 a usage error.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/io_status.h"
#include "dos/dos.h"

namespace orbits_sim {

// What the environment says, read once by main: the drives and the emulators' sharing, as
// the installer takes them.
struct Environment {
  std::optional<std::string> drives;  // DUSK_DRIVES
  std::string share;                  // DUSK_SHARE
};

// hold PATH MODE SECONDS [--as dosemu2|dosbox-x]
int Hold(const std::vector<std::string>& args, const Environment& env);
// make DIR N [--name K=TEXT] [--deleted K] [--slots K=b1,b2,...]
int Make(const std::vector<std::string>& args, const Environment& env);

int Usage();
// What --help prints, on stdout; 0.
int Help();

// What a DOS code means, in a few words.
const char* ErrorName(std::uint16_t code);

// The DOS layer with the drives and the sharing of `env` (a share setting not understood
// counts as unset); nothing, with a message on stderr, when the drives or the working
// directory do not allow a start.
std::unique_ptr<platform::Dos> StartDos(platform::IoStatus& io, const Environment& env);

}  // namespace orbits_sim
