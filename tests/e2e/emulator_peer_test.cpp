// Our claims against the emulator peers, each a separate process doing what its emulator
// does: they see us and we see them, and a peer killed outright releases everything.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "base/io_status.h"
#include "dos/dos.h"
#include "dosbase/dos_drives.h"
#include "emulators/emulator_hook.h"
#include "emulators/emulator_share.h"
#include "harness/background_process.h"
#include "harness/game_site.h"
#include "harness/run_process.h"
#include "harness/scratch_dir.h"
#include "harness/share_table.h"
#include "harness/unused_user.h"

namespace {

using platform::dos::ChangeTarget;
using platform::dos::EmulatorChange;
using platform::dos::EmulatorClaim;
using platform::dos::EmulatorSettings;
using platform::dos::EmulatorShare;
using testing_support::AllModes;
using testing_support::BackgroundProcess;
using testing_support::BuiltProgram;
using testing_support::DosAllows;
using testing_support::RunProcess;
using testing_support::ScratchDir;

// A peer holding a file: ready once it has said "holding".
class Peer : public BackgroundProcess {
 public:
  using BackgroundProcess::BackgroundProcess;
  std::string Said() { return FirstLine(); }
  bool Holding() { return FirstLine() == "holding\n"; }
};

class EmulatorPeers : public testing::Test {
 protected:
  EmulatorPeers() {
    dir.Write("ORBITS/MAIL/IGM1.DAT", kList);
    dir.Write("ORBITS/ORBITS.DAT", std::string(2269, 'P'));
    dir.MakeDir("locks");
    list = dir / "ORBITS/MAIL/IGM1.DAT";
    orbits = dir / "ORBITS/ORBITS.DAT";
    settings.dosemu2_roots = {dir / "locks"};
  }

  Peer Dosemu2(const std::string& path, const std::string& mode) {
    return Peer({BuiltProgram("dosemu2-peer"), dir / "locks", "open", path, mode, "30"});
  }
  Peer Dosbox(const std::string& path, const std::string& mode) {
    return Peer({BuiltProgram("dosboxx-peer"), "open", path, mode, "30"});
  }

  // Our open of `path` in `mode`, with only `scheme` spoken: 0 or the refusal.
  std::uint16_t OursOpen(const EmulatorShare& share, const std::string& path, std::uint8_t mode) {
    const int flags = (mode & 7) == 0 ? O_RDONLY : (mode & 7) == 1 ? O_WRONLY : O_RDWR;
    int fd = open(path.c_str(), flags | O_CLOEXEC);
    EmulatorClaim claim;
    std::uint16_t code = share.Claim(fd, path, mode, claim);
    claim.Release();
    close(fd);
    return code;
  }
  std::uint16_t OursChange(const EmulatorShare& share, const std::string& path) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    EmulatorChange change;
    std::uint16_t code = share.ClaimChange({ChangeTarget{path, fd}}, change);
    close(fd);
    return code;
  }

  static constexpr const char* kList = "`9Other World|C:\\OTHER\\OTHER.EXE\r\n";
  ScratchDir dir;
  std::string list, orbits;
  EmulatorSettings settings;
};

struct Scheme {
  const char* name;
  bool dosemu2;
};
void PrintTo(const Scheme& s, std::ostream* os) {
  *os << s.name;
}

class EmulatorPeersEach : public EmulatorPeers, public testing::WithParamInterface<Scheme> {
 protected:
  EmulatorShare Share() {
    settings.dosemu2 = GetParam().dosemu2;
    settings.dosbox_x = !GetParam().dosemu2;
    return EmulatorShare(settings);
  }
  Peer Hold(const std::string& path, const std::string& mode) {
    return GetParam().dosemu2 ? Dosemu2(path, mode) : Dosbox(path, mode);
  }
};

// A node holds the list read, deny write: our append's open (compatibility read/write) and
// any erase or replace of it are refused; a reader that denies nothing may still read.
// Killed, it leaves nothing that binds.
TEST_P(EmulatorPeersEach, PeerHoldingTheListDenyWriteRefusesOurChanges) {
  const EmulatorShare share = Share();
  Peer node = Hold(list, "0x20");
  ASSERT_TRUE(node.Holding()) << node.Said();
  EXPECT_EQ(OursOpen(share, list, 0x02), 5);
  EXPECT_EQ(OursOpen(share, list, 0x22), 5);
  EXPECT_EQ(OursOpen(share, list, 0x40), 0);
  EXPECT_EQ(OursChange(share, list), 5);
  node.Kill();
  EXPECT_EQ(OursOpen(share, list, 0x02), 0);
  EXPECT_EQ(OursChange(share, list), 0);
  EXPECT_EQ(dir.Read("ORBITS/MAIL/IGM1.DAT"), kList);
}

