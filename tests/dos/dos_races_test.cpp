// The DOS file layer against other programs acting at the same moment: real processes (or
// threads with their own Dos, which meet through the same locks) in loops bounded in time.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <barrier>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "base/io_status.h"
#include "dos/dos.h"
#include "emulators/emulator_hook.h"
#include "harness/scratch_dir.h"

namespace {

using testing_support::ScratchDir;
using Clock = std::chrono::steady_clock;

constexpr auto kRunFor = std::chrono::milliseconds(800);

// A loop body run in a child process until kRunFor has passed; the child reports two
// counters through a pipe.
class Child {
 public:
  explicit Child(const std::function<void(long& good, long& bad)>& body) {
    int p[2];
    if (pipe(p) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(p[0]);
      alarm(20);  // never outlive a parent that failed
      std::array<long, 2> counts{};
      body(counts[0], counts[1]);
      _exit(write(p[1], counts.data(), sizeof counts) == sizeof counts ? 0 : 1);
    }
    close(p[1]);
    out_ = p[0];
  }
  // {good, bad}, or {-1, -1} when the child failed.
  std::array<long, 2> Wait() {
    std::array<long, 2> counts{-1, -1};
    if (read(out_, counts.data(), sizeof counts) != sizeof counts) counts = {-1, -1};
    close(out_);
    int status = 0;
    waitpid(pid_, &status, 0);
    return counts;
  }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
};

std::string ReadByName(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return "<gone>";
  char buf[64];
  ssize_t n = read(fd, buf, sizeof buf);
  close(fd);
  return n < 0 ? "<unreadable>" : std::string(buf, static_cast<std::size_t>(n));
}

void WriteByName(const std::string& path, const std::string& bytes) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return;
  if (write(fd, bytes.data(), bytes.size()) < 0) {
  }
  close(fd);
}

class DosRaces : public testing::Test {
 protected:
  std::string path(const char* name) const { return dir / name; }
  ScratchDir dir;
};

// A holder opens the list, writes its own bytes and reads them back by name, while another
// process erases, renames, replaces and creates over it: what is held is never taken away.
TEST_F(DosRaces, AHeldFileIsNeverErasedRenamedReplacedOrEmptied) {
  const std::string list = path("IGM1.DAT");
  WriteByName(list, "start");
  Child holder([&](long& held, long& lost) {
    platform::IoStatus io;
    platform::Dos dos(io, platform::dos::MakeEmulatorHook({}));
    const auto end = Clock::now() + kRunFor;
    for (long round = 0; Clock::now() < end; ++round) {
      platform::DosReply r = dos.OpenHandle(list, 0x42);  // read/write, deny none
      if (r.error == 2) WriteByName(list, "again");
      if (r.error != 0) continue;
      const auto h = static_cast<std::uint16_t>(r.value);
      const std::string mine = "round " + std::to_string(round);
      dos.WriteHandle(h, mine.data(), static_cast<std::uint16_t>(mine.size()));
      dos.WriteHandle(h, nullptr, 0);
      std::this_thread::yield();
      if (ReadByName(list) != mine) ++lost;
      ++held;
      dos.CloseHandle(h);
    }
  });

  platform::IoStatus io;
  platform::Dos dos(io, platform::dos::MakeEmulatorHook({}));
  long done = 0;
  const auto end = Clock::now() + kRunFor;
  for (int round = 0; Clock::now() < end; ++round) {
    switch (round % 4) {
      case 0: dos.Names().Erase(list); break;
      case 1:
        WriteByName(path("NEW.DAT"), "replacement");
        dos.Names().Replace(path("NEW.DAT"), list);
        break;
      case 2:
        dos.Names().Rename(list, path("MOVED.DAT"));
        if (io.Pending() == 0) dos.Names().Erase(path("MOVED.DAT"));
        break;
      default: {
        platform::DosReply r = dos.CreateHandle(list, 0);
        if (r.error == 0) dos.CloseHandle(static_cast<std::uint16_t>(r.value));
        if (r.error != 0) io.Fail(r.error);
      }
    }
    if (io.Take() == 0) ++done;
  }
  const auto [held, lost] = holder.Wait();
  EXPECT_EQ(lost, 0) << "of " << held << " rounds held";
  EXPECT_GT(held, 0);
  EXPECT_GT(done, 0) << "the other side never got its turn";
}

