#pragma once
// The one exception of the program: ending it. main catches it, restores the terminal and
// returns the code, so every way out goes through the same door.

namespace platform {

struct ProgramEnd {
  int code;
  // The signal that ended the program, or 0. main dies by it once the terminal is back, so
  // that whoever started the program sees what happened.
  int signal = 0;
};

}  // namespace platform
