#pragma once
// Runs a program with given stdin bytes and collects its stdout, its stderr and its exit
// status.

#include <string>
#include <vector>

namespace testing_support {

struct ProcessResult {
  int exit_code = -1;  // -1 when it died of a signal
  int signal = 0;
  std::string out;
  std::string err;
};

struct RunOptions {
  std::vector<std::string> env;  // "NAME=value" on top of ours
  bool unprivileged = false;     // as nobody, when we are root
};

ProcessResult RunProcess(const std::vector<std::string>& argv, const std::string& input,
                         const std::string& workdir = "", const RunOptions& options = {});

// The null-ended array execv takes, pointing into `argv` (which must outlive it).
std::vector<char*> ExecArgs(const std::vector<std::string>& argv);

// Path of a program built in the build tree (DUSK_BINARY_DIR/<name>).
std::string BuiltProgram(const std::string& name);

}  // namespace testing_support
