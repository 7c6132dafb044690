#pragma once
// The simulator's two commands. Each returns the exit code: 0 done, 1 refused by DOS (the
// code on stdout, for the tests that read it, and a sentence on stderr), 2 a usage error.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/dos/dos.h"
#include "platform/io_status.h"

namespace orbits_sim {

// hold PATH MODE SECONDS [--as dosemu2|dosbox-x]
int Hold(const std::vector<std::string>& args);
// make DIR N [--name K=TEXT] [--deleted K] [--slots K=b1,b2,...]
int Make(const std::vector<std::string>& args);

int Usage();

// What a DOS code means, in a few words.
const char* ErrorName(std::uint16_t code);

// The DOS layer with the drives of DUSK_DRIVES; nothing, with a message on stderr, when they
// or the working directory do not allow a start.
std::unique_ptr<platform::Dos> StartDos(platform::IoStatus& io);

}  // namespace orbits_sim