// A reader that denies nothing is admitted beside a holder that denies nothing, whatever a
// third program tries and is refused meanwhile.
TEST_F(DosRaces, ARefusedOpenNeverMakesAnotherOpenFail) {
  const std::string list = path("IGM1.DAT");
  WriteByName(list, "list");
  platform::IoStatus io;
  platform::Dos dos(io, platform::dos::MakeEmulatorHook({}));
  platform::DosReply held = dos.OpenHandle(list, 0x42);
  ASSERT_EQ(held.error, 0);

  Child reader([&](long& admitted, long& refused) {
    platform::IoStatus child_io;
    platform::Dos child(child_io, platform::dos::MakeEmulatorHook({}));
    const auto end = Clock::now() + kRunFor;
    while (Clock::now() < end) {
      platform::DosReply r = child.OpenHandle(list, 0x40);
      if (r.error != 0) {
        ++refused;
        continue;
      }
      ++admitted;
      child.CloseHandle(static_cast<std::uint16_t>(r.value));
    }
  });
  Child intruder([&](long& granted, long& refused) {
    platform::IoStatus child_io;
    platform::Dos child(child_io, platform::dos::MakeEmulatorHook({}));
    const auto end = Clock::now() + kRunFor;
    for (int round = 0; Clock::now() < end; ++round) {
      std::uint16_t code = 0;
      if (round % 3 == 0) {
        child.Names().Erase(list);
        code = child_io.Take();
      } else {
        platform::DosReply r = child.OpenHandle(list, round % 3 == 1 ? 0x12 : 0x01);
        if (r.error == 0) child.CloseHandle(static_cast<std::uint16_t>(r.value));
        code = r.error;
      }
      ++(code == 0 ? granted : refused);
    }
  });
  const auto [admitted, reader_refused] = reader.Wait();
  const auto [granted, intruder_refused] = intruder.Wait();
  dos.CloseHandle(static_cast<std::uint16_t>(held.value));
  EXPECT_EQ(reader_refused, 0) << "of " << admitted + reader_refused;
  EXPECT_GT(admitted, 0);
  EXPECT_EQ(granted, 0);
  EXPECT_GT(intruder_refused, 0);
}

// Two opens that exclude each other, at the same moment: exactly one gets the file.
TEST_F(DosRaces, OfTwoConflictingOpensExactlyOneSucceeds) {
  const std::string list = path("IGM1.DAT");
  WriteByName(list, "list");
  const struct {
    std::uint8_t a, b;
  } pairs[] = {
      {0x12, 0x12},  // deny all, twice
      {0x11, 0x40},  // a write-only deny-all against a reader
      {0x01, 0x42},  // compatibility, write-only, against deny none
      {0x21, 0x31},  // write-only deny write against write-only deny read
  };
  for (const auto& pair : pairs) {
    SCOPED_TRACE(testing::Message() << std::hex << int{pair.a} << " against " << int{pair.b});
    constexpr int kRounds = 1500;
    std::barrier sync(2);
    std::array<std::uint16_t, 2> codes{};
    int not_one = 0;
    auto run = [&](int side) {
      platform::IoStatus io;
      platform::Dos dos(io, platform::dos::MakeEmulatorHook({}));
      for (int i = 0; i < kRounds; ++i) {
        sync.arrive_and_wait();
        platform::DosReply r = dos.OpenHandle(list, side == 0 ? pair.a : pair.b);
        codes[side] = r.error;
        sync.arrive_and_wait();  // both answered, the winner still holds
        if (side == 0 && (codes[0] == 0) == (codes[1] == 0)) ++not_one;
        if (r.error == 0) dos.CloseHandle(static_cast<std::uint16_t>(r.value));
        sync.arrive_and_wait();
      }
    };
    std::thread other(run, 1);
    run(0);
    other.join();
    EXPECT_EQ(not_one, 0) << "of " << kRounds << " rounds";
  }
}

}  // namespace
