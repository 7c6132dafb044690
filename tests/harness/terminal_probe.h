#pragma once
// What a terminal does with the bytes it is sent besides drawing them: a window title set,
// bracketed paste turned on, control strings passed over unread. A libvterm terminal of its
// own reads the same bytes as the test's screen does.

#include <string_view>

struct VTerm;

namespace testing_support {

class TerminalProbe {
 public:
  TerminalProbe();
  ~TerminalProbe();
  TerminalProbe(const TerminalProbe&) = delete;
  TerminalProbe& operator=(const TerminalProbe&) = delete;

  void Feed(std::string_view bytes);
  // A paste now would reach the program wrapped in ESC [200~ and ESC [201~.
  bool PasteBracketed();

  int titles = 0;   // window titles and icon names set
  int strings = 0;  // OSC and DCS strings the terminal did not know

 private:
  VTerm* vt_;
};

}  // namespace testing_support
