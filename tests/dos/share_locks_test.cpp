#include "dos/share_locks.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <barrier>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using platform::dos::ClaimShare;
using platform::dos::ClaimToMove;
using platform::dos::kClaimOnTheMove;
using platform::dos::TestShare;

// Where the claims of every build of ours meet: the sharing bytes from the base on, and the
// guard that a claim under way holds.
constexpr off_t kReservedBase = off_t{1} << 40;
constexpr off_t kGuard = kReservedBase + 64;
constexpr off_t kCompatByte = kReservedBase;

int LockByte(int fd, short type, off_t at) {
  flock lock{};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = at;
  lock.l_len = 1;
  return fcntl(fd, F_OFD_SETLK, &lock);
}

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&&) = delete;
  ~Fd() { Close(); }
  int get() const { return fd_; }
  void Close() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

class ShareLocks : public testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (std::filesystem::temp_directory_path() / "share_locks.XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
    path_ = (dir_ / "IGM1.DAT").string();
    Fd create(open(path_.c_str(), O_CREAT | O_WRONLY, 0644));
    ASSERT_GE(create.get(), 0);
    ASSERT_EQ(write(create.get(), "x\r\n", 3), 3);
  }
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ignored);
    std::filesystem::remove_all(dir_, ignored);
  }

  // A new open file description each time, as a second DOS open would get.
  Fd Open(int flags = O_RDONLY) const {
    Fd fd(open(path_.c_str(), flags));
    EXPECT_GE(fd.get(), 0) << path_;
    return fd;
  }

  std::filesystem::path dir_;
  std::string path_;
};

constexpr std::uint8_t kCompatRead = 0x00;
constexpr std::uint8_t kCompatReadWrite = 0x02;
constexpr std::uint8_t kDenyAllWrite = 0x11;
constexpr std::uint8_t kDenyWriteRead = 0x20;
constexpr std::uint8_t kDenyNoneRead = 0x40;
constexpr std::uint8_t kDenyNoneReadWrite = 0x42;

// DOS 3+ SHARE behaviour for a second open against a first one, rows the first open and
// columns the second, each in the order compat, deny all, deny write, deny read, deny none,
// and within each R, W, RW. DOS refused compatibility opens against sharing-mode opens
// (bar a read-only file's readers, which we refuse as well) and the deny-all cases.
constexpr const char* kDosTable[15] = {
    // C   A   W   R   N
    "YYY NNN NNN NNN NNN",  // compat R
    "YYY NNN NNN NNN NNN",  // compat W
    "YYY NNN NNN NNN NNN",  // compat RW
    "NNN NNN NNN NNN NNN",  // deny all R
    "NNN NNN NNN NNN NNN",  // deny all W
    "NNN NNN NNN NNN NNN",  // deny all RW
    "NNN NNN YNN NNN YNN",  // deny write R
    "NNN NNN NNN YNN YNN",  // deny write W
    "NNN NNN NNN NNN YNN",  // deny write RW
    "NNN NNN NYN NNN NYN",  // deny read R
    "NNN NNN NNN NYN NYN",  // deny read W
    "NNN NNN NNN NNN NYN",  // deny read RW
    "NNN NNN YYY NNN YYY",  // deny none R
    "NNN NNN NNN YYY YYY",  // deny none W
    "NNN NNN NNN NNN YYY",  // deny none RW
};

// Skips the blanks between the groups of three.
bool Allowed(int first, int second) {
  return kDosTable[first][second / 3 * 4 + second % 3] == 'Y';
}

std::uint8_t ModeAt(int index) {
  return static_cast<std::uint8_t>((index / 3) << 4 | index % 3);
}

// The table's 15 opens, and the claim that erasing or renaming takes, which fits none.
constexpr int kMove = 15;
constexpr int kKinds = 16;

bool Fit(int a, int b) {
  return a != kMove && b != kMove && Allowed(a, b) && Allowed(b, a);
}

std::uint16_t ClaimKind(int fd, int kind) {
  return kind == kMove ? ClaimToMove(fd) : ClaimShare(fd, ModeAt(kind));
}

