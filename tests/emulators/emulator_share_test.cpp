// The emulators' lock schemes within one process: every claim has its own descriptions, so
// two claims here meet as two programs would.

#include "emulators/emulator_share.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "dos/dos.h"
#include "emulators/emulator_dosemu2_claim.h"
#include "emulators/emulator_hook.h"
#include "harness/scratch_dir.h"
#include "harness/share_table.h"
#include "harness/tree_snapshot.h"
#include "harness/unused_user.h"

namespace {

namespace fs = std::filesystem;
using platform::dos::ChangeTarget;
using platform::dos::CheckDosemu2Roots;
using platform::dos::Dosemu2Key;
using platform::dos::EmulatorChange;
using platform::dos::EmulatorClaim;
using platform::dos::EmulatorSettings;
using platform::dos::EmulatorShare;
using platform::dos::ParseShareSetting;
using testing_support::AllModes;
using testing_support::Dos7ReadOnlyCell;
using testing_support::DosAllows;
using testing_support::ScratchDir;
using testing_support::TreeSnapshot;

constexpr uid_t kNobody = 65534;

int FlagsFor(std::uint8_t mode) {
  const unsigned access = mode & 7;
  return access == 0 ? O_RDONLY : access == 1 ? O_WRONLY : O_RDWR;
}

std::vector<std::string> Tree(const std::string& dir) {
  std::vector<std::string> out;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(dir, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    out.push_back(fs::relative(it->path(), dir).string());
  }
  std::sort(out.begin(), out.end());
  return out;
}

// The lock directories of a root that someone holds, as dosemu2's test finds them: an
// exclusive lock that cannot be had.
std::vector<std::string> HeldLocks(const std::string& root) {
  std::vector<std::string> held;
  for (const char* group : {"dosemu2_sh", "dosemu2_ex"}) {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(root + "/" + group, ec)) {
      const int fd = open(e.path().c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
      if (fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) != 0) {
        held.push_back(std::string(group) + "/" + e.path().filename().string());
      }
      if (fd >= 0) close(fd);
    }
  }
  std::sort(held.begin(), held.end());
  return held;
}

class EmulatorShareTest : public testing::Test {
 protected:
  EmulatorShareTest() {
    dir.Write("GAME/MAIL/IGM1.DAT", "Other|OTHER.EXE\r\n");
    dir.MakeDir("locks");
    chmod(Locks().c_str(), 0755);  // as dosemu2 makes it, whatever the umask
    path = dir / "GAME/MAIL/IGM1.DAT";
    key = Dosemu2Key(path);
  }

  static EmulatorSettings Only(bool dosemu2, bool dosbox_x, const std::string& root) {
    EmulatorSettings s;
    s.dosemu2 = dosemu2;
    s.dosbox_x = dosbox_x;
    s.dosemu2_roots = {root};
    return s;
  }

  // Opens `path` in `mode` and claims it; the descriptor stays open with the claim.
  struct Open {
    int fd = -1;
    EmulatorClaim claim;
    std::uint16_t code = 0;
    Open() = default;
    Open(Open&& o) noexcept
        : fd(std::exchange(o.fd, -1)), claim(std::move(o.claim)), code(o.code) {}
    ~Open() {
      claim.Release();
      if (fd >= 0) close(fd);
    }
  };
  Open Claim(const EmulatorShare& share, std::uint8_t mode, const std::string& p = "") {
    Open o;
    const std::string& target = p.empty() ? path : p;
    o.fd = open(target.c_str(), FlagsFor(mode) | O_CLOEXEC);
    EXPECT_GE(o.fd, 0) << target;
    o.code = share.Claim(o.fd, target, mode, o.claim);
    return o;
  }

  std::string Locks() const { return dir / "locks"; }

  ScratchDir dir;
  std::string path;
  std::string key;
};

TEST(EmulatorShareSetting, ParsesTheSchemesAndRoots) {
  struct Case {
    const char* text;
    bool ok;
    bool dosemu2, dosbox_x;
    std::vector<std::string> roots;
    const char* bad;
  };
  const Case cases[] = {
      {"", true, true, true, {"/tmp/dosemu2_1000"}, ""},
      {"dosemu2,dosbox-x", true, true, true, {"/tmp/dosemu2_1000"}, ""},
      {"dosbox-x", true, false, true, {}, ""},
      {"DOSEMU2", true, true, false, {"/tmp/dosemu2_1000"}, ""},
      {"dosemu2=/tmp,dosemu2=/srv/locks/", true, true, false, {"/tmp", "/srv/locks"}, ""},
      {"none", true, false, false, {}, ""},
      {"dosbox", false, false, false, {}, "dosbox"},
      {"dosemu2,,dosbox-x", false, false, false, {}, ""},
      {"dosemu2=relative/dir", false, false, false, {}, "dosemu2=relative/dir"},
      {"none,dosemu2", false, false, false, {}, "none"},
  };
  for (const Case& c : cases) {
    EmulatorSettings s;
    std::string bad;
    EXPECT_EQ(ParseShareSetting(
                  c.text, [] { return 1000u; }, s, bad),
              c.ok)
        << c.text;
    if (!c.ok) {
      EXPECT_EQ(bad, c.bad) << c.text;
      continue;
    }
    EXPECT_EQ(s.dosemu2, c.dosemu2) << c.text;
    EXPECT_EQ(s.dosbox_x, c.dosbox_x) << c.text;
    if (c.dosemu2) {
      EXPECT_EQ(s.dosemu2_roots, c.roots) << c.text;
    }
  }
}