// We hold the planet file read, deny write: a node's open that would write is refused, one
// that reads and denies writing as we do is not.
TEST_P(EmulatorPeersEach, OurHoldRefusesThePeersWritingOpen) {
  const EmulatorShare share = Share();
  const int fd = open(orbits.c_str(), O_RDONLY | O_CLOEXEC);
  EmulatorClaim claim;
  ASSERT_EQ(share.Claim(fd, orbits, 0x20, claim), 0);
  const std::string refused = GetParam().dosemu2 ? "32\n" : "5\n";
  for (const char* mode : {"0x22", "0x21", "0x12"}) {
    Peer node = Hold(orbits, mode);
    EXPECT_EQ(node.Said(), refused) << mode;
  }
  Peer reader = Hold(orbits, "0x20");
  EXPECT_TRUE(reader.Holding()) << reader.Said();
  claim.Release();
  close(fd);
}

// The DOS layer's own opens, erases and replaces, with the emulators' claim beside ours.
class DosAgainstPeers : public EmulatorPeersEach {
 protected:
  DosAgainstPeers() {
    dos.Names().ChDir(dir.path());
    EXPECT_EQ(io.Take(), 0);
  }
  void SetUp() override {
    settings.dosemu2 = GetParam().dosemu2;
    settings.dosbox_x = !GetParam().dosemu2;
    ASSERT_TRUE(dos.SetClaimHook(platform::dos::MakeEmulatorHook(settings)));
  }
  std::uint16_t OpenAndClose(const char* name, std::uint8_t mode) {
    platform::DosReply r = dos.OpenHandle(name, mode);
    if (r.error == 0) dos.CloseHandle(static_cast<std::uint16_t>(r.value));
    return r.error;
  }

  platform::IoStatus io;
  platform::Dos dos{io, platform::dos::MakeEmulatorHook({})};
};

constexpr const char* kListName = "ORBITS\\MAIL\\IGM1.DAT";
constexpr const char* kCopyName = "ORBITS\\MAIL\\IGM1.BAK";

// While a node holds the list deny-write, neither the append's open nor a create over it,
// an erase or the uninstall's replace gets through, and the list stays as it was; once the
// node is killed, all of them do.
TEST_P(DosAgainstPeers, HeldListIsNeitherAppendedNorReplaced) {
  Peer node = Hold(list, "0x20");
  ASSERT_TRUE(node.Holding()) << node.Said();
  dir.Write("ORBITS/MAIL/IGM1.BAK", "");
  EXPECT_EQ(OpenAndClose(kListName, 0x02), 5);
  EXPECT_EQ(dos.CreateHandle(kListName, 0).error, 5);
  dos.Names().Erase(kListName);
  EXPECT_EQ(io.Take(), 5);
  dos.Names().Replace(kCopyName, kListName);
  EXPECT_EQ(io.Take(), 5);
  EXPECT_EQ(dir.Read("ORBITS/MAIL/IGM1.DAT"), kList);
  EXPECT_EQ(dos.OpenHandleCount(), 0u);

  node.Kill();
  EXPECT_EQ(OpenAndClose(kListName, 0x02), 0);
  dos.Names().Replace(kCopyName, kListName);
  EXPECT_EQ(io.Take(), 0);
  EXPECT_EQ(dir.Read("ORBITS/MAIL/IGM1.DAT"), "");
}

// While we hold the planet file as the chosen planet's read does (read, deny write), a
// node's writing open is refused; after our close it is not.
TEST_P(DosAgainstPeers, OurHeldPlanetFileRefusesTheNodesWrite) {
  platform::DosReply r = dos.OpenHandle("ORBITS\\ORBITS.DAT", 0x20);
  ASSERT_EQ(r.error, 0);
  {
    Peer writer = Hold(orbits, "0x22");
    EXPECT_NE(writer.Said(), "holding\n");
  }
  dos.CloseHandle(static_cast<std::uint16_t>(r.value));
  Peer writer = Hold(orbits, "0x22");
  EXPECT_TRUE(writer.Holding()) << writer.Said();
}

