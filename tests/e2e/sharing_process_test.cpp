// DOS sharing between two real processes: orbits-sim holds a file open in one mode while
// this process opens it in another.

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "platform/dos/dos.h"
#include "platform/io_status.h"
#include "support/run_process.h"
#include "support/scratch_dir.h"

namespace {

using testing_support::BuiltProgram;
using testing_support::ScratchDir;

// A library preloaded into a program (the sanitizers' runtime lets it come first).
void SetPreload(const std::string& library) {
  setenv("LD_PRELOAD", library.c_str(), 1);
  const char* asan = getenv("ASAN_OPTIONS");
  const std::string options = std::string(asan ? asan : "") + ":verify_asan_link_order=0";
  setenv("ASAN_OPTIONS", options.c_str(), 1);
}

// orbits-sim hold, started in the background; ready once it has said "holding".
class Holder {
 public:
  Holder(const std::string& path, const std::string& mode, const std::string& seconds = "30",
         const std::string& preload = "") {
    int out[2];
    if (pipe(out) != 0) return;
    const std::string sim = BuiltProgram("orbits-sim");
    pid_ = fork();
    if (pid_ == 0) {
      dup2(out[1], STDOUT_FILENO);
      close(out[0]);
      close(out[1]);
      if (!preload.empty()) SetPreload(preload);
      execl(sim.c_str(), sim.c_str(), "hold", path.c_str(), mode.c_str(), seconds.c_str(),
            static_cast<char*>(nullptr));
      _exit(127);
    }
    close(out[1]);
    out_ = out[0];
  }
  ~Holder() {
    Kill();
    if (out_ >= 0) close(out_);
  }

  // Everything the holder printed until it said "holding", ended or 10 s passed.
  std::string WaitUntilHolding() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (said_.find("holding\n") == std::string::npos &&
           std::chrono::steady_clock::now() < deadline) {
      pollfd p{out_, POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      char buf[64];
      ssize_t n = read(out_, buf, sizeof buf);
      if (n <= 0) break;
      said_.append(buf, static_cast<std::size_t>(n));
    }
    return said_;
  }
  bool Holding() { return WaitUntilHolding().find("holding\n") != std::string::npos; }

  void Kill() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
  // The exit code once it ends on its own.
  int Wait() {
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  std::string said_;
};

class SharingProcess : public testing::Test {
 protected:
  void SetUp() override { dir.Write("IGM1.DAT", "Dusk|DUSK.EXE\r\n"); }

  std::uint16_t OpenCode(std::uint8_t mode) {
    platform::DosReply r = dos.OpenHandle(path(), mode);
    if (r.error == 0) dos.CloseHandle(static_cast<std::uint16_t>(r.value));
    return r.error;
  }
  std::string path() const { return dir / "IGM1.DAT"; }
  // orbits-sim make DIR 2, with `library` preloaded.
  testing_support::ProcessResult MakeUnder(const std::string& library) const {
    return testing_support::RunProcess(
        {"/bin/sh", "-c",
         std::string("LD_PRELOAD=\"$0\" ASAN_OPTIONS=\"$ASAN_OPTIONS:verify_asan_link_order=0\" "
                     "exec \"$1\" make \"$2\" 2"),
         library, BuiltProgram("orbits-sim"), dir.path()},
        "");
  }