TEST(EmulatorShareSetting, KeyIsTheHostPathWithBackslashes) {
  EXPECT_EQ(Dosemu2Key("/srv/dos/c/ORBITS/MAIL/IGM1.DAT"), "\\srv\\dos\\c\\ORBITS\\MAIL\\IGM1.DAT");
}

// dosemu2 writes a drive root as configured, tidied but with its links kept: our names for
// its files start with that spelling.
TEST(EmulatorShareSetting, Dosemu2PathsUseTheDriveRootAsWritten) {
  using platform::dos::Dosemu2Path;
  using platform::dos::TidyRoot;
  EXPECT_EQ(TidyRoot("/srv//dos/./c/"), "/srv/dos/c");
  EXPECT_EQ(TidyRoot("/srv/dos/../bbs"), "/srv/bbs");
  EXPECT_EQ(TidyRoot("//"), "/");
  ScratchDir dir;
  dir.MakeDir("real/c");
  ASSERT_EQ(symlink((dir / "real").c_str(), (dir / "link").c_str()), 0);
  EmulatorSettings s;
  s.drive_roots = platform::dos::DriveRootsOf("C=" + dir / "link/c/" + ";D=/;bogus;E=/no/such");
  ASSERT_EQ(s.drive_roots.size(), 2u);
  EXPECT_EQ(Dosemu2Path(s, dir / "real/c/ORBITS/IGM1.DAT"), dir / "link/c/ORBITS/IGM1.DAT");
  EXPECT_EQ(Dosemu2Path(s, dir / "real/cc/X"), dir / "real/cc/X");  // drive D: = "/"
  EXPECT_EQ(Dosemu2Path(s, "/etc/X"), "/etc/X");
}

// Against one holder of dosemu2's markers, every pair of modes is decided as dosemu2
// decides it: as DOS does, and for the four read-only cells as DOS 7 does. Released,
// nothing binds; once the run ends, nothing is left.
TEST_F(EmulatorShareTest, Dosemu2MarkersDecideEveryPairAsDosemu2Does) {
  {
    const EmulatorShare share(Only(true, false, Locks()));
    for (std::uint8_t existing : AllModes()) {
      Open first = Claim(share, existing);
      ASSERT_EQ(first.code, 0);
      for (std::uint8_t next : AllModes()) {
        Open second = Claim(share, next);
        EXPECT_EQ(second.code == 0, DosAllows(existing, next) || Dos7ReadOnlyCell(existing, next))
            << std::hex << "existing 0x" << int{existing} << " new 0x" << int{next};
      }
    }
    EXPECT_EQ(HeldLocks(Locks()), std::vector<std::string>{});
  }
  EXPECT_TRUE(Tree(Locks()).empty()) << "leftovers: " << Tree(Locks()).size();
}