// A write-only open that denies reading: DOSBox-X's write lock needs a description open for
// writing, not the read-only one our own claim uses; either way the node cannot read.
TEST_P(DosAgainstPeers, WriteOnlyDenyReadKeepsTheNodesReaderOut) {
  platform::DosReply r = dos.OpenHandle(kListName, 0x31);
  ASSERT_EQ(r.error, 0);
  {
    Peer reader = Hold(list, "0x40");
    EXPECT_NE(reader.Said(), "holding\n");
  }
  dos.CloseHandle(static_cast<std::uint16_t>(r.value));
  Peer reader = Hold(list, "0x40");
  EXPECT_TRUE(reader.Holding()) << reader.Said();
}

INSTANTIATE_TEST_SUITE_P(Schemes, DosAgainstPeers,
                         testing::Values(Scheme{"dosemu2", true}, Scheme{"dosbox_x", false}),
                         [](const testing::TestParamInfo<Scheme>& info) {
                           return std::string(info.param.name);
                         });

// orbits-sim holds a file as a node under dosemu2 would: the peer and we both see it.
TEST_F(EmulatorPeers, OrbitsSimHoldsAsDosemu2) {
  BackgroundProcess sim({BuiltProgram("orbits-sim"), "hold", list, "0x20", "30", "--as", "dosemu2"},
                        {"DUSK_SHARE=dosemu2=" + (dir / "locks")});
  ASSERT_EQ(sim.FirstLine(), "holding\n");
  Peer writer = Dosemu2(list, "0x22");
  EXPECT_EQ(writer.Said(), "32\n");
  settings.dosbox_x = false;
  EXPECT_EQ(OursOpen(EmulatorShare(settings), list, 0x02), 5);
}

INSTANTIATE_TEST_SUITE_P(Schemes, EmulatorPeersEach,
                         testing::Values(Scheme{"dosemu2", true}, Scheme{"dosbox_x", false}),
                         [](const testing::TestParamInfo<Scheme>& info) {
                           return std::string(info.param.name);
                         });

// The dosemu2 peer's erase and rename go through the same mutex and markers: refused while
// we hold the file, done once we let go.
TEST_F(EmulatorPeers, Dosemu2PeersEraseWaitsForOurClose) {
  settings.dosbox_x = false;
  const EmulatorShare share(settings);
  const std::string peer = BuiltProgram("dosemu2-peer");
  {
    const int fd = open(list.c_str(), O_RDWR | O_CLOEXEC);
    EmulatorClaim claim;
    ASSERT_EQ(share.Claim(fd, list, 0x02, claim), 0);
    EXPECT_EQ(RunProcess({peer, dir / "locks", "erase", list}, "").out, "5\n");
    EXPECT_EQ(RunProcess({peer, dir / "locks", "rename", list, list + ".BAK"}, "").out, "5\n");
    close(fd);
  }
  EXPECT_EQ(RunProcess({peer, dir / "locks", "erase", list}, "").out, "0\n");
  EXPECT_FALSE(dir.Exists("ORBITS/MAIL/IGM1.DAT"));
}

// dosemu2 names the file from its drive root as configured. With DUSK_DRIVES giving that
// root as the sysop wrote it for dosemu2 (here through a link), our names match its names;
// from the resolved root alone they would not, and the node's hold would go unseen.
TEST_F(EmulatorPeers, Dosemu2NamesFollowTheDriveRootAsWritten) {
  ASSERT_EQ(symlink((dir / "ORBITS").c_str(), (dir / "game").c_str()), 0);
  const std::string drives = "C=" + dir / "game";
  Peer node = Dosemu2(dir / "game/MAIL/IGM1.DAT", "0x20");
  ASSERT_TRUE(node.Holding()) << node.Said();
  settings.dosbox_x = false;
  for (bool as_written : {true, false}) {
    platform::IoStatus io;
    std::string problem;
    std::optional<platform::dos::DriveMap> map = platform::dos::DriveMap::Parse(drives, problem);
    ASSERT_TRUE(map) << problem;
    auto dos =
        std::make_unique<platform::Dos>(io, std::move(*map), platform::dos::MakeEmulatorHook({}));
    settings.drive_roots = as_written ? platform::dos::DriveRootsOf(drives)
                                      : std::vector<EmulatorSettings::DriveRoot>{};
    ASSERT_TRUE(dos->SetClaimHook(platform::dos::MakeEmulatorHook(settings)));
    platform::DosReply r = dos->OpenHandle("C:\\MAIL\\IGM1.DAT", 0x02);
    EXPECT_EQ(r.error, as_written ? 5 : 0) << "as written: " << as_written;
    if (r.error == 0) dos->CloseHandle(static_cast<std::uint16_t>(r.value));
  }
}

