// A program that looked the list up just before a replace or an erase moved it, and that
// opens what it found only once the move is done (no lease holds it back any more), appends
// to a file that no longer has a name. What it wrote there comes over to the list.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "dosbase/claim_hook.h"
#include "harness/dos_fixture.h"

namespace {

using platform::dos::ClaimHook;
using platform::dos::ClaimPurpose;
using platform::dos::ClaimTarget;

// Stands in for that program: when the move gives back its claim on the old file, it opens
// the old file as the late opener would and appends its line.
struct LateOpener : ClaimHook {
  std::string line;  // empty: no late opener this time
  std::uint16_t Take(const ClaimTarget&) override { return 0; }
  void Release(const ClaimTarget& target) override {
    if (target.purpose != ClaimPurpose::kMove || line.empty()) return;
    const std::string old = "/proc/self/fd/" + std::to_string(target.readable_fd);
    const int fd = open(old.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, line.data(), line.size()), static_cast<ssize_t>(line.size()));
    close(fd);
    line.clear();
  }
};

class LateOpenerTest : public testing_support::DosFixture {
 protected:
  void SetUp() override {
    auto hook = std::make_unique<LateOpener>();
    opener = hook.get();
    ASSERT_TRUE(dos.SetClaimHook(std::move(hook)));
  }

  platform::dos::Fingerprint FingerprintOf(const std::string& name) {
    platform::dos::Fingerprint was;
    const platform::DosReply r = dos.OpenHandle(name, 0x00);
    EXPECT_EQ(r.error, 0);
    EXPECT_EQ(dos.Fingerprint(static_cast<std::uint16_t>(r.value), was), 0);
    dos.CloseHandle(static_cast<std::uint16_t>(r.value));
    return was;
  }

  void MakeCopy(const std::string& name, const std::string& text) {
    const platform::DosReply made = dos.CreateScratchHandle(name);
    ASSERT_EQ(made.error, 0);
    const auto handle = static_cast<std::uint16_t>(made.value);
    dos.WriteHandle(handle, text.data(), static_cast<std::uint16_t>(text.size()));
    ASSERT_EQ(dos.CloseHandle(handle), 0);
  }

  LateOpener* opener = nullptr;
};

TEST_F(LateOpenerTest, ItsLineComesOverToTheReplacedList) {
  for (const char* late : {"Late|LATE.EXE\r\n", ""}) {
    SCOPED_TRACE(*late ? "a late opener" : "none");
    dir.Write("IGM1.DAT", "Other|OTHER.EXE\r\nDusk|DUSK.EXE\r\n");
    const platform::dos::Fingerprint was = FingerprintOf("IGM1.DAT");
    MakeCopy("IGM1.BAK", "Other|OTHER.EXE\r\n");
    opener->line = late;
    EXPECT_EQ(dos.Names().ReplaceUnchanged("IGM1.BAK", "IGM1.DAT", was), 0);
    EXPECT_EQ(dir.Read("IGM1.DAT"), std::string("Other|OTHER.EXE\r\n") + late);
    EXPECT_FALSE(dir.Exists("IGM1.BAK"));
  }
}

TEST_F(LateOpenerTest, ItsLineBecomesTheErasedList) {
  dir.Write("IGM2.DAT", "Dusk|DUSK.EXE\r\n");
  const platform::dos::Fingerprint was = FingerprintOf("IGM2.DAT");
  opener->line = "Late|LATE.EXE\r\n";
  EXPECT_EQ(dos.Names().EraseUnchanged("IGM2.DAT", was), 0);
  EXPECT_EQ(dir.Read("IGM2.DAT"), "Late|LATE.EXE\r\n");
  EXPECT_EQ(dos.OpenHandleCount(), 0u);
}

}  // namespace
