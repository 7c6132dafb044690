#pragma once
// Runs a program as a whole process, its stdin a pipe or a terminal, and reports what it cost
// it: wall time, CPU time, peak RSS. The measuring is done by bench-spawn, so both sides of a
// comparison are started the same way.

#include <string>
#include <utility>
#include <vector>

namespace bench {

struct Cost {
  int status = -1;  // as from waitpid
  double wall_s = 0;
  double cpu_s = 0;  // user + system
  double max_rss_mib = 0;
  bool timed_out = false;
};

struct Step {
  int after_ms = 0;  // after the previous step (or the start)
  std::string bytes;
};

struct ChildRun {
  std::vector<std::string> argv;  // argv[0] is a path
  std::string workdir;
  std::vector<std::pair<std::string, std::string>> env;  // added to ours
  bool terminal = false;  // stdin, stdout and stderr a terminal of 80 x 25
  // Pipe mode: in the pipe before the program starts (at most the pipe's size), so its
  // start is not held up by ours.
  std::string input;
  std::vector<Step> steps;  // then these, while it runs; the pipe closes after the last
  int timeout_s = 120;
  bool keep_output = false;
};

struct ChildOutcome {
  Cost cost;
  std::string out;  // when keep_output
  std::size_t out_bytes = 0;
};

ChildOutcome RunChild(const ChildRun& run);

// Path of a program built in this build tree.
std::string Built(const std::string& name);

}  // namespace bench