std::string Cell(std::uint8_t existing, std::uint8_t next) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02x -> %02x", existing, next);
  return buf;
}

// A node holds the list in each of the 15 modes; for each mode, a second node (a second
// dosemu2 program) and we open it too: in all 225 cells we get the answer the second node
// gets. Those answers are DOS's but for the four read-only opens that dosemu2 lets through
// as DOS 7 would: a compatibility reader beside a reader that denies writing or nothing,
// and those two beside a compatibility reader.
TEST_F(EmulatorPeers, OurOpenGetsTheAnswerASecondDosemu2ProgramGets) {
  settings.dosbox_x = false;
  const EmulatorShare share(settings);
  const std::string peer = BuiltProgram("dosemu2-peer");
  std::vector<std::string> differ, beyond_dos;
  for (std::uint8_t existing : AllModes()) {
    char held[8];
    std::snprintf(held, sizeof held, "0x%02x", existing);
    Peer node = Dosemu2(list, held);
    ASSERT_TRUE(node.Holding()) << held << ": " << node.Said();
    for (std::uint8_t next : AllModes()) {
      char mode[8];
      std::snprintf(mode, sizeof mode, "0x%02x", next);
      const std::string said = RunProcess({peer, dir / "locks", "open", list, mode, "0"}, "").out;
      ASSERT_TRUE(said == "holding\n" || said == "32\n") << Cell(existing, next) << ": " << said;
      const bool second_node = said == "holding\n";
      if ((OursOpen(share, list, next) == 0) != second_node) differ.push_back(Cell(existing, next));
      if (second_node != DosAllows(existing, next)) beyond_dos.push_back(Cell(existing, next));
    }
  }
  EXPECT_EQ(differ, std::vector<std::string>{});
  EXPECT_EQ(beyond_dos, (std::vector<std::string>{"00 -> 20", "00 -> 40", "20 -> 00", "40 -> 00"}));
}

// The issue's own case: while a node reads the list in compatibility mode, the install's
// read (the DOS layer's, as the installer opens it) and its append go through at once, as
// a second dosemu2 program's would; a node that has the list open for writing still keeps
// the read-only sharing opens out.
TEST_F(EmulatorPeers, ANodesCompatibilityReadLetsOurReadAndAppendThrough) {
  settings.dosbox_x = false;
  platform::IoStatus io;
  platform::Dos dos(io, platform::dos::MakeEmulatorHook({}));
  ASSERT_TRUE(dos.SetClaimHook(platform::dos::MakeEmulatorHook(settings)));
  auto open_close = [&](std::uint8_t mode) {
    platform::DosReply r = dos.OpenHandle(list, mode);
    if (r.error == 0) dos.CloseHandle(static_cast<std::uint16_t>(r.value));
    return r.error;
  };
  {
    Peer reader = Dosemu2(list, "0x00");
    ASSERT_TRUE(reader.Holding()) << reader.Said();
    for (std::uint8_t mode : {0x00, 0x20, 0x40, 0x02}) EXPECT_EQ(open_close(mode), 0) << int{mode};
  }
  Peer writer = Dosemu2(list, "0x02");
  ASSERT_TRUE(writer.Holding()) << writer.Said();
  EXPECT_EQ(open_close(0x00), 0);
  EXPECT_EQ(open_close(0x20), 5);
  EXPECT_EQ(open_close(0x40), 5);
}

