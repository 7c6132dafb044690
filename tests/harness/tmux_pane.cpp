/*
 * Runs a program inside a detached tmux session by way of a small shell script, and talks to it
 * through one tmux command per request. The constructor writes the script and starts the session;
 * sending keys and capturing the pane go through RunTmux(). The exit code comes back through a
 * file, which ExitCode() polls for.
 */
#include "harness/tmux_pane.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "harness/shell_helpers.h"

namespace testing_support {

namespace {

namespace fs = std::filesystem;

template <typename F>
bool Within(int ms, F ok) {
  // The condition is tested before the clock, so it gets one try even when ms is 0.
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!ok()) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  return true;
}

}  // namespace

bool TmuxPane::Available() {
  return std::system("tmux -V > /dev/null 2>&1") == 0;
}

TmuxPane::TmuxPane(const std::string& program, const std::string& workdir, int cols, int rows) {
  static int made = 0;
  // The process id keeps test programs apart and the counter keeps panes apart: the second pane of
  // process 4021 gets dusk-pane-4021-2.
  socket_ = "dusk-pane-" + std::to_string(getpid()) + "-" + std::to_string(++made);
  dir_ = (fs::temp_directory_path() / socket_).string();
  // The script moves the finished code file into place, so ExitCode() can't find it half written.
  // Its closing sleep keeps the pane open for capture after the program ends.
  fs::create_directories(dir_);
  // The exit code is written to a file of the script's own: tmux may call a pane dead before
  // it can tell its status.
  std::ofstream(dir_ + "/run.sh") << "cd " << ShellQuoted(workdir) << " && " << ShellQuoted(program)
                                  << "\necho $? > " << ShellQuoted(dir_ + "/code.new") << "\nmv "
                                  << ShellQuoted(dir_ + "/code.new") << " "
                                  << ShellQuoted(dir_ + "/code") << "\nsleep 30\n";
  // Quoted twice: the inner quotes are for the shell tmux starts, the outer ones for the shell
  // popen() starts.
  Tmux("new-session -d -s t -x " + std::to_string(cols) + " -y " + std::to_string(rows) + " " +
       ShellQuoted("sh " + ShellQuoted(dir_ + "/run.sh")));
}

TmuxPane::~TmuxPane() {
  Tmux("kill-server");
  std::error_code ec;
  fs::remove_all(dir_, ec);
}

std::string RunTmux(const std::string& socket, const std::string& args) {
  const std::string cmd = "tmux -L " + socket + " -f /dev/null " + args + " 2>/dev/null";
  std::string out;
  if (FILE* p = popen(cmd.c_str(), "r")) {
    char buf[4096];
    std::size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
  }
  return out;
}

std::string TmuxPane::Tmux(const std::string& args) {
  return RunTmux(socket_, args);
}

void TmuxPane::Keys(const std::string& names) {
  Tmux("send-keys -t t " + names);
}
void TmuxPane::Type(const std::string& text) {
  // With -l the word Enter is typed as five letters, where Keys() would press the key.
  Tmux("send-keys -t t -l " + ShellQuoted(text));
}

std::string TmuxPane::Screen(bool colours) {
  return Tmux(std::string("capture-pane -p ") + (colours ? "-e " : "") + "-t t");
}

bool TmuxPane::WaitFor(const std::string& text) {
  return Within(5000, [&] { return Screen().find(text) != std::string::npos; });
}

int TmuxPane::ExitCode() {
  const std::string code = dir_ + "/code";
  if (!Within(5000, [&] { return fs::exists(code); })) return -1;
  std::ifstream in(code);
  int value = -1;
  in >> value;
  return value;
}

}  // namespace testing_support
