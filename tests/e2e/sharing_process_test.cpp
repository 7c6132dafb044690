// DOS sharing between two real processes: orbits-sim holds a file open in one mode while
// this process opens it in another.

#include <gtest/gtest.h>

#include <string>

#include "base/io_status.h"
#include "dos/dos.h"
#include "emulators/emulator_hook.h"
#include "harness/other_process.h"
#include "harness/run_process.h"
#include "harness/scratch_dir.h"

namespace {

using testing_support::BuiltProgram;
using testing_support::HeldFile;
using testing_support::PreloadEnv;
using testing_support::ScratchDir;

// Opens, creates and renames one list file while a second process holds it, and compares the DOS
// error codes and the bytes left on disk. The fixture gives each test a scratch directory with a
// fresh IGM1.DAT and a Dos object whose text and name operations report through the shared io. A
// test first starts a HeldFile and checks that it holds the file, then acts on the same path from
// this process. The last tests run the other program with a preloaded library instead, to cover
// file systems that lack a feature.
class SharingProcess : public testing::Test {
 protected:
  void SetUp() override { dir.Write("IGM1.DAT", "Dusk|DUSK.EXE\r\n"); }

  // Closes a successful open at once, so a probe leaves no handle that could refuse a later one.
  // Returns 0 or the DOS error.
  std::uint16_t OpenCode(std::uint8_t mode) {
    platform::DosReply r = dos.OpenHandle(path(), mode);
    if (r.error == 0) dos.CloseHandle(static_cast<std::uint16_t>(r.value));
    return r.error;
  }
  std::string path() const { return dir / "IGM1.DAT"; }
  // orbits-sim make DIR 2, with `library` preloaded.
  testing_support::ProcessResult MakeUnder(const std::string& library) const {
    return testing_support::RunProcess({BuiltProgram("orbits-sim"), "make", dir.path(), "2"}, "",
                                       "", {PreloadEnv(library)});
  }

  ScratchDir dir;
  // Must stay declared before dos, which is constructed with it; members are initialised in
  // declaration order.
  platform::IoStatus io;
  platform::Dos dos{io, platform::dos::MakeEmulatorHook({})};
};

TEST_F(SharingProcess, OpensAgainstAHolderInAnotherProcess) {
  // Modes are DOS open bytes: the low bits give the access (0 read, 1 write, 2 both), the high
  // digit the sharing (0 compatibility, 1 deny all, 2 deny write, 4 deny none). So 0x20 held
  // against 0x41 is a reader that denies writers meeting a writer: 5. Against 0x40, a reader, it
  // gives 0.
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
    // Made anew for each row: a deny-all holder left over from one row would get the next row's
    // holder refused.
    HeldFile holder(path(), c.held);
    ASSERT_TRUE(holder.Holding());
    EXPECT_EQ(OpenCode(c.mode), c.code);
  }
}

TEST_F(SharingProcess, ARefusedCreateLeavesTheHoldersFileWhole) {
  HeldFile holder(path(), "0x20");
  ASSERT_TRUE(holder.Holding());
  platform::TextFileRecord f;
  dos.Texts().Assign(f, path());
  dos.Texts().Rewrite(f);
  EXPECT_EQ(io.Take(), 5);
  // The refusal has to come before any truncation, or the old line would already be gone.
  EXPECT_EQ(dir.Read("IGM1.DAT"), "Dusk|DUSK.EXE\r\n");
}

// Renaming over a file someone holds open would send their writes into an unlinked file.
TEST_F(SharingProcess, AReplaceSparesATargetHeldOpen) {
  dir.Write("IGM1.NEW", "new");
  HeldFile holder(path(), "0x02");
  ASSERT_TRUE(holder.Holding());
  dos.Names().Replace(dir / "IGM1.NEW", path());
  EXPECT_EQ(io.Take(), 5);
  EXPECT_EQ(dir.Read("IGM1.DAT"), "Dusk|DUSK.EXE\r\n");
  EXPECT_EQ(dir.Read("IGM1.NEW"), "new");
  holder.Release();
  // The same call now succeeds, so only the holder caused the 5 above.
  dos.Names().Replace(dir / "IGM1.NEW", path());
  EXPECT_EQ(io.Take(), 0);
  EXPECT_EQ(dir.Read("IGM1.DAT"), "new");
}

TEST_F(SharingProcess, AKilledHolderReleasesTheFile) {
  HeldFile holder(path(), "0x12");
  ASSERT_TRUE(holder.Holding());
  EXPECT_EQ(OpenCode(0x40), 5);
  holder.Release();
  EXPECT_EQ(OpenCode(0x40), 0);
}

TEST_F(SharingProcess, AHolderEndsOnItsOwnAndReleases) {
  HeldFile holder(path(), "0x12", 0.2);
  ASSERT_TRUE(holder.Holding());
  // Wait before probing: while the holder lives, its deny-all mode would still give 5.
  EXPECT_EQ(holder.Wait(), 0);
  EXPECT_EQ(OpenCode(0x12), 0);
}

TEST_F(SharingProcess, AHolderRefusedPrintsTheCode) {
  // The roles are swapped here, so the handle stays open until the holder has reported; OpenCode
  // would close it too early.
  platform::DosReply mine = dos.OpenHandle(path(), 0x12);
  ASSERT_EQ(mine.error, 0);
  HeldFile holder(path(), "0x40");
  EXPECT_EQ(holder.Said(), "5\n");
  EXPECT_EQ(holder.Wait(), 1);
  dos.CloseHandle(static_cast<std::uint16_t>(mine.value));

  HeldFile missing(dir / "NONE.DAT", "0x40");
  EXPECT_EQ(missing.Said(), "2\n");
  EXPECT_EQ(missing.Wait(), 1);
}

// Where the file system has no locks, files open as under DOS without SHARE: unchecked,
// rather than not at all.
TEST_F(SharingProcess, WithoutLocksFilesOpenUnchecked) {
  const std::string no_locks = BuiltProgram("libno_locks.so");
  HeldFile first(path(), "0x12", 30, PreloadEnv(no_locks));
  ASSERT_TRUE(first.Holding());
  // Deny all beside deny all would be refused with locks working. The first holder's 30 keeps it
  // alive meanwhile, and the 0 lets this one end at once.
  HeldFile second(path(), "0x12", 0, PreloadEnv(no_locks));
  EXPECT_EQ(second.Said(), "holding\n");
  EXPECT_EQ(second.Wait(), 0);
  auto made = MakeUnder(no_locks);
  EXPECT_EQ(made.exit_code, 0) << made.out;
  // Two records of 2269 bytes, 4538 in all, for the 2 passed to make.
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