// Our run in a process of its own, as a second installer would be: `body` claims what it
// holds and then calls `ready`, which tells the test and waits for it to say go on (or to
// kill it). Its result is the process's exit code.
class OurRun {
 public:
  explicit OurRun(const std::function<int(const std::function<void()>& ready)>& body) {
    int up[2], down[2];
    if (pipe(up) != 0 || pipe(down) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(up[0]);
      close(down[1]);
      auto ready = [&] {
        char c = 'r';
        if (write(up[1], &c, 1) != 1 || read(down[0], &c, 1) != 1) _exit(97);
      };
      _exit(body(ready));
    }
    close(up[1]);
    close(down[0]);
    up_ = up[0];
    down_ = down[1];
  }
  ~OurRun() {
    if (pid_ > 0) Kill();  // before the pipes close: a write to them would raise SIGPIPE
    if (up_ >= 0) close(up_);
    if (down_ >= 0) close(down_);
  }
  // False when it ended first (Wait() then says how).
  bool Ready() {
    char c = 0;
    return pid_ > 0 && read(up_, &c, 1) == 1 && c == 'r';
  }
  // Lets it go on to its end: its exit code.
  int Finish() {
    char c = 'g';
    if (write(down_, &c, 1) != 1) return -1;
    return Wait();
  }
  int Wait() {
    int status = 0;
    waitpid(std::exchange(pid_, -1), &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  void Kill() {
    kill(pid_, SIGKILL);
    waitpid(std::exchange(pid_, -1), nullptr, 0);
  }
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  int up_ = -1, down_ = -1;
};

// The owner files of process `pid` anywhere in the lock root.
std::vector<std::string> OwnerFilesOf(const std::string& root, pid_t pid) {
  std::vector<std::string> found;
  const std::string prefix = "LCK.." + std::to_string(pid) + "_";
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    if (it->path().filename().string().rfind(prefix, 0) == 0) found.push_back(it->path());
  }
  return found;
}

// Between its opens a run keeps the lock directories it let go of, with its owner file in
// them, unlocked: a node opens the file in any mode through them, and its hold there is
// seen by our next open, erase or replace. The node gone, the file is ours and the node's
// erase goes through.
TEST_F(EmulatorPeers, WhatARunKeepsBetweenItsOpensBindsNoNode) {
  settings.dosbox_x = false;
  const EmulatorShare share(settings);
  ASSERT_EQ(OursOpen(share, list, 0x12), 0);  // deny all: every marker and the mutex kept
  ASSERT_EQ(OursOpen(share, list, 0x40), 0);
  ASSERT_FALSE(OwnerFilesOf(dir / "locks", getpid()).empty());
  {
    // Held again through what was kept: seen as any hold is.
    const int fd = open(list.c_str(), O_RDONLY | O_CLOEXEC);
    EmulatorClaim claim;
    ASSERT_EQ(share.Claim(fd, list, 0x20, claim), 0);
    Peer writer = Dosemu2(list, "0x22");
    EXPECT_EQ(writer.Said(), "32\n");
    claim.Release();
    close(fd);
  }
  {
    Peer node = Dosemu2(list, "0x12");
    ASSERT_TRUE(node.Holding()) << node.Said();
    EXPECT_EQ(OursOpen(share, list, 0x40), 5);
    EXPECT_EQ(OursChange(share, list), 5);
    node.Kill();
  }
  EXPECT_EQ(OursOpen(share, list, 0x12), 0);
  const std::string peer = BuiltProgram("dosemu2-peer");
  EXPECT_EQ(RunProcess({peer, dir / "locks", "erase", list}, "").out, "0\n");
}

// A run killed outright while it holds the planet file, with what it let go of the list
// kept, leaves only dead owners' files: a node then opens both in any mode, and so does our
// next run, whose first claim, of any file, sweeps every lock directory of the dead run.
TEST_F(EmulatorPeers, KilledRunLeavesNothingThatBinds) {
  settings.dosbox_x = false;
  OurRun run([&](const std::function<void()>& ready) {
    const EmulatorShare share(settings);
    if (OursOpen(share, list, 0x12) != 0) return 1;
    const int fd = open(orbits.c_str(), O_RDONLY | O_CLOEXEC);
    EmulatorClaim claim;
    if (share.Claim(fd, orbits, 0x20, claim) != 0) return 2;
    ready();
    return 0;
  });
  ASSERT_TRUE(run.Ready());
  {
    Peer writer = Dosemu2(orbits, "0x22");
    EXPECT_EQ(writer.Said(), "32\n");
  }
  const pid_t gone = run.pid();
  run.Kill();
  EXPECT_FALSE(OwnerFilesOf(dir / "locks", gone).empty()) << "the kill left them";
  {
    dir.Write("ORBITS/ELSE.DAT", "");
    const EmulatorShare next(settings);
    EXPECT_EQ(OursOpen(next, dir / "ORBITS/ELSE.DAT", 0x40), 0);
    EXPECT_EQ(OwnerFilesOf(dir / "locks", gone), std::vector<std::string>{});
  }
  Peer writer = Dosemu2(orbits, "0x12");
  EXPECT_TRUE(writer.Holding()) << writer.Said();
  Peer lister = Dosemu2(list, "0x12");
  EXPECT_TRUE(lister.Holding()) << lister.Said();
  writer.Kill();
  lister.Kill();
  EXPECT_EQ(OursOpen(EmulatorShare(settings), orbits, 0x12), 0);
}

// Where no link can be made in the lock root (a file system without them, here a filter
// that refuses linkat), each lock gets an owner file of its own, made and moved as
// dosemu2's are: our run joins a node's hold, a node sees our holds and we see its, what was
// let go of binds nobody, and the run's end takes every file of ours away.
TEST_F(EmulatorPeers, WithoutLinksOurLocksAreDosemu2sOwn) {
  constexpr int kNoFilter = 90;
  settings.dosbox_x = false;
  Peer node = Dosemu2(orbits, "0x40");
  ASSERT_TRUE(node.Holding()) << node.Said();
  OurRun run([&](const std::function<void()>& ready) {
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_linkat, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EPERM),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog prog{static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
        prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &prog) != 0) {
      return kNoFilter;
    }
    const EmulatorShare share(settings);
    if (OursOpen(share, list, 0x12) != 0) return 1;  // let go of: kept
    const int planet_fd = open(orbits.c_str(), O_RDONLY | O_CLOEXEC);
    EmulatorClaim planet;  // beside the node's
    if (share.Claim(planet_fd, orbits, 0x40, planet) != 0) return 2;
    const int list_fd = open(list.c_str(), O_RDONLY | O_CLOEXEC);
    EmulatorClaim held;
    if (share.Claim(list_fd, list, 0x20, held) != 0) return 3;
    ready();
    held.Release();
    planet.Release();
    close(list_fd);
    close(planet_fd);
    return 0;
  });
  if (!run.Ready()) {
    const int code = run.Wait();
    if (code == kNoFilter) GTEST_SKIP() << "no seccomp filter can be installed here";
    FAIL() << "our run ended with " << code;
  }
  const std::vector<std::string> owners = OwnerFilesOf(dir / "locks", run.pid());
  ASSERT_FALSE(owners.empty());
  for (const std::string& owner : owners) {
    struct stat st {};
    ASSERT_EQ(stat(owner.c_str(), &st), 0);
    EXPECT_EQ(st.st_nlink, 1u) << owner << ": a link, where none can be made";
    const int fd = open(owner.c_str(), O_RDONLY);
    EXPECT_NE(flock(fd, LOCK_SH | LOCK_NB), 0) << owner << ": read as a dead owner's";
    close(fd);
  }
  {
    Peer writer = Dosemu2(list, "0x22");
    EXPECT_EQ(writer.Said(), "32\n");
    Peer reader = Dosemu2(list, "0x40");  // joins our markers
    EXPECT_TRUE(reader.Holding()) << reader.Said();
    Peer planet_writer = Dosemu2(orbits, "0x42");  // we read it beside the node; both allow
    EXPECT_TRUE(planet_writer.Holding()) << planet_writer.Said();
  }
  node.Kill();
  {
    Peer planet_denier = Dosemu2(orbits, "0x12");  // our read is still there: no deny-all
    EXPECT_EQ(planet_denier.Said(), "32\n");
  }
  const pid_t ours = run.pid();
  EXPECT_EQ(run.Finish(), 0);
  EXPECT_EQ(OwnerFilesOf(dir / "locks", ours), std::vector<std::string>{});
  Peer all = Dosemu2(list, "0x12");
  EXPECT_TRUE(all.Holding()) << all.Said();
}

