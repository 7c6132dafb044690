#pragma once
// The one exception of the program: ending it. main catches it, restores the terminal and
// returns the code, so every way out goes through the same door.

namespace platform {

struct ProgramEnd {
  int code;
};

}  // namespace platform