// What is wrong with the answers `codes` to claims of `kinds` that were all made before
// any was let go, or "" when some order of making them one at a time gives them: those
// granted fit one another, each refusal meets one granted that it does not fit, and each
// "on the move" meets a granted mover.
std::string AnswersInTurn(const std::vector<int>& kinds, const std::vector<std::uint16_t>& codes) {
  auto granted_such = [&](auto pred) {
    for (std::size_t i = 0; i < kinds.size(); ++i) {
      if (codes[i] == 0 && pred(kinds[i])) return true;
    }
    return false;
  };
  for (std::size_t i = 0; i < kinds.size(); ++i) {
    const int k = kinds[i];
    const std::string which = "kind " + std::to_string(k);
    switch (codes[i]) {
      case 0:
        for (std::size_t j = i + 1; j < kinds.size(); ++j) {
          if (codes[j] == 0 && !Fit(k, kinds[j])) {
            return which + " granted beside kind " + std::to_string(kinds[j]);
          }
        }
        break;
      case 5:
        if (!granted_such([&](int other) { return !Fit(k, other); })) {
          return which + " refused, though all granted fit it";
        }
        break;
      case kClaimOnTheMove:
        if (!granted_such([](int other) { return other == kMove; })) {
          return which + " on the move, with no mover granted";
        }
        break;
      default: return which + " answered " + std::to_string(codes[i]);
    }
  }
  return "";
}

TEST_F(ShareLocks, SecondOpenFollowsTheDosTable) {
  for (int first = 0; first < 15; ++first) {
    for (int second = 0; second < 15; ++second) {
      Fd a = Open();
      Fd b = Open();
      ASSERT_EQ(ClaimShare(a.get(), ModeAt(first)), 0);
      const std::uint16_t expected = Allowed(first, second) ? 0 : 5;
      EXPECT_EQ(ClaimShare(b.get(), ModeAt(second)), expected)
          << std::hex << "first 0x" << int{ModeAt(first)} << ", second 0x" << int{ModeAt(second)};
    }
  }
}

// A test answers as the claim would, and leaves nothing: a deny-all claim after it still
// stands. Beside a claim under way it waits for it, as a claim does.
TEST_F(ShareLocks, ATestAnswersAsTheClaimWouldAndKeepsNothing) {
  for (int first = 0; first < 15; ++first) {
    for (int second = 0; second < 15; ++second) {
      Fd a = Open();
      Fd b = Open();
      Fd after = Open();
      ASSERT_EQ(ClaimShare(a.get(), ModeAt(first)), 0);
      EXPECT_EQ(TestShare(b.get(), ModeAt(second)), Allowed(first, second) ? 0 : 5)
          << std::hex << "first 0x" << int{ModeAt(first)} << ", second 0x" << int{ModeAt(second)};
      a.Close();
      EXPECT_EQ(ClaimShare(after.get(), 0x12), 0) << "a test left a claim";
    }
  }
  Fd other = Open();
  Fd mine = Open();
  ASSERT_EQ(LockByte(other.get(), F_RDLCK, kGuard), 0);
  std::atomic<int> answer{-1};
  std::thread tester([&] { answer = TestShare(mine.get(), kDenyNoneRead); });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(LockByte(other.get(), F_RDLCK, kCompatByte), 0);
  EXPECT_EQ(LockByte(other.get(), F_UNLCK, kGuard), 0);
  tester.join();
  EXPECT_EQ(answer, 5);
}

// A claim or test tells its caller whether anyone held a lock at or past 4 GiB, where
// DOSBox-X keeps its byte: only then must the caller look at that byte itself.
TEST_F(ShareLocks, AClaimTellsWhetherTheHighBytesWereFree) {
  constexpr off_t kDosboxByte = off_t{1} << 32;
  Fd emulator = Open();
  Fd mine = Open();
  bool clear = false;
  EXPECT_EQ(ClaimShare(mine.get(), kDenyNoneRead, &clear), 0);
  EXPECT_TRUE(clear);
  Fd again = Open();
  EXPECT_EQ(TestShare(again.get(), kDenyNoneRead, &clear), 0);
  EXPECT_FALSE(clear) << "our own claim on another description is someone's";
  mine.Close();
  ASSERT_EQ(LockByte(emulator.get(), F_RDLCK, kDosboxByte), 0);
  for (const bool test : {false, true}) {
    Fd fd = Open();
    clear = true;
    const std::uint16_t code =
        test ? TestShare(fd.get(), kCompatRead, &clear) : ClaimShare(fd.get(), kCompatRead, &clear);
    EXPECT_EQ(code, 0) << "our own locks do not answer for that byte";
    EXPECT_FALSE(clear) << (test ? "test" : "claim");
  }
}

TEST_F(ShareLocks, EveryOpenOfSeveralMustAgree) {
  Fd a = Open();
  Fd b = Open();
  Fd c = Open();
  ASSERT_EQ(ClaimShare(a.get(), kDenyNoneRead), 0);
  ASSERT_EQ(ClaimShare(b.get(), kDenyWriteRead), 0);
  // Fine with the first, but the second denies its writing.
  EXPECT_EQ(ClaimShare(c.get(), kDenyNoneReadWrite), 5);
}

