// The real binary inside GNU screen with its defaults (no alternate screen: altscreen off),
// as many sysops run their boards: the menu fits, and after the end the final screen stands
// once, in the window and in its scrollback, below the shell's own lines.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>

#include "harness/shell_helpers.h"

namespace {

namespace fs = std::filesystem;
using testing_support::WaitFor;
using testing_support::WholeFile;

using testing_support::ShellQuoted;

int Count(const std::string& text, const std::string& what) {
  int n = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

std::string Shell(const std::string& cmd) {
  std::string out;
  if (FILE* p = popen((cmd + " 2>/dev/null").c_str(), "r")) {
    char buf[4096];
    std::size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
  }
  return out;
}

// GNU screen needs a terminal of the right size to run in: a tmux pane on a private socket.
class ScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::system("screen -v > /dev/null 2>&1") != 0 ||
        std::system("tmux -V > /dev/null 2>&1") != 0)
      GTEST_SKIP() << "GNU screen or tmux is not installed";
    name_ = "dusk-screen-" + std::to_string(getpid()) + "-" +
            std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
    dir_ = fs::temp_directory_path() / name_;
    fs::create_directories(dir_ / "sockets");
    chmod((dir_ / "sockets").c_str(), 0700);  // screen refuses a socket folder others can read
  }
  void TearDown() override {
    Screen("-X quit");
    Tmux("kill-server");
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  std::string Tmux(const std::string& args) {
    return Shell("tmux -L " + name_ + " -f /dev/null " + args);
  }
  std::string Screen(const std::string& args) {
    return Shell("SCREENDIR=" + ShellQuoted((dir_ / "sockets").string()) + " screen -S " + name_ +
                 " " + args);
  }

  void Start(int rows) {
    std::string bin = std::string(DUSK_BINARY_DIR) + "/duskcfg";
    std::string inner = "echo shell-line-1; echo shell-line-2; " + ShellQuoted(bin) +
                        "; echo $? > " + ShellQuoted((dir_ / "code").string()) + "; exec sleep 60";
    std::string pane = "SCREENDIR=" + ShellQuoted((dir_ / "sockets").string()) +
                       " exec screen -c /dev/null -S " + name_ + " sh -c " + ShellQuoted(inner);
    Tmux("new-session -d -s t -x 80 -y " + std::to_string(rows) + " " + ShellQuoted(pane));
  }
  std::string Pane() { return Tmux("capture-pane -p -t t"); }
  // The window with its scrollback, as screen itself keeps it.
  std::string History() {
    fs::path file = dir_ / "hardcopy";
    fs::remove(file);
    Screen("-X hardcopy -h " + ShellQuoted(file.string()));
    // Written by the screen server in its own time: wait until it holds the last line.
    WaitFor([&] { return WholeFile(file).find("Buh-bye.") != std::string::npos; }, 3000);
    return WholeFile(file);
  }

  std::string name_;
  fs::path dir_;
};

constexpr const char* kPrompt = "Yes master? [I] :";

TEST_F(ScreenTest, WithItsDefaultsTheFinalScreenStandsOnce) {
  for (int rows : {25, 24}) {
    SCOPED_TRACE(std::to_string(rows) + " rows");
    Start(rows);
    ASSERT_TRUE(WaitFor([&] { return Pane().find(kPrompt) != std::string::npos; })) << Pane();
    std::string menu = Pane();
    EXPECT_NE(menu.find("Dusk's Satellite Installer & Such"), std::string::npos) << menu;
    EXPECT_EQ(menu.find("shell-line"), std::string::npos) << "the menu has the screen:\n" << menu;
    Tmux("send-keys -t t q");
    // The shell makes the file before it writes the code into it: wait for the whole line.
    ASSERT_TRUE(WaitFor([&] {
      std::string code = WholeFile(dir_ / "code");
      return !code.empty() && code.back() == '\n';
    })) << Pane();
    EXPECT_EQ(WholeFile(dir_ / "code"), "0\n");
    ASSERT_TRUE(WaitFor([&] { return Pane().find("Buh-bye.") != std::string::npos; })) << Pane();
    std::string all = History();
    EXPECT_EQ(Count(all, "Installer & Such"), 1) << all;
    EXPECT_EQ(Count(all, "Buh-bye."), 1) << all;
    EXPECT_LT(all.find("shell-line-2"), all.find("Installer & Such")) << all;
    Screen("-X quit");
    Tmux("kill-server");
    fs::remove(dir_ / "code");
  }
}

}  // namespace