// An existence test looks at dosemu2's markers and DOSBox-X's byte without making or
// taking anything: against every open that stands it answers as a claim would, it leaves
// no directory of its own, and while a claim of the file is under way it cannot tell.
TEST_F(EmulatorShareTest, ATestLooksWithoutMakingLocks) {
  for (const bool dosemu2 : {true, false}) {
    SCOPED_TRACE(dosemu2 ? "dosemu2" : "DOSBox-X");
    const EmulatorShare share(Only(dosemu2, !dosemu2, Locks()));
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(share.Test(fd, path, 0x40, false), std::optional<std::uint16_t>(0));
    EXPECT_TRUE(Tree(Locks()).empty()) << "a test made " << Tree(Locks()).front();
    for (std::uint8_t existing : AllModes()) {
      Open first = Claim(share, existing);
      ASSERT_EQ(first.code, 0);
      const std::vector<std::string> held_before = HeldLocks(Locks());
      for (std::uint8_t next : {0x00, 0x40, 0x20}) {  // the readers an existence test is
        Open claimed = Claim(share, next);
        claimed.claim.Release();
        const int reader = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        const std::optional<std::uint16_t> seen = share.Test(reader, path, next, false);
        close(reader);
        ASSERT_TRUE(seen.has_value());
        EXPECT_EQ(*seen, claimed.code)
            << std::hex << "existing 0x" << int{existing} << " test 0x" << int{next};
      }
      EXPECT_EQ(HeldLocks(Locks()), held_before) << "a test kept a lock";
    }
    close(fd);
  }
  // A claim under way holds the file's mutex: only a claim can tell what it took.
  const EmulatorShare share(Only(true, false, Locks()));
  const std::string mutex = Locks() + "/dosemu2_ex/" + key;
  std::filesystem::create_directories(mutex);
  const int held = open(mutex.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_EQ(flock(held, LOCK_EX), 0);
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  EXPECT_EQ(share.Test(fd, path, 0x40, false), std::nullopt);
  close(fd);
  close(held);
}

// What a dosemu2 node would find while we hold the list read, deny write: the marker
// directories locked, each with our owner file, which a living owner holds locked; the
// mutex is already free (its directory may stay until the run ends, with our owner file
// in it, unlocked). Released, they bind nobody; the run's end removes them.
TEST_F(EmulatorShareTest, Dosemu2MarkersOnDiskAndGoneAfterRelease) {
  const std::string sh = "dosemu2_sh/";
  std::vector<std::string> expected = {sh + key, sh + key + ".R", sh + key + ".denyW",
                                       sh + key + ".noncompat"};
  std::sort(expected.begin(), expected.end());
  {
    const EmulatorShare share(Only(true, false, Locks()));
    for (int round = 0; round < 2; ++round) {  // the second with what the first left
      Open held = Claim(share, 0x20);
      ASSERT_EQ(held.code, 0);
      const std::string owner = "LCK.." + std::to_string(getpid()) + "_";
      std::vector<std::string> found;
      for (const std::string& entry : Tree(Locks())) {
        const auto slash = entry.rfind('/');
        if (entry.rfind("dosemu2_", 0) != 0 || slash == std::string::npos ||
            entry.compare(slash + 1, owner.size(), owner) != 0) {
          continue;
        }
        found.push_back(entry.substr(0, slash));
        const int fd = open((Locks() + "/" + entry).c_str(), O_RDONLY);
        EXPECT_NE(flock(fd, LOCK_SH | LOCK_NB), 0) << entry << ": read as a dead owner's";
        close(fd);
      }
      for (const std::string& marker : expected) {
        EXPECT_NE(std::find(found.begin(), found.end(), marker), found.end()) << marker;
      }
      EXPECT_EQ(HeldLocks(Locks()), expected) << "round " << round;
    }
    EXPECT_EQ(HeldLocks(Locks()), std::vector<std::string>{});
  }
  EXPECT_TRUE(Tree(Locks()).empty());
}

// A node that died holding the list left its directories and owner files, and one that died
// as it let go left an empty lock directory: they bind nobody, and the run's first claim
// sweeps them all away, what no step of it looks at included. An empty directory that may
// be a maker's about to move in stays.
TEST_F(EmulatorShareTest, DeadOwnersLeftoversAreSweptAway) {
  for (const std::string& name : {key + ".denyW", key + ".noncompat", key}) {
    dir.Write("locks/dosemu2_sh/" + name + "/LCK..99999_dead01", "");
  }
  dir.Write("locks/dosemu2_ex/" + key + "/LCK..99999_dead02", "");
  dir.MakeDir("locks/dosemu2_sh/\\other\\IGM9.DAT.W");
  const timespec old[2] = {{time(nullptr) - 600, 0}, {time(nullptr) - 600, 0}};
  utimensat(AT_FDCWD, (Locks() + "/dosemu2_sh/\\other\\IGM9.DAT.W").c_str(), old, 0);
  dir.MakeDir("locks/dosemu2_sh/\\other\\IGM9.DAT.R");
  {
    const EmulatorShare share(Only(true, false, Locks()));
    {
      Open ours = Claim(share, 0x02);  // compatibility read/write, as an append opens
      EXPECT_EQ(ours.code, 0);
    }
    EmulatorChange change;
    EXPECT_EQ(share.ClaimChange({ChangeTarget{path, -1}}, change), 0);
    change.Release();
  }
  // The groups were there before the run: the one it leaves empty goes, as dosemu2's close
  // removes a group it leaves empty, and the one that holds another's lock stays.
  EXPECT_EQ(Tree(Locks()),
            (std::vector<std::string>{"dosemu2_sh", "dosemu2_sh/\\other\\IGM9.DAT.R"}));
}

// The run's own clock, for a sweep that comes round while the run goes on.
std::chrono::steady_clock::time_point fake_now{};
std::chrono::steady_clock::time_point FakeNow() {
  return fake_now;
}

// What a node that dies while the run goes on leaves is swept at a claim once 30 seconds
// have passed since the last sweep, not before: a long wait at a question must not leave
// the game's nodes meeting a dead node's locks.
TEST_F(EmulatorShareTest, WhatTheDeadLeaveDuringARunIsSweptEveryThirtySeconds) {
  using std::chrono::seconds;
  fake_now = std::chrono::steady_clock::time_point{} + seconds(1000);
  const EmulatorShare share(Only(true, false, Locks()), &FakeNow);
  const std::string dead = "locks/dosemu2_sh/\\other\\IGM9.DAT.R";
  {
    Open first = Claim(share, 0x40);  // the run's first claim sweeps the root
    ASSERT_EQ(first.code, 0);
  }
  dir.Write(dead + "/LCK..99999_dead01", "");
  fake_now += seconds(29);
  {
    Open early = Claim(share, 0x40);
    ASSERT_EQ(early.code, 0);
  }
  EXPECT_TRUE(dir.Exists(dead));
  fake_now += seconds(1);
  {
    Open later = Claim(share, 0x40);
    ASSERT_EQ(later.code, 0);
  }
  EXPECT_FALSE(dir.Exists(dead));
}

TEST_F(EmulatorShareTest, Dosemu2ChangeIsRefusedWhileOpenAndHoldsTheMutex) {
  {
    const EmulatorShare share(Only(true, false, Locks()));
    EmulatorChange change;
    {
      Open held = Claim(share, 0x40);  // read, deny none: DOS still refuses an erase
      ASSERT_EQ(held.code, 0);
      EXPECT_EQ(share.ClaimChange({ChangeTarget{path, -1}}, change), 5);
    }
    ASSERT_EQ(share.ClaimChange({ChangeTarget{path, -1}, ChangeTarget{path + ".BAK", -1}}, change),
              0);
    // While we act, a dosemu2 open of either name waits for its mutex.
    EXPECT_EQ(HeldLocks(Locks()),
              (std::vector<std::string>{"dosemu2_ex/" + key, "dosemu2_ex/" + key + ".BAK"}));
    change.Release();
    EXPECT_EQ(HeldLocks(Locks()), std::vector<std::string>{});
  }
  EXPECT_TRUE(Tree(Locks()).empty());
}

// dosemu2 cannot lock a key longer than the lock root's name limit allows (its private
// directory adds seven characters): it opens no such file, and neither do we.
TEST_F(EmulatorShareTest, KeyLongerThanTheNameLimitIsRefusedAsDosemu2Does) {
  const long name_max = pathconf(Locks().c_str(), _PC_NAME_MAX);
  ASSERT_GT(name_max, 100);
  // A path of exactly `key_length` characters, through directories of ordinary length.
  auto make = [&](std::size_t key_length) {
    std::string p = dir / "GAME/MAIL";
    while (key_length - p.size() > 100) p.append(1, '/').append(90, 'D');
    fs::create_directories(p);
    const std::size_t name = key_length - p.size() - 5;
    p.append(1, '/').append(name, 'N').append(".DAT");
    close(open(p.c_str(), O_CREAT | O_RDWR, 0644));
    EXPECT_EQ(p.size(), key_length);
    return p;
  };
  {
    const EmulatorShare share(Only(true, false, Locks()));
    const std::size_t limit = static_cast<std::size_t>(name_max) - 7;
    // The key itself fits, its ".noncompat" marker does not: a compatibility open's test of
    // it reads as held.
    const std::string tight = make(limit - 3);
    EXPECT_EQ(Claim(share, 0x02, tight).code, 5);
    // Even the mutex does not fit.
    const std::string over = make(limit + 1);
    EXPECT_EQ(Claim(share, 0x40, over).code, 5);
    EmulatorChange change;
    EXPECT_EQ(share.ClaimChange({ChangeTarget{over, -1}}, change), 5);
    // One that fits with every marker.
    const std::string fits = make(limit - 10);
    EXPECT_EQ(Claim(share, 0x02, fits).code, 0);
  }
  EXPECT_TRUE(Tree(Locks()).empty());
}

// No dosemu2 has run: its root is absent, and we make nothing there.
TEST_F(EmulatorShareTest, AbsentRootCostsNothing) {
  const std::string root = dir / "no-such-root";
  const EmulatorShare share(Only(true, false, root));
  Open ours = Claim(share, 0x12);
  EXPECT_EQ(ours.code, 0);
  EXPECT_TRUE(ours.claim.empty());
  EXPECT_FALSE(fs::exists(root));
}

// A root that appears after the start (a dosemu2 started since) is used once it is looked
// at again, a moment later: a hold there is seen.
TEST_F(EmulatorShareTest, RootThatAppearsIsUsed) {
  const std::string root = dir / "later";
  const EmulatorShare share(Only(true, false, root));
  EXPECT_TRUE(Claim(share, 0x40).claim.empty());
  ASSERT_EQ(mkdir(root.c_str(), 0755), 0);
  const EmulatorShare node(Only(true, false, root));
  Open held = Claim(node, 0x12);
  ASSERT_EQ(held.code, 0);
  usleep(150 * 1000);
  EXPECT_EQ(Claim(share, 0x40).code, 5);
}

// What a run keeps between opens, removed by hand meanwhile (a lock directory, then the
// groups with every owner file in them): the next claims make what they need again, and
// hold it where others see it.
TEST_F(EmulatorShareTest, KeptDirectoriesRemovedMeanwhileAreMadeAgain) {
  const EmulatorShare share(Only(true, false, Locks()));
  const std::string sh = "dosemu2_sh/";
  const std::vector<std::string> markers = {sh + key, sh + key + ".R", sh + key + ".noncompat"};
  ASSERT_EQ(Claim(share, 0x40).code, 0);
  fs::remove_all(Locks() + "/" + sh + key + ".R");
  {
    Open o = Claim(share, 0x40);
    ASSERT_EQ(o.code, 0);
    EXPECT_EQ(HeldLocks(Locks()), markers);
  }
  fs::remove_all(Locks() + "/dosemu2_sh");
  fs::remove_all(Locks() + "/dosemu2_ex");
  Open o = Claim(share, 0x40);
  ASSERT_EQ(o.code, 0);
  EXPECT_EQ(HeldLocks(Locks()), markers);
}

// The byte DOSBox-X reads: which lock a child process (whose record locks are its own, as
// DOSBox-X's are) sees for each of our modes.
TEST_F(EmulatorShareTest, DosboxByteForEachMode) {
  const EmulatorShare share(Only(false, true, Locks()));
  struct Case {
    std::uint8_t mode;
    short seen;
  };
  const Case cases[] = {
      {0x00, F_UNLCK}, {0x02, F_UNLCK}, {0x40, F_UNLCK}, {0x42, F_UNLCK}, {0x20, F_RDLCK},
      {0x22, F_RDLCK}, {0x21, F_UNLCK}, {0x30, F_UNLCK}, {0x31, F_WRLCK}, {0x32, F_WRLCK},
      {0x10, F_RDLCK}, {0x11, F_WRLCK}, {0x12, F_WRLCK},
  };
  for (const Case& c : cases) {
    Open ours = Claim(share, c.mode);
    ASSERT_EQ(ours.code, 0);
    pid_t child = fork();
    if (child == 0) {
      int fd = open(path.c_str(), O_RDONLY);
      struct flock fl {};
      fl.l_type = F_WRLCK;
      fl.l_whence = SEEK_SET;
      fl.l_start = 0x100000000LL;
      fl.l_len = 1;
      if (fd < 0 || fcntl(fd, F_GETLK, &fl) != 0) _exit(99);
      _exit(fl.l_type == F_RDLCK ? 1 : fl.l_type == F_WRLCK ? 2 : 0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    const int expect = c.seen == F_RDLCK ? 1 : c.seen == F_WRLCK ? 2 : 0;
    EXPECT_EQ(WEXITSTATUS(status), expect) << std::hex << int{c.mode};
  }
}

// Against a holder on the byte, DOSBox-X's rule is coarser than DOS's: here it never lets
// through what DOS refuses among our own claims, and what it refuses DOS refuses too.
TEST_F(EmulatorShareTest, DosboxByteNeverRefusesWhatDosAllows) {
  const EmulatorShare share(Only(false, true, Locks()));
  for (std::uint8_t existing : AllModes()) {
    Open first = Claim(share, existing);
    ASSERT_EQ(first.code, 0);
    for (std::uint8_t next : AllModes()) {
      Open second = Claim(share, next);
      if (second.code != 0) {
        EXPECT_FALSE(DosAllows(existing, next))
            << std::hex << "existing 0x" << int{existing} << " new 0x" << int{next};
      }
    }
  }
  Open reader = Claim(share, 0x20);
  const int trial = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  EmulatorChange change;
  EXPECT_EQ(share.ClaimChange({ChangeTarget{path, trial}}, change), 5);
  close(trial);
}

// Another user's directory, or one that others may write, in a lock root or as one: a
// link could be put there that sends our renames and removals anywhere. The start is
// refused, naming the root and why, and nothing is written there by the check.
TEST_F(EmulatorShareTest, StartRefusesARootOrGroupOthersCouldChange) {
  const bool root_user = geteuid() == 0;
  dir.Write("elsewhere/dosemu2_sh/keep", "kept\n");
  const std::string elsewhere = dir / "elsewhere";
  const std::string before = TreeSnapshot(elsewhere);
  auto mode = [](const std::string& p, mode_t m) { ASSERT_EQ(chmod(p.c_str(), m), 0) << p; };
  auto link = [&](const std::string& p) { ASSERT_EQ(symlink(elsewhere.c_str(), p.c_str()), 0); };
  auto own = [](const std::string& p) { ASSERT_EQ(lchown(p.c_str(), kNobody, kNobody), 0); };
  struct Case {
    const char* what;
    std::function<void(const std::string& r)> make;  // `r` exists, mode 0755, with both groups
    const char* said;                                // "" for a root that is used
    bool only_as_root = false;
    bool not_as_root = false;
  };
  const std::vector<Case> cases = {
      {"as dosemu2 makes it", [](const std::string&) {}, ""},
      {"sticky, as /tmp", [&](const std::string& r) { mode(r, 01777); }, ""},
      {"group-writable", [&](const std::string& r) { mode(r, 0775); },
       "is writable by its group (mode 0775)"},
      {"writable by all, not sticky", [&](const std::string& r) { mode(r, 0777); },
       "is writable by its group and by others (mode 0777)"},
      {"another user's", [&](const std::string& r) { own(r); },
       "is owned by uid 65534, neither this user nor root", true},
      {"a link", [&](const std::string& r) { fs::rename(r, r + ".real"), link(r); },
       "is a symbolic link"},
      {"a file",
       [&](const std::string& r) { fs::remove_all(r), dir.Write(fs::relative(r, dir.path()), ""); },
       "is not a directory"},
      {"sticky, its mutex group a link",
       [&](const std::string& r) {
         mode(r, 01777);
         fs::remove(r + "/dosemu2_ex");
         link(r + "/dosemu2_ex");
       },
       "has a dosemu2_ex that is a symbolic link"},
      {"its marker group a link",
       [&](const std::string& r) {
         fs::remove(r + "/dosemu2_sh");
         link(r + "/dosemu2_sh");
       },
       "has a dosemu2_sh that is a symbolic link"},
      {"its marker group group-writable",
       [&](const std::string& r) { mode(r + "/dosemu2_sh", 0775); },
       "has a dosemu2_sh that is writable by its group (mode 0775)"},
      {"its mutex group another user's", [&](const std::string& r) { own(r + "/dosemu2_ex"); },
       "has a dosemu2_ex that is owned by uid 65534, neither this user nor root", true},
      {"not writable by this user", [&](const std::string& r) { mode(r, 0555); },
       "is a directory, which this user cannot make locks in", false, true},
  };
  int n = 0;
  for (const Case& c : cases) {
    if ((c.only_as_root && !root_user) || (c.not_as_root && root_user)) continue;
    const std::string r = dir / ("case" + std::to_string(++n));
    for (const char* d : {"", "/dosemu2_sh", "/dosemu2_ex"}) {
      ASSERT_EQ(mkdir((r + d).c_str(), 0755), 0);
      mode(r + d, 0755);
    }
    c.make(r);
    const std::string root_before = TreeSnapshot(r);
    std::string message;
    EXPECT_EQ(CheckDosemu2Roots(Only(true, false, r), message), *c.said == '\0') << c.what;
    if (*c.said != '\0') {
      EXPECT_EQ(message.rfind("the dosemu2 lock root " + r + " " + c.said, 0), 0u)
          << c.what << ": " << message;
    }
    EXPECT_EQ(TreeSnapshot(r), root_before) << c.what;
    mode(r, 0755);
  }
  EXPECT_EQ(TreeSnapshot(elsewhere), before);
  std::string message;
  EXPECT_TRUE(CheckDosemu2Roots(Only(true, false, dir / "absent"), message)) << message;
}

// The same turns after the start, with what the first claim left in the root kept for the
// next (every claim compares the root with its path and checks its groups again): each is
// a refusal, 5, never a root taken for absent, and nothing is made or moved through a link.
TEST_F(EmulatorShareTest, RootOrGroupTurnedBadAfterTheStartRefusesEveryClaim) {
  dir.Write("elsewhere/dosemu2_sh/keep", "kept\n");
  const std::string elsewhere = dir / "elsewhere";
  const std::string before = TreeSnapshot(elsewhere);
  struct Case {
    const char* what;
    std::function<void(const std::string& r)> turn;
    bool only_as_root = false;
  };
  auto link = [&](const std::string& p) {
    fs::remove_all(p);
    ASSERT_EQ(symlink(elsewhere.c_str(), p.c_str()), 0);
  };
  const std::vector<Case> cases = {
      {"marker group a link", [&](const std::string& r) { link(r + "/dosemu2_sh"); }},
      {"mutex group a link", [&](const std::string& r) { link(r + "/dosemu2_ex"); }},
      {"mutex group a file",
       [&](const std::string& r) {
         fs::remove_all(r + "/dosemu2_ex");
         dir.Write(fs::relative(r, dir.path()) / "dosemu2_ex", "");
       }},
      {"root a link", [&](const std::string& r) { fs::rename(r, r + ".real"), link(r); }},
      {"root group-writable", [&](const std::string& r) { chmod(r.c_str(), 0775); }},
      {"marker group another user's",
       [&](const std::string& r) {
         mkdir((r + "/dosemu2_sh").c_str(), 0755);
         ASSERT_EQ(chown((r + "/dosemu2_sh").c_str(), kNobody, kNobody), 0);
       },
       true},
  };
  int n = 0;
  for (const Case& c : cases) {
    if (c.only_as_root && geteuid() != 0) continue;
    const std::string r = dir / ("case" + std::to_string(++n));
    ASSERT_EQ(mkdir(r.c_str(), 0755), 0);
    const EmulatorShare share(Only(true, false, r));
    EXPECT_EQ(Claim(share, 0x40).code, 0) << c.what;  // fine at the start
    c.turn(r);
    const std::string root_before = TreeSnapshot(r);
    for (std::uint8_t mode : {0x00, 0x02, 0x12, 0x40}) {
      Open o = Claim(share, mode);
      EXPECT_EQ(o.code, 5) << c.what << std::hex << " mode 0x" << int{mode};
    }
    EmulatorChange change;
    EXPECT_EQ(share.ClaimChange({ChangeTarget{path, -1}}, change), 5) << c.what;
    EXPECT_EQ(TreeSnapshot(r), root_before) << c.what << ": nothing of ours left";
    EXPECT_EQ(TreeSnapshot(elsewhere), before) << c.what;
  }
}

// A lock the file system will not let us make (EACCES here: a root this user may not write
// in), and a mutex that is never granted: both refuse the open with 5.
TEST_F(EmulatorShareTest, LockThatCannotBeTakenRefuses) {
  ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);  // the way to the root, for nobody too
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  const pid_t child = fork();
  if (child == 0) {
    // Root may write anywhere: the child is nobody then; another user gets a root it may
    // not write in.
    if (geteuid() == 0 ? setgid(kNobody) != 0 || setuid(kNobody) != 0
                       : chmod(Locks().c_str(), 0555) != 0) {
      _exit(99);
    }
    const EmulatorShare share(Only(true, false, Locks()));
    EmulatorClaim claim;
    EmulatorChange change;
    const int open_code = share.Claim(fd, path, 0x40, claim);
    const int change_code = share.ClaimChange({ChangeTarget{path, fd}}, change);
    _exit(open_code * 10 + change_code);
  }
  int status = 0;
  waitpid(child, &status, 0);
  close(fd);
  chmod(Locks().c_str(), 0755);
  EXPECT_EQ(WEXITSTATUS(status), 55);
  EXPECT_TRUE(Tree(Locks()).empty());

  // Another of our claims holds the file's mutex for as long as it acts: an open waits for
  // it a while, then refuses.
  const EmulatorShare share(Only(true, false, Locks()));
  EmulatorChange change;
  ASSERT_EQ(share.ClaimChange({ChangeTarget{path, -1}}, change), 0);
  EXPECT_EQ(Claim(share, 0x40).code, 5);
  change.Release();
  EXPECT_EQ(Claim(share, 0x40).code, 0);
}

// A maker killed before it put its private directory in place left it in the root, with
// its owner file, which nobody holds locked any more: the first claim of the next run
// clears it. What may still have a living maker, or is not such a directory, stays.
TEST_F(EmulatorShareTest, DeadMakersPrivateDirectoriesAreCollected) {
  const pid_t gone = fork();
  if (gone == 0) _exit(0);
  waitpid(gone, nullptr, 0);
  const std::string dead_owner = "LCK.." + std::to_string(gone) + "_aB3dE9";
  const std::string live_owner = "LCK.." + std::to_string(getpid()) + "_aB3dE9";
  const std::string k = "\\x\\IGM1.DAT";
  struct Left {
    std::string name;
    std::vector<std::string> files;
    mode_t mode = 0770;
    bool old = true;
    bool collected;
  };
  const std::vector<Left> left = {
      {k + ".Ab12Cd", {dead_owner}, 0770, true, true},
      {k + ".noncompat.Zz99yy", {}, 0770, true, true},      // killed before its owner file
      {k + ".R.Ef34Gh", {dead_owner}, 0770, false, false},  // just made: its maker may be
                                                            // about to lock it
      {k + ".W.Ij56Kl", {live_owner}, 0770, true, false},
      {k + ".denyW.Mn78Op", {dead_owner, "notes.txt"}, 0770, true, false},
      {k + ".denyR.Qr90St", {dead_owner}, 0700, true, false},  // not as dosemu2 makes them
      {"notes", {dead_owner}, 0770, true, false},
  };
  for (const Left& l : left) {
    const std::string d = Locks() + "/" + l.name;
    ASSERT_EQ(mkdir(d.c_str(), 0700), 0);
    for (const std::string& f : l.files) dir.Write("locks/" + l.name + "/" + f, "");
    chmod(d.c_str(), l.mode);
    const timespec old[2] = {{time(nullptr) - 600, 0}, {time(nullptr) - 600, 0}};
    if (l.old) utimensat(AT_FDCWD, d.c_str(), old, 0);
  }
  // A living owner holds its file locked.
  const int held = open((Locks() + "/" + left[3].name + "/" + live_owner).c_str(), O_RDONLY);
  ASSERT_EQ(flock(held, LOCK_EX), 0);
  // A link that looks like one, to a directory elsewhere that does too.
  dir.Write("elsewhere/" + dead_owner, "");
  ASSERT_EQ(chmod((dir / "elsewhere").c_str(), 0770), 0);
  ASSERT_EQ(symlink((dir / "elsewhere").c_str(), (Locks() + "/" + k + ".Uv12Wx").c_str()), 0);
  const std::string elsewhere = TreeSnapshot(dir / "elsewhere");

  const EmulatorShare share(Only(true, false, Locks()));
  EXPECT_EQ(Claim(share, 0x40).code, 0);
  for (const Left& l : left) {
    EXPECT_EQ(fs::exists(Locks() + "/" + l.name), !l.collected) << l.name;
  }
  EXPECT_EQ(TreeSnapshot(dir / "elsewhere"), elsewhere);
  close(held);
}

// Two opens of our own meet through our own locks, as DOS rules them: the four read-only
// cells that dosemu2 grants between its programs stay refused between ours.
TEST_F(EmulatorShareTest, OurOwnOpensStillAnswerEachOtherAsDos) {
  const EmulatorSettings settings = Only(true, false, Locks());
  platform::IoStatus io_a, io_b;
  platform::Dos a(io_a, platform::dos::MakeEmulatorHook({})), b(io_b);
  ASSERT_TRUE(a.SetClaimHook(platform::dos::MakeEmulatorHook(settings)));
  ASSERT_TRUE(b.SetClaimHook(platform::dos::MakeEmulatorHook(settings)));
  for (std::uint8_t existing : AllModes()) {
    for (std::uint8_t next : AllModes()) {
      if (!Dos7ReadOnlyCell(existing, next)) continue;
      const platform::DosReply held = a.OpenHandle(path, existing);
      ASSERT_EQ(held.error, 0);
      const platform::DosReply second = b.OpenHandle(path, next);
      EXPECT_EQ(second.error, 5) << std::hex << "existing 0x" << int{existing} << " new 0x"
                                 << int{next};
      if (second.error == 0) b.CloseHandle(static_cast<std::uint16_t>(second.value));
      a.CloseHandle(static_cast<std::uint16_t>(held.value));
    }
  }
}

// The default roots: besides our own, the root of the owner of the file claimed, trusted as
// that user's files are. A node's hold there is seen for that user's files, and only for
// them; a root there that is not that user's, is open to its group, or is a link refuses
// the claim and is left as it was.
TEST_F(EmulatorShareTest, FileOwnersRootIsTrustedAsTheirFilesAre) {
  if (geteuid() != 0) GTEST_SKIP() << "only root claims files of another user";
  testing_support::UnusedUser user;
  ASSERT_EQ(chown(path.c_str(), user.uid(), user.uid()), 0);
  dir.Write("GAME/MAIL/IGM2.DAT", "");
  const std::string roots = dir / "GAME/MAIL/IGM2.DAT";  // root's own
  EmulatorSettings defaults = Only(true, false, Locks());
  defaults.dosemu2_owner_roots = true;
  {
    // A node of the user's denies reading both files, as dosemu2 marks it there.
    std::vector<int> held;
    for (const std::string& file : {path, roots}) {
      const std::string marker = user.root() + "/dosemu2_sh/" + Dosemu2Key(file) + ".denyR";
      fs::create_directories(marker);
      held.push_back(open(marker.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
      ASSERT_EQ(flock(held.back(), LOCK_SH), 0);
    }
    user.Give(user.root());
    const EmulatorShare share(defaults);
    EXPECT_EQ(Claim(share, 0x40).code, 5);
    EXPECT_EQ(Claim(share, 0x40, roots).code, 0);
    EXPECT_EQ(Claim(EmulatorShare(Only(true, false, Locks())), 0x40).code, 0)
        << "a root named alone is the only one";
    for (int fd : held) close(fd);
  }
  fs::remove_all(user.root());
  ASSERT_EQ(mkdir((dir / "users").c_str(), 0755), 0);
  ASSERT_EQ(chown((dir / "users").c_str(), user.uid(), user.uid()), 0);
  struct Case {
    const char* what;
    uid_t owner;
    mode_t mode;
    bool link;
  };
  const Case cases[] = {
      {"another user's", kNobody, 0755, false},
      {"open to the user's group", user.uid(), 0775, false},
      {"a link to the user's directory", user.uid(), 0755, true},
  };
  for (const Case& c : cases) {
    if (c.link) {
      ASSERT_EQ(symlink((dir / "users").c_str(), user.root().c_str()), 0);
    } else {
      ASSERT_EQ(mkdir(user.root().c_str(), 0700), 0);
      ASSERT_EQ(chmod(user.root().c_str(), c.mode), 0);
      ASSERT_EQ(chown(user.root().c_str(), c.owner, c.owner), 0);
    }
    const std::string before = TreeSnapshot(dir / "users") + TreeSnapshot(user.root());
    const EmulatorShare share(defaults);
    EXPECT_EQ(Claim(share, 0x40).code, 5) << c.what;
    EXPECT_EQ(Claim(share, 0x40, roots).code, 0) << c.what;
    EXPECT_EQ(TreeSnapshot(dir / "users") + TreeSnapshot(user.root()), before) << c.what;
    fs::remove(user.root());
  }
}

}  // namespace
