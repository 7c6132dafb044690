#pragma once
// The simulator's two commands. Each returns the exit code: 0 done, 1 refused by DOS (the
// code is printed), 2 a usage error.

#include <string>
#include <vector>

namespace orbits_sim {

// hold PATH MODE SECONDS [--as dosemu2|dosbox-x]
int Hold(const std::vector<std::string>& args);
// make DIR N [--name K=TEXT] [--deleted K] [--slots K=b1,b2,...]
int Make(const std::vector<std::string>& args);

int Usage();

}  // namespace orbits_sim