TEST_F(ShareLocks, ClosingTheFirstOpenReleasesItsClaim) {
  Fd a = Open();
  Fd b = Open();
  ASSERT_EQ(ClaimShare(a.get(), kDenyAllWrite), 0);
  EXPECT_EQ(ClaimShare(b.get(), kDenyNoneRead), 5);
  a.Close();
  EXPECT_EQ(ClaimShare(b.get(), kDenyNoneRead), 0);
}

TEST_F(ShareLocks, RefusedClaimLeavesNothingBehind) {
  // The third open would conflict with the refused second one only.
  const struct {
    std::uint8_t first, refused, third;
  } cases[] = {
      {kDenyWriteRead, kDenyNoneReadWrite, kDenyWriteRead},
      {kDenyNoneRead, kCompatRead, kDenyNoneReadWrite},
      {kCompatRead, kDenyNoneRead, kCompatReadWrite},
  };
  for (const auto& c : cases) {
    Fd a = Open();
    Fd b = Open();
    Fd third = Open();
    ASSERT_EQ(ClaimShare(a.get(), c.first), 0);
    ASSERT_EQ(ClaimShare(b.get(), c.refused), 5);
    EXPECT_EQ(ClaimShare(third.get(), c.third), 0)
        << std::hex << "refused 0x" << int{c.refused} << " left a lock";
  }
}

TEST_F(ShareLocks, InvalidModesAndHandles) {
  Fd a = Open();
  for (std::uint8_t mode : {0x03, 0x07, 0x13, 0x50, 0x60, 0x70, 0x72}) {
    EXPECT_EQ(ClaimShare(a.get(), mode), 12) << std::hex << int{mode};
  }
  Fd other = Open();
  EXPECT_EQ(ClaimShare(other.get(), kDenyAllWrite), 0) << "an invalid mode took a lock";

  Fd write_only = Open(O_WRONLY);
  EXPECT_EQ(ClaimShare(write_only.get(), kDenyNoneRead), 6);
  EXPECT_EQ(ClaimShare(-1, kDenyNoneRead), 6);
}

TEST_F(ShareLocks, ReadOnlyFileNeedsOnlyReadDescriptors) {
  ASSERT_EQ(chmod(path_.c_str(), 0444), 0);
  Fd a = Open();
  Fd b = Open();
  Fd c = Open();
  EXPECT_EQ(ClaimShare(a.get(), kDenyWriteRead), 0);
  EXPECT_EQ(ClaimShare(b.get(), kDenyNoneRead), 0);
  EXPECT_EQ(ClaimShare(c.get(), kDenyAllWrite), 5);
}

TEST_F(ShareLocks, RacingClaimsNeverBothSucceed) {
  constexpr int kRounds = 2000;
  std::barrier sync(2);
  std::atomic<int> granted{0};
  int both = 0;
  auto run = [&](bool judge) {
    for (int i = 0; i < kRounds; ++i) {
      Fd fd(open(path_.c_str(), O_RDONLY));
      sync.arrive_and_wait();  // claim at the same moment
      if (ClaimShare(fd.get(), kDenyAllWrite) == 0) ++granted;
      sync.arrive_and_wait();  // both claims done, both still open
      if (judge) {
        if (granted == 2) ++both;
        granted = 0;
      }
      sync.arrive_and_wait();
    }
  };
  std::thread other(run, false);
  run(true);
  other.join();
  EXPECT_EQ(both, 0) << "of " << kRounds << " rounds";
}

// A claim of another description under way (as any build of ours makes it) holds the guard
// while it tests and takes its bytes: ours waits for it and then answers by what it took.
TEST_F(ShareLocks, ClaimWaitsForOneUnderWayAndSeesWhatItTook) {
  for (const bool took : {true, false}) {
    Fd other = Open();
    Fd mine = Open();
    ASSERT_EQ(LockByte(other.get(), F_RDLCK, kGuard), 0);
    std::atomic<int> answer{-1};
    std::thread claimer([&] { answer = ClaimShare(mine.get(), kDenyNoneRead); });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // Its compatibility open, which our reader may not meet.
    if (took) {
      EXPECT_EQ(LockByte(other.get(), F_RDLCK, kCompatByte), 0);
    }
    EXPECT_EQ(LockByte(other.get(), F_UNLCK, kGuard), 0);
    claimer.join();
    EXPECT_EQ(answer, took ? 5 : 0) << (took ? "met a compatibility open" : "met nothing");
  }
}

