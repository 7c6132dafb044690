#pragma once
// What ncurses sends to draw the same cells: the yardstick for the terminal backend's frames
// (never more bytes than ncurses). It draws the PC's colours as real colours, as we do, with
// bold for the light ones where the terminal has only eight, and writes into a file instead
// of a terminal, so tests and benchmarks can count and replay its bytes.

#include <cstdio>
#include <string>

#include "console/screen.h"

namespace testing_support {

class NcursesYardstick {
 public:
  NcursesYardstick(const char* term, int cols = 80, int rows = 25);
  ~NcursesYardstick();
  NcursesYardstick(const NcursesYardstick&) = delete;
  NcursesYardstick& operator=(const NcursesYardstick&) = delete;

  // The bytes ncurses writes to bring the terminal to this screen; the first call includes
  // its own start (the alternate screen and the first clear).
  std::string Frame(const platform::Screen& screen);

 private:
  std::string NewBytes();

  FILE* out_ = nullptr;
  FILE* in_ = nullptr;
  void* screen_ = nullptr;  // curses' SCREEN, kept out of this header
  long read_ = 0;
  int cols_, rows_;
  bool sixteen_ = true;
};

}  // namespace testing_support
