// The real dosbox (0.74, as Debian ships it) as a game node: a DOS program of our own
// (tests/peers/holdlist.asm, built as HOLDLIST.COM) holds a module list open in
// compatibility mode, read/write, as the game's programs open it, while the real installer
// uninstalls or installs.
//
// What dosbox 0.74 does on the host (strace -f -e trace=openat,fcntl,flock,close, and whole):
// the DOS open is one openat(O_RDWR) of the host file, kept open until the DOS close, which
// is its close(); it makes no fcntl or flock call at all, in its only process. Its seek to the
// end is an fstat of that descriptor, and its write goes to that descriptor: so a line it
// writes after the list was replaced goes into the old, unlinked file and is lost. Our share
// locks cannot see it; a write lease (F_SETLEASE F_WRLCK, as root or as the file's owner) can:
// refused with EAGAIN while dosbox has the file open, granted once it has closed it. The
// write goes where the DOS position stands, the end it found when it went there: a line
// appended by anyone since is written over (the tail of the longer one left behind it).

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "harness/run_process.h"
#include "harness/scenario_text.h"
#include "harness/scratch_dir.h"
#include "harness/shell_helpers.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using testing_support::BuiltProgram;
using testing_support::Holds;
using testing_support::OnPath;
using testing_support::ProcessResult;
using testing_support::RunProcess;
using testing_support::ScratchDir;
using testing_support::WaitFor;

constexpr char kModuleLine[] = "`%D`7u`9s`!k's Satell`9i`7t`%e|C:\\DOORS\\DUSK\\DUSK.EXE *\r\n";
constexpr char kOther[] = "`2Other World|C:\\OTHER\\OTHER.EXE\r\n";
constexpr char kPeerLine[] = "Peer module|C:\\PEER\\PEER.EXE *\r\n";  // what HOLDLIST writes
constexpr char kList[] = "GAMES/ORBITS/MAIL/IGM3.DAT";
constexpr char kListDos[] = "C:\\GAMES\\ORBITS\\MAIL\\IGM3.DAT";
// U, Enter at the offered directory and planet.
constexpr char kUninstall[] = "u\r\r";
// I, Enter at the offered directory, Enter (yes) at the offered planet.
constexpr char kInstall[] = "i\r\r";

// 0 when a write lease on `path` is granted (and given back at once), else the errno.
int WriteLease(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno;
  const int err = fcntl(fd, F_SETLEASE, F_WRLCK) == 0 ? 0 : errno;
  if (err == 0) fcntl(fd, F_SETLEASE, F_UNLCK);
  close(fd);
  return err;
}

// Whether /proc/locks names the file: any lock of any kind (POSIX, OFD, flock, lease).
bool LockedByAnyone(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return false;
  char key[64];
  std::snprintf(key, sizeof key, "%02x:%02x:%llu", major(st.st_dev), minor(st.st_dev),
                static_cast<unsigned long long>(st.st_ino));
  std::ifstream locks("/proc/locks");
  for (std::string line; std::getline(locks, line);) {
    std::stringstream words(line);
    for (std::string w; words >> w;)
      if (w == key) return true;
  }
  return false;
}

// Whether process `pid` has `path` open (a link in /proc/PID/fd leads to it).
bool HasOpen(pid_t pid, const std::string& path) {
  std::error_code ec;
  for (const auto& e : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
    std::error_code ec2;
    if (fs::read_symlink(e.path(), ec2) == path) return true;
  }
  return false;
}