// A path whose key is too long for dosemu2's lock names: the peer cannot open it, and we
// refuse it too rather than open what dosemu2 programs could not see us holding.
TEST_F(EmulatorPeers, KeyTooLongForDosemu2IsRefusedBySides) {
  settings.dosbox_x = false;
  const EmulatorShare share(settings);
  std::string deep = dir / "ORBITS";
  for (int i = 0; i < 3; ++i) deep += "/" + std::string(80, 'D');
  dir.Write(deep.substr(dir.path().size() + 1) + "/IGM1.DAT", kList);
  const std::string path = deep + "/IGM1.DAT";
  ASSERT_GT(path.size(), 255u);
  Peer node = Dosemu2(path, "0x40");
  EXPECT_EQ(node.Said(), "5\n");
  EXPECT_EQ(OursOpen(share, path, 0x40), 5);
}

// Every entry under `dir` that is not `uid`'s.
std::vector<std::string> NotOwnedBy(const std::string& dir, uid_t uid) {
  std::vector<std::string> others;
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(dir, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    struct stat st {};
    if (lstat(it->path().c_str(), &st) == 0 && (st.st_uid != uid || st.st_gid != uid)) {
      others.push_back(it->path().string() + " " + std::to_string(st.st_uid));
    }
  }
  return others;
}