  ScratchDir dir;
  platform::IoStatus io;
  platform::Dos dos{io};
};

TEST_F(SharingProcess, OpensAgainstAHolderInAnotherProcess) {
  const struct {
    const char* held;
    std::uint8_t mode;
    std::uint16_t code;
    const char* why;
  } cases[] = {
      {"0x20", 0x02, 5, "deny write against a writer"},
      {"0x20", 0x41, 5, "deny write against a writer that denies nothing"},
      {"0x20", 0x40, 0, "deny write lets a reader in"},
      {"0x41", 0x20, 5, "deny write against a writer that denies nothing, the other way"},
      {"0x42", 0x20, 5, "deny write against a reader and writer that denies nothing"},
      {"0x40", 0x20, 0, "deny write beside a reader that denies nothing"},
      {"0x12", 0x40, 5, "deny none against deny all"},
      {"0x40", 0x12, 5, "deny all against an existing reader"},
      {"0x42", 0x42, 0, "deny none beside deny none"},
      {"0x02", 0x20, 5, "a deny mode against compatibility"},
      {"0x02", 0x40, 5, "deny none against compatibility"},
      {"0x20", 0x00, 5, "compatibility against a deny mode"},
      {"0x42", 0x02, 5, "compatibility against deny none"},
      {"0x02", 0x02, 0, "compatibility beside compatibility"},
      {"0x00", 0x02, 0, "compatibility reader and writer"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    Holder holder(path(), c.held);
    ASSERT_TRUE(holder.Holding());
    EXPECT_EQ(OpenCode(c.mode), c.code);
  }
}

TEST_F(SharingProcess, ARefusedCreateLeavesTheHoldersFileWhole) {
  Holder holder(path(), "0x20");
  ASSERT_TRUE(holder.Holding());
  platform::TextFileRecord f;
  dos.Assign(f, path());
  dos.Rewrite(f);
  EXPECT_EQ(io.Take(), 5);
  EXPECT_EQ(dir.Read("IGM1.DAT"), "Dusk|DUSK.EXE\r\n");
}

// Renaming over a file someone holds open would send their writes into an unlinked file.
TEST_F(SharingProcess, AReplaceSparesATargetHeldOpen) {
  dir.Write("IGM1.NEW", "new");
  Holder holder(path(), "0x02");
  ASSERT_TRUE(holder.Holding());
  dos.Replace(dir / "IGM1.NEW", path());
  EXPECT_EQ(io.Take(), 5);
  EXPECT_EQ(dir.Read("IGM1.DAT"), "Dusk|DUSK.EXE\r\n");
  EXPECT_EQ(dir.Read("IGM1.NEW"), "new");
  holder.Kill();
  dos.Replace(dir / "IGM1.NEW", path());
  EXPECT_EQ(io.Take(), 0);
  EXPECT_EQ(dir.Read("IGM1.DAT"), "new");
}

TEST_F(SharingProcess, AKilledHolderReleasesTheFile) {
  Holder holder(path(), "0x12");
  ASSERT_TRUE(holder.Holding());
  EXPECT_EQ(OpenCode(0x40), 5);
  holder.Kill();
  EXPECT_EQ(OpenCode(0x40), 0);
}

TEST_F(SharingProcess, AHolderEndsOnItsOwnAndReleases) {
  Holder holder(path(), "0x12", "0.2");
  ASSERT_TRUE(holder.Holding());
  EXPECT_EQ(holder.Wait(), 0);
  EXPECT_EQ(OpenCode(0x12), 0);
}

TEST_F(SharingProcess, AHolderRefusedPrintsTheCode) {
  platform::DosReply mine = dos.OpenHandle(path(), 0x12);
  ASSERT_EQ(mine.error, 0);
  Holder holder(path(), "0x40");
  EXPECT_EQ(holder.WaitUntilHolding(), "5\n");
  EXPECT_EQ(holder.Wait(), 1);
  dos.CloseHandle(static_cast<std::uint16_t>(mine.value));

  Holder missing(dir / "NONE.DAT", "0x40");
  EXPECT_EQ(missing.WaitUntilHolding(), "2\n");
  EXPECT_EQ(missing.Wait(), 1);
}

// Where the file system has no locks, files open as under DOS without SHARE: unchecked,
// rather than not at all.
TEST_F(SharingProcess, WithoutLocksFilesOpenUnchecked) {
  const std::string no_locks = BuiltProgram("libno_locks.so");
  Holder first(path(), "0x12", "30", no_locks);
  ASSERT_TRUE(first.Holding());
  Holder second(path(), "0x12", "0", no_locks);
  EXPECT_EQ(second.WaitUntilHolding(), "holding\n");
  EXPECT_EQ(second.Wait(), 0);
  auto made = MakeUnder(no_locks);
  EXPECT_EQ(made.exit_code, 0) << made.out;
  EXPECT_EQ(dir.Read("ORBITS.DAT").size(), 2u * 2269);
}

// Where new files cannot be made unnamed first, they are made the plain way, still
// claimed before they are handed out.
TEST_F(SharingProcess, WithoutUnnamedFilesNewFilesAreMadeThePlainWay) {
  auto made = MakeUnder(BuiltProgram("libno_tmpfile.so"));
  EXPECT_EQ(made.exit_code, 0) << made.out;
  EXPECT_EQ(dir.Read("ORBITS.DAT").size(), 2u * 2269);
  EXPECT_FALSE(dir.Exists("ORBITS.$$$"));
}

}  // namespace