// dosbox, headless, with `root` as its drive C:, running HOLDLIST on a DOS path. Marker
// files in C:\ tell the two sides apart in time: READY.TXT (it holds the list), FAILED.TXT
// (its open was refused; it holds the DOS code), GO.TXT (ours: append now).
class DosboxNode {
 public:
  // `noted_end`: HOLDLIST notes the list's end at its open and writes its line there.
  DosboxNode(const std::string& dosbox, const ScratchDir& root, const std::string& dos_path,
             int seconds, bool noted_end = false)
      : root_(root) {
    root_.Write("dosbox.conf",
                "[dosbox]\nmemsize=4\n[cpu]\ncore=normal\ncycles=fixed 5000\n"
                "[mixer]\nnosound=true\n[speaker]\npcspeaker=false\ntandy=off\ndisney=false\n"
                "[sblaster]\nsbtype=none\n[gus]\ngus=false\n[midi]\nmpu401=none\n"
                "mididevice=none\n[joystick]\njoysticktype=none\n"
                "[dos]\nxms=false\nems=false\numb=false\n"
                "[autoexec]\nmount c \"" +
                    root_.path() + "\"\nc:\nHOLDLIST.COM " + std::to_string(seconds) + " " +
                    dos_path + (noted_end ? " E" : "") + "\nexit\n");
    root_.MakeDir("home");
    // Everything the child needs is made before the fork: it only redirects and execs.
    std::vector<std::string> env = {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy",
                                    "HOME=" + (root_ / "home")};
    for (char** e = environ; *e; ++e) {
      const std::string v = *e;
      if (!v.starts_with("SDL_") && !v.starts_with("HOME=") && !v.starts_with("DISPLAY="))
        env.push_back(v);
    }
    std::vector<std::string> argv = {dosbox, "-conf", root_ / "dosbox.conf"};
    std::vector<char*> args, envp;
    for (std::string& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    const std::string log = root_ / "dosbox.log";
    pid_ = fork();
    if (pid_ == 0) {
      const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      const int in = open("/dev/null", O_RDONLY);
      dup2(in, 0);
      dup2(out, 1);
      dup2(out, 2);
      execve(args[0], args.data(), envp.data());
      _exit(127);
    }
  }
  ~DosboxNode() {
    if (Running()) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  DosboxNode(const DosboxNode&) = delete;
  DosboxNode& operator=(const DosboxNode&) = delete;

  pid_t pid() const { return pid_; }

  // True once HOLDLIST holds the list; false when it was refused or dosbox ended first.
  bool Holding() {
    WaitFor([&] { return root_.Exists("READY.TXT") || root_.Exists("FAILED.TXT") || !Running(); },
            20000);
    return root_.Exists("READY.TXT") && Running();
  }
  // Tells HOLDLIST to append and waits for dosbox to end by itself.
  bool Finish() {
    root_.Write("GO.TXT", "");
    return WaitFor([&] { return !Running(); }, 20000);
  }
  std::string Said() const {
    return "dosbox output:\n" + root_.Read("dosbox.log") +
           "\nFAILED.TXT: " + root_.Read("FAILED.TXT");
  }

 private:
  bool Running() {
    if (pid_ <= 0) return false;
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == 0) return true;
    pid_ = -1;
    return false;
  }

  const ScratchDir& root_;
  pid_t pid_ = -1;
};

// The whole machine as dosbox's drive C: and the installer's (DUSK_DRIVES): the module in
// C:\DOORS\DUSK with a memo that offers the game in C:\GAMES\ORBITS and planet 3, whose list
// holds another module's line and ours.
class DosboxPeer : public testing::Test {
 protected:
  void SetUp() override {
    dosbox_ = OnPath("dosbox");
    if (dosbox_.empty()) GTEST_SKIP() << "dosbox is not installed (scripts/setup installs it)";
    if (!fs::exists(BuiltProgram("HOLDLIST.COM")))
      GTEST_SKIP() << "HOLDLIST.COM was not built (nasm is missing; scripts/setup installs it)";
    dir.MakeDir("DOORS/DUSK");
    dir.MakeDir("GAMES/ORBITS");
    fs::copy_file(BuiltProgram("duskcfg"), dir / "DOORS/DUSK/duskcfg");
    fs::copy_file(BuiltProgram("HOLDLIST.COM"), dir / "HOLDLIST.COM");
    const ProcessResult made =
        RunProcess({BuiltProgram("orbits-sim"), "make", dir / "GAMES/ORBITS", "5"}, "");
    ASSERT_EQ(made.exit_code, 0) << made.out;
    dir.Write("DOORS/DUSK/DUSKIGM.DAT", "C:\\GAMES\\ORBITS\\\r\n3\r\n");
    dir.Write(kList, std::string(kOther) + kModuleLine);
  }

  // The keys (kUninstall, kInstall) run out at the pause after the outcome (exit 255, the
  // outcome on the final screen), or a run-time error ends the run first.
  ProcessResult Run(const std::string& keys) const {
    return RunProcess({"/usr/bin/env", "DUSK_DRIVES=C=" + dir.path(), dir / "DOORS/DUSK/duskcfg"},
                      keys, dir / "GAMES");
  }
  // The run, with the node told to write its line and let go well inside the run's wait
  // (and long after the run first reached the list); nothing when the node did not end.
  std::optional<ProcessResult> RunAsTheNodeLetsGo(DosboxNode& node, const std::string& keys) {
    std::future<ProcessResult> run = std::async(std::launch::async, [&] { return Run(keys); });
    run.wait_for(std::chrono::seconds(3));
    const bool ended = node.Finish();
    ProcessResult r = run.get();
    if (!ended) return std::nullopt;
    return r;
  }