// The game runs as its own user, its nodes under dosemu2 with their locks under that user's
// root (/tmp/dosemu2_<uid>); the sysop runs the installer as root with the default settings.
// A node holding the list deny-write: the install waits and refuses, leaving the list as it
// was. Our locks there are the game user's, so that its dosemu2, once the node and then our
// run are gone (killed outright), takes every one of them, clearing what we left.
TEST(GameUsersDosemu2, RootRunWithDefaultsSharesThroughTheGameUsersRoot) {
  if (geteuid() != 0) GTEST_SKIP() << "only root runs beside another user's game";
  testing_support::UnusedUser user;
  const std::vector<std::string> as_user = user.As({"/bin/true"});
  if (as_user.empty()) GTEST_SKIP() << "no setpriv to run the node as the game's user";
  testing_support::GameSite site({"3"});
  site.WriteMemo(2);
  site.dir.Write("GAME/MAIL/IGM2.DAT", "`2Other|OTHER.EXE\r\n");
  std::filesystem::permissions(site.dir.path(), std::filesystem::perms::owner_all |
                                                    std::filesystem::perms::group_read |
                                                    std::filesystem::perms::group_exec |
                                                    std::filesystem::perms::others_read |
                                                    std::filesystem::perms::others_exec);
  user.Give(site.dir / "GAME");
  const std::string list = site.dir / "GAME/MAIL/IGM2.DAT";
  const std::string peer = BuiltProgram("dosemu2-peer");
  auto node = std::make_unique<Peer>(user.As({peer, user.root(), "open", list, "0x20", "30"}));
  ASSERT_TRUE(node->Holding()) << node->Said();

  testing_support::ProcessResult r = site.Run({}, "i\r\r", {{"DUSK_SHARE="}});
  EXPECT_EQ(r.exit_code, 103) << r.out << r.err;
  EXPECT_EQ(site.dir.Read("GAME/MAIL/IGM2.DAT"), "`2Other|OTHER.EXE\r\n");

  // Our own root is a private one here, so that only the game user's is shared.
  ScratchDir ours;
  EmulatorSettings settings;
  settings.dosbox_x = false;
  settings.dosemu2_roots = {ours / "locks"};
  settings.dosemu2_owner_roots = true;
  OurRun run([&](const std::function<void()>& ready) {
    const EmulatorShare share(settings);
    const int fd = open(list.c_str(), O_RDONLY | O_CLOEXEC);
    EmulatorClaim claim;  // a compatibility read beside the node's: dosemu2 lets it through
    if (share.Claim(fd, list, 0x00, claim) != 0) return 1;
    ready();
    return 0;
  });
  ASSERT_TRUE(run.Ready()) << "exit " << run.Wait();
  const pid_t gone = run.pid();
  EXPECT_FALSE(OwnerFilesOf(user.root(), gone).empty());
  EXPECT_EQ(NotOwnedBy(user.root(), user.uid()), std::vector<std::string>{});
  node.reset();  // killed
  run.Kill();
  Peer all(user.As({peer, user.root(), "open", list, "0x12", "30"}));
  EXPECT_TRUE(all.Holding()) << all.Said();
  all.Kill();
  EXPECT_EQ(OwnerFilesOf(user.root(), gone), std::vector<std::string>{});
}

}  // namespace

namespace {

// A DUSK_SHARE the program does not understand stops it before it draws anything.
TEST(DuskShareSetting, NotUnderstoodStopsBeforeTheScreen) {
  const testing_support::ProcessResult r = testing_support::RunProcess(
      {testing_support::BuiltProgram("duskcfg")}, "q", "", {{"DUSK_SHARE=dosemu3"}});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "");
}

}  // namespace