// Many processes claim one file at the same moment, round after round, in a mix of every
// mode and the claim to move, some rounds beside a claim that stands already. The answers
// are those of the claims made one after another: what stands fits, every refusal is for
// a claim that stands (never for a try that gave way), and "on the move" for a mover that
// stands.
TEST_F(ShareLocks, ClaimsMadeAtOnceAnswerAsIfMadeInTurn) {
  constexpr int kProcs = 6;
  constexpr int kRounds = 400;
  struct Shared {
    pthread_barrier_t barrier;
    std::uint16_t code[kRounds][kProcs];
  };
  void* mem =
      mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(mem, MAP_FAILED);
  Shared& shared = *static_cast<Shared*>(mem);
  pthread_barrierattr_t attr;
  pthread_barrierattr_init(&attr);
  pthread_barrierattr_setpshared(&attr, PTHREAD_PROCESS_SHARED);
  ASSERT_EQ(pthread_barrier_init(&shared.barrier, &attr, kProcs + 1), 0);
  pthread_barrierattr_destroy(&attr);

  // The same mix every run; about one round in three has a reader that denies nothing
  // (or one that denies writing) standing before it starts.
  auto kind = [](int round, int proc) {
    return static_cast<int>((static_cast<unsigned>(round * kProcs + proc) * 2654435761u) >> 16) %
           kKinds;
  };
  auto standing = [](int round) { return round % 3 == 0 ? -1 : round % 3 == 1 ? 12 : 6; };

  std::vector<pid_t> children;
  for (int proc = 0; proc < kProcs; ++proc) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      alarm(60);  // never outlive a parent that failed
      for (int round = 0; round < kRounds; ++round) {
        const int fd = open(path_.c_str(), O_RDONLY);
        pthread_barrier_wait(&shared.barrier);  // all at once
        shared.code[round][proc] = fd < 0 ? 0xFFFF : ClaimKind(fd, kind(round, proc));
        pthread_barrier_wait(&shared.barrier);  // all answered, all still open
        if (fd >= 0) close(fd);
        pthread_barrier_wait(&shared.barrier);  // all closed
      }
      _exit(0);
    }
    children.push_back(pid);
  }
  int held_refused = 0;
  for (int round = 0; round < kRounds; ++round) {
    Fd held(standing(round) >= 0 ? open(path_.c_str(), O_RDONLY) : -1);
    if (standing(round) >= 0 && ClaimKind(held.get(), standing(round)) != 0) ++held_refused;
    pthread_barrier_wait(&shared.barrier);
    pthread_barrier_wait(&shared.barrier);
    held.Close();
    pthread_barrier_wait(&shared.barrier);
  }
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  EXPECT_EQ(held_refused, 0) << "a claim on a file no one held";

  int faults = 0;
  std::string first;
  for (int round = 0; round < kRounds; ++round) {
    std::vector<int> kinds;
    std::vector<std::uint16_t> codes;
    if (standing(round) >= 0) {
      kinds.push_back(standing(round));
      codes.push_back(0);  // granted before the round began
    }
    for (int proc = 0; proc < kProcs; ++proc) {
      kinds.push_back(kind(round, proc));
      codes.push_back(shared.code[round][proc]);
    }
    if (std::string fault = AnswersInTurn(kinds, codes); !fault.empty()) {
      if (first.empty()) first = "round " + std::to_string(round) + ": " + fault;
      ++faults;
    }
  }
  EXPECT_EQ(faults, 0) << "of " << kRounds << " rounds; the first, " << first;
  pthread_barrier_destroy(&shared.barrier);
  munmap(mem, sizeof(Shared));
}

TEST_F(ShareLocks, ClaimOfAnotherProcessHoldsUntilItDies) {
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    alarm(30);  // never outlive a parent that failed before killing us
    const int fd = open(path_.c_str(), O_RDONLY);
    const unsigned char result = static_cast<unsigned char>(ClaimShare(fd, kDenyAllWrite));
    if (write(ready[1], &result, 1) != 1) _exit(1);
    for (;;) pause();
  }
  close(ready[1]);
  unsigned char child_result = 0xFF;
  ASSERT_EQ(read(ready[0], &child_result, 1), 1);
  close(ready[0]);
  EXPECT_EQ(child_result, 0);

  Fd fd = Open();
  EXPECT_EQ(ClaimShare(fd.get(), kDenyNoneRead), 5);
  ASSERT_EQ(kill(child, SIGKILL), 0);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(ClaimShare(fd.get(), kDenyNoneRead), 0);
}

}  // namespace
