#pragma once
// ncurses drawing the same screens as the terminal backend: the yardstick for frame sizes.
// Apart from the rest, as curses.h and this program's names do not mix.

#include <cstddef>
#include <vector>

#include "platform/console/screen.h"

// Bytes ncurses writes to bring an 80 x 25 xterm from one screen to the next; the first
// count includes taking the terminal over.
std::vector<std::size_t> NcursesBytes(const std::vector<platform::Screen>& screens);