  std::string dosbox_;
  ScratchDir dir;
};

// What the uninstall's safety rests on: dosbox holds the host file open with no lock of any
// kind, and only a write lease sees that it does.
TEST_F(DosboxPeer, HoldsTheHostFileOpenWithoutAnyLock) {
  const std::string list = dir / kList;
  const int before = WriteLease(list);
  if (before == EINVAL || before == EACCES)
    GTEST_SKIP() << "no write lease here: " << std::strerror(before);
  ASSERT_EQ(before, 0);
  DosboxNode node(dosbox_, dir, kListDos, 40);
  ASSERT_TRUE(node.Holding()) << node.Said();
  EXPECT_TRUE(HasOpen(node.pid(), list));
  EXPECT_FALSE(LockedByAnyone(list));
  EXPECT_EQ(WriteLease(list), EAGAIN);
  ASSERT_TRUE(node.Finish()) << node.Said();
  EXPECT_EQ(dir.Read(kList), std::string(kOther) + kModuleLine + kPeerLine);
  EXPECT_EQ(WriteLease(list), 0);
}

// The node holds the list past the uninstall's whole wait: the list is not replaced under
// it, the run ends with the refusal, and the line the node writes afterwards is there.
TEST_F(DosboxPeer, UninstallWhileTheNodeHoldsTheListThroughout) {
  DosboxNode node(dosbox_, dir, kListDos, 40);
  ASSERT_TRUE(node.Holding()) << node.Said();
  const ProcessResult r = Run(kUninstall);
  ASSERT_TRUE(node.Finish()) << node.Said();
  EXPECT_EQ(r.exit_code, 5) << r.out;
  EXPECT_TRUE(Holds(r.out, std::string("Runtime error 5 at ") + kListDos + ".")) << r.out;
  EXPECT_FALSE(Holds(r.out, "Found a copy")) << r.out;
  EXPECT_EQ(dir.Read(kList), std::string(kOther) + kModuleLine + kPeerLine);
  EXPECT_FALSE(dir.Exists("GAMES/ORBITS/MAIL/IGM3.BAK"));
}

// The node lets go within the wait, having written its line: the uninstall then takes our
// line out of the list as it is by then, the node's line kept.
TEST_F(DosboxPeer, UninstallWhileTheNodeLetsGoWithinTheWait) {
  DosboxNode node(dosbox_, dir, kListDos, 40);
  ASSERT_TRUE(node.Holding()) << node.Said();
  const std::optional<ProcessResult> run = RunAsTheNodeLetsGo(node, kUninstall);
  ASSERT_TRUE(run) << node.Said();
  const ProcessResult& r = *run;
  EXPECT_EQ(r.exit_code, 255) << r.out;
  EXPECT_TRUE(Holds(r.out, "  ** Found a copy and removed it **\n\n  [MORE]^C")) << r.out;
  EXPECT_EQ(dir.Read(kList), std::string(kOther) + kPeerLine);
  EXPECT_FALSE(dir.Exists("GAMES/ORBITS/MAIL/IGM3.BAK"));
}

// A node that reads the list meanwhile: readers never change where the list ends.
class ListReader {
 public:
  explicit ListReader(const std::string& path) : fd_(open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
  ~ListReader() {
    if (fd_ >= 0) close(fd_);
  }
  ListReader(const ListReader&) = delete;
  ListReader& operator=(const ListReader&) = delete;
  bool Open() const { return fd_ >= 0; }

 private:
  int fd_;
};

// A node that opened the list before our append and writes at the end it noted then would
// write over our line: held for the append's whole wait, the install ends with the refusal,
// names dosbox (not the reader, which holds nothing up), and nothing of ours is in the list
// for the node to tear.
TEST_F(DosboxPeer, InstallWhileANodeThatNotedTheEndHoldsTheListThroughout) {
  dir.Write(kList, kOther);
  const ListReader reader(dir / kList);
  ASSERT_TRUE(reader.Open());
  DosboxNode node(dosbox_, dir, kListDos, 40, true);
  ASSERT_TRUE(node.Holding()) << node.Said();
  const pid_t dosbox = node.pid();
  const ProcessResult r = Run(kInstall);
  ASSERT_TRUE(node.Finish()) << node.Said();
  EXPECT_EQ(r.exit_code, 103) << r.out;
  EXPECT_TRUE(Holds(r.out, std::string("Runtime error 103 at ") + kListDos + ".")) << r.out;
  EXPECT_FALSE(Holds(r.out, "WORLD INSTALLED.")) << r.out;
  EXPECT_TRUE(
      Holds(r.err, "held by another program, process " + std::to_string(dosbox) + " (dosbox)"))
      << r.err;
  EXPECT_EQ(dir.Read(kList), std::string(kOther) + kPeerLine);
}

// The node writes its line and lets go within the wait: ours then follows it, whole, while
// the reader still has the list open.
TEST_F(DosboxPeer, InstallWhileANodeThatNotedTheEndLetsGoWithinTheWait) {
  dir.Write(kList, kOther);
  const ListReader reader(dir / kList);
  ASSERT_TRUE(reader.Open());
  DosboxNode node(dosbox_, dir, kListDos, 40, true);
  ASSERT_TRUE(node.Holding()) << node.Said();
  const std::optional<ProcessResult> run = RunAsTheNodeLetsGo(node, kInstall);
  ASSERT_TRUE(run) << node.Said();
  const ProcessResult& r = *run;
  EXPECT_EQ(r.exit_code, 255) << r.out;
  EXPECT_TRUE(Holds(r.out, "WORLD INSTALLED.")) << r.out;
  EXPECT_EQ(dir.Read(kList), std::string(kOther) + kPeerLine + kModuleLine);
}

}  // namespace
