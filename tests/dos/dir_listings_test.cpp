// Directory listings kept between lookups: served while a directory is unchanged, and never
// once another program has changed it.

#include "dos/dir_listings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "dos/dos_names.h"
#include "dos/host_files.h"
#include "harness/scratch_dir.h"

namespace {

namespace fs = std::filesystem;
using platform::dos::HostName;

std::int64_t Ns(const timespec& t) {
  return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

// Until the file system's clock has passed every time `path` carries, so whatever changes
// it next gets new times. A tick at most (a few ms), bounded all the same.
void WaitPastTimesOf(const std::string& path) {
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  const std::int64_t latest = std::max(Ns(st.st_mtim), Ns(st.st_ctim));
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  for (;;) {
    timespec now{};
    clock_gettime(CLOCK_REALTIME_COARSE, &now);
    if (Ns(now) > latest) return;
    ASSERT_LT(std::chrono::steady_clock::now(), give_up);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// Another program's change: done in a child process.
void InAnotherProcess(const std::function<void()>& change) {
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    change();
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

class DirListings : public testing::Test {
 protected:
  void SetUp() override {
    dir.Write("single.dat", "c");
    dir.Write("Games/Mail/IGM1.DAT", "f");
    drives.SetCwd('C', dir.path());
    // Listings of directories just made are kept: each test waits for the next tick itself.
    listings.SetSettleTime(0, 0);
  }
  HostName Resolve(const std::string& name) {
    return platform::dos::Resolve(name, drives, listings);
  }
  // Every directory of the scratch tree is past its times.
  void WaitPastEveryTime() {
    WaitPastTimesOf(dir.path());
    WaitPastTimesOf(dir / "Games");
    WaitPastTimesOf(dir / "Games/Mail");
  }

  testing_support::ScratchDir dir;
  platform::dos::DriveState drives;
  platform::dos::DirListings listings;
};

TEST_F(DirListings, AnUnchangedDirectoryIsReadOnce) {
  ASSERT_EQ(Resolve("GAMES\\MAIL\\igm1.dat").path, dir / "Games/Mail/IGM1.DAT");
  const unsigned reads = listings.Reads();
  EXPECT_EQ(reads, 3u);  // the scratch directory, Games and Mail: none is spelt exactly
  for (int i = 0; i < 3; ++i) {
    HostName h = Resolve("games\\mail\\IGM1.DAT");
    EXPECT_EQ(h.path, dir / "Games/Mail/IGM1.DAT");
    EXPECT_TRUE(h.exists);
  }
  EXPECT_EQ(listings.Reads(), reads);
}

// Each change is another program's, between two lookups of the same name, after the first
// lookup's listings were kept.
TEST_F(DirListings, AChangedDirectoryIsReadAfresh) {
  const struct {
    const char* what;
    std::string name;
    std::function<void()> change;
    std::uint16_t error;
    std::string path;  // relative to the scratch directory, when the lookup succeeds
    bool exists;
  } cases[] = {
      {"a file made by another program is found", "NEW.DAT", [&] { dir.Write("new.dat", "n"); }, 0,
       "new.dat", true},
      {"a second spelling makes the name ambiguous", "SINGLE.DAT",
       [&] { dir.Write("Single.dat", "s"); }, 5, "", false},
      {"a file removed is gone", "SINGLE.DAT", [&] { fs::remove(dir / "single.dat"); }, 0,
       "SINGLE.DAT", false},
      {"a file renamed is found by its new name", "GAMES\\MAIL\\igm2.dat",
       [&] { fs::rename(dir / "Games/Mail/IGM1.DAT", dir / "Games/Mail/IGM2.DAT"); }, 0,
       "Games/Mail/IGM2.DAT", true},
      {"a directory moved aside and made anew", "GAMES\\MAIL\\OTHER.DAT",
       [&] {
         fs::rename(dir / "Games", dir / "Old");
         dir.Write("Games/mail/other.dat", "o");
       },
       0, "Games/mail/other.dat", true},
      // Removed first, so the new directory may be given the old one's inode.
      {"a directory removed and made anew", "GAMES\\MAIL\\OTHER.DAT",
       [&] {
         fs::remove_all(dir / "Games");
         dir.Write("Games/mail/other.dat", "o");
       },
       0, "Games/mail/other.dat", true},
      {"the old directory's file is not found in the new one", "GAMES\\MAIL\\igm1.dat",
       [&] {
         fs::remove_all(dir / "Games");
         dir.Write("Games/mail/x", "x");
       },
       0, "Games/mail/igm1.dat", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(dir / "Games");
    fs::remove_all(dir / "Old");
    fs::remove(dir / "new.dat");
    fs::remove(dir / "Single.dat");
    dir.Write("single.dat", "c");
    dir.Write("Games/Mail/IGM1.DAT", "f");
    WaitPastEveryTime();
    // The first lookup reads every directory on the way and keeps the listings.
    Resolve(c.name);
    Resolve(c.name);
    const unsigned kept = listings.Reads();
    Resolve(c.name);
    ASSERT_EQ(listings.Reads(), kept) << "the listings were not kept";

    InAnotherProcess(c.change);
    HostName h = Resolve(c.name);
    EXPECT_EQ(h.error, c.error);
    if (c.error != 0) continue;
    EXPECT_EQ(h.path, dir / c.path);
    EXPECT_EQ(h.exists, c.exists);
  }
}

// A way found without regard to case, to a directory an update lock holds: the operation
// stays in that directory, whatever the way leads to meanwhile, and the way is not looked up
// again. Once the lock is let go, it is looked up afresh.
TEST_F(DirListings, AWayToAHeldDirectoryIsKeptForItsOperation) {
  WaitPastEveryTime();
  ASSERT_EQ(Resolve("GAMES\\MAIL\\IGM1.DAT").path, dir / "Games/Mail/IGM1.DAT");
  {
    platform::dos::UpdateLock update;
    ASSERT_EQ(update.Take(dir / "Games/Mail", 0), 0);
    InAnotherProcess([&] {
      fs::rename(dir / "Games", dir / "Old");
      dir.Write("Games/mail/igm1.dat", "n");
    });
    const unsigned reads = listings.Reads();
    HostName h = Resolve("GAMES\\MAIL\\IGM1.DAT");
    EXPECT_EQ(h.path, dir / "Games/Mail/IGM1.DAT");
    EXPECT_TRUE(h.exists) << "found through the held directory, now Old/Mail";
    EXPECT_EQ(listings.Reads(), reads) << "no directory on the way read again";
  }
  HostName h = Resolve("GAMES\\MAIL\\IGM1.DAT");
  EXPECT_EQ(h.path, dir / "Games/mail/igm1.dat");
}

// With the settle time as it is by default, a directory changed a moment ago is read at each
// lookup: two changes within one tick of the file system's clock can leave the same times.
TEST(DirListingsSettle, ARecentlyChangedDirectoryIsNotKept) {
  testing_support::ScratchDir dir;
  dir.Write("single.dat", "c");
  platform::dos::DriveState drives;
  drives.SetCwd('C', dir.path());
  platform::dos::DirListings listings;
  EXPECT_EQ(platform::dos::Resolve("SINGLE.DAT", drives, listings).path, dir / "single.dat");
  EXPECT_EQ(platform::dos::Resolve("SINGLE.DAT", drives, listings).path, dir / "single.dat");
  // Made within the same tick as the file: only a fresh read can see it.
  dir.Write("Single.dat", "s");
  EXPECT_EQ(platform::dos::Resolve("SINGLE.DAT", drives, listings).error, 5);
}

}  // namespace
