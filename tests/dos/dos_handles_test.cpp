#include <gtest/gtest.h>
#include <sys/stat.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "dos/dos.h"
#include "harness/dos_fixture.h"

namespace {

using testing_support::DosFixture;

class DosHandles : public DosFixture {
 protected:
  std::uint16_t OpenOk(const std::string& name, std::uint8_t mode) {
    platform::DosReply r = dos.OpenHandle(name, mode);
    EXPECT_EQ(r.error, 0) << name << " mode " << int{mode};
    return static_cast<std::uint16_t>(r.value);
  }
};

TEST_F(DosHandles, AWriteOnlyOpenTakesPartInSharing) {
  dir.Write("IGM1.DAT", "abc");
  std::uint16_t writer = OpenOk("IGM1.DAT", 0x11);  // write, deny all
  EXPECT_EQ(dos.OpenHandle("IGM1.DAT", 0x40).error, 5);
  EXPECT_EQ(dos.OpenHandle("IGM1.DAT", 0x00).error, 5);
  char buf[4];
  EXPECT_EQ(dos.ReadHandle(writer, buf, 3).error, 5);  // no read access through it
  EXPECT_EQ(dos.WriteHandle(writer, "xy", 2).value, 2u);
  EXPECT_EQ(dos.CloseHandle(writer), 0);
  std::uint16_t reader = OpenOk("IGM1.DAT", 0x40);
  EXPECT_EQ(dos.ReadHandle(reader, buf, 4).value, 3u);
  EXPECT_EQ(std::string(buf, 3), "xyc");
  dos.CloseHandle(reader);
  EXPECT_EQ(dos.OpenHandleCount(), 0u);
}

// A name made only where none is: an existing file (in any spelling) or directory is 80 and
// stays as it was.
TEST_F(DosHandles, CreateNewMakesOnlyAnAbsentName) {
  std::uint16_t made = 0;
  {
    platform::DosReply r = dos.CreateNewHandle("NEW.$$$", 0);
    ASSERT_EQ(r.error, 0);
    made = static_cast<std::uint16_t>(r.value);
  }
  EXPECT_EQ(dos.WriteHandle(made, "ours", 4).value, 4u);
  EXPECT_EQ(dos.CreateNewHandle("NEW.$$$", 0).error, 80) << "even while it is open";
  EXPECT_EQ(dos.CloseHandle(made), 0);
  dir.Write("old.dat", "theirs");
  dir.MakeDir("SUB");
  for (const char* name : {"new.$$$", "OLD.DAT", "old.dat", "sub"})
    EXPECT_EQ(dos.CreateNewHandle(name, 0).error, 80) << name;
  EXPECT_EQ(dos.CreateNewHandle("nodir\\x.$$$", 0).error, 3);
  EXPECT_EQ(dir.Read("NEW.$$$"), "ours");
  EXPECT_EQ(dir.Read("old.dat"), "theirs");
  EXPECT_EQ(dos.OpenHandleCount(), 0u);
}

// A write-only open claims through its second, read-only description; the claim must meet
// every other open, in either order, and leave with the handle.
TEST_F(DosHandles, WriteOnlyOpensClaimAgainstOthers) {
  dir.Write("IGM1.DAT", "abc");
  const struct {
    std::uint8_t first;
    std::uint8_t second;
    std::uint16_t code;
  } cases[] = {
      {0x41, 0x20, 5},  // a writer against read deny write
      {0x20, 0x41, 5}, {0x41, 0x40, 0}, {0x40, 0x41, 0},
      {0x41, 0x42, 0}, {0x41, 0x41, 0}, {0x41, 0x12, 5},  // deny all against an existing writer
      {0x41, 0x01, 5},                                    // compatibility against deny none
      {0x01, 0x41, 5}, {0x01, 0x40, 5}, {0x01, 0x00, 0},  // compatibility beside compatibility
      {0x01, 0x01, 0}, {0x02, 0x01, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << int{c.first} << " then " << int{c.second});
    std::uint16_t held = OpenOk("IGM1.DAT", c.first);
    platform::DosReply r = dos.OpenHandle("IGM1.DAT", c.second);
    EXPECT_EQ(r.error, c.code);
    if (r.error == 0) dos.CloseHandle(static_cast<std::uint16_t>(r.value));
    dos.CloseHandle(held);
    dos.CloseHandle(OpenOk("IGM1.DAT", 0x12));  // nothing of either is left behind
  }
  EXPECT_EQ(dos.OpenHandleCount(), 0u);
}

TEST_F(DosHandles, PositionsAndAZeroWriteSetsTheLength) {
  dir.Write("F.DAT", "0123456789");
  std::uint16_t h = OpenOk("F.DAT", 0x02);
  EXPECT_EQ(dos.SeekHandle(h, 0, 2).value, 10u);
  EXPECT_EQ(dos.SeekHandle(h, -4, 1).value, 6u);
  EXPECT_EQ(dos.SeekHandle(h, 0, 3).error, 1);
  EXPECT_EQ(dos.SeekHandle(h, -1, 0).error, 5);
  dos.SeekHandle(h, 4, 0);
  EXPECT_EQ(dos.WriteHandle(h, nullptr, 0).error, 0);
  dos.CloseHandle(h);
  EXPECT_EQ(dir.Read("F.DAT"), "0123");
}

// The handle keeps its position itself rather than asking the host each time; whatever the
// steps, what it says is where the host really reads next.
TEST_F(DosHandles, TheKeptPositionIsWhereTheHostReads) {
  dir.Write("F.DAT", "0123456789");
  std::uint16_t h = OpenOk("F.DAT", 0x02);
  const auto next = [&](std::uint32_t expected, char byte) {
    EXPECT_EQ(dos.SeekHandle(h, 0, 1).value, expected);
    char got = 0;
    EXPECT_EQ(dos.ReadHandle(h, &got, 1).value, byte == 0 ? 0u : 1u);
    EXPECT_EQ(got, byte);
    if (byte != 0) dos.SeekHandle(h, -1, 1);
  };
  char two[2];
  next(0, '0');
  dos.ReadHandle(h, two, 2);
  next(2, '2');
  dos.SeekHandle(h, 2, 0);  // where it is already
  next(2, '2');
  EXPECT_EQ(dos.SeekHandle(h, -1, 0).error, 5);  // refused: it stays
  next(2, '2');
  EXPECT_EQ(dos.WriteHandle(h, "ab", 2).value, 2u);
  next(4, '4');
  dos.SeekHandle(h, 6, 0);
  dos.WriteHandle(h, nullptr, 0);  // cut at 6: the position stays
  next(6, 0);
  EXPECT_EQ(dos.WriteAtEnd(h, "XY", 2).value, 2u);
  next(8, 0);
  dos.SeekHandle(h, 0x7fffffff, 1);
  EXPECT_EQ(dos.SeekHandle(h, 0x7fffffff, 1).error, 5);  // past 4 GiB: refused, it stays
  EXPECT_EQ(dos.SeekHandle(h, 0, 1).value, 8u + 0x7fffffffu);
  dos.SeekHandle(h, 5, 0);
  next(5, '5');
  dos.SeekHandle(h, 0, 0);
  EXPECT_EQ(dos.WriteHandle(h, "Q", 1).value, 1u);  // at the position again, not the end
  next(1, '1');
  dos.CloseHandle(h);
  EXPECT_EQ(dir.Read("F.DAT"), "Q1ab45XY");
}

TEST_F(DosHandles, OnlyFilesAndDevicesOpen) {
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
  EXPECT_EQ(dos.OpenHandle("fifo", 0x00).error, 5);  // refused, and without waiting for a writer
  std::uint16_t null = OpenOk("/dev/null", 0x02);
  EXPECT_EQ(dos.WriteHandle(null, "x", 1).value, 1u);
  dos.CloseHandle(null);
  platform::DosReply made = dos.CreateHandle("/dev/null", 0);
  EXPECT_EQ(made.error, 0);
  dos.CloseHandle(static_cast<std::uint16_t>(made.value));
}

TEST_F(DosHandles, CreateMakesTheNameAsGivenOrEmptiesTheExistingOne) {
  dir.Write("Memo.Dat", "old memo");
  platform::DosReply r = dos.CreateHandle("MEMO.DAT", 0);
  ASSERT_EQ(r.error, 0);
  dos.CloseHandle(static_cast<std::uint16_t>(r.value));
  EXPECT_EQ(dir.Read("Memo.Dat"), "");
  EXPECT_FALSE(dir.Exists("MEMO.DAT"));

  r = dos.CreateHandle("RO.DAT", 0x01);  // read-only attribute: writable through this handle
  ASSERT_EQ(r.error, 0);
  EXPECT_EQ(dos.WriteHandle(static_cast<std::uint16_t>(r.value), "ok", 2).value, 2u);
  dos.CloseHandle(static_cast<std::uint16_t>(r.value));
  struct stat st {};
  ASSERT_EQ(stat((dir / "RO.DAT").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0222, 0u);
}

TEST_F(DosHandles, AnyNameGivesADefinedCode) {
  dir.Write("ok.txt", "x");
  const std::string names[] = {
      "",
      std::string("ok.txt\0evil", 11),
      std::string(1, '\0'),
      std::string(300, 'n'),
      std::string(255, 'n') + "\\x",
      std::string(6000, 'a'),
      "a*?<>|\".txt",
      "\x01\x7f\xff",
      "E:\\x",
      "1:x",
      ":",
      "ok.txt\\",
      "ok.txt\\..\\ok.txt",
      "nodir\\..\\ok.txt",
  };
  const std::set<std::uint16_t> defined = {0, 2, 3, 5, 15};
  for (const auto& name : names) {
    SCOPED_TRACE(testing::PrintToString(name.substr(0, 40)));
    platform::DosReply r = dos.OpenHandle(name, 0x40);
    EXPECT_TRUE(defined.count(r.error));
    if (r.error == 0) dos.CloseHandle(static_cast<std::uint16_t>(r.value));
    r = dos.CreateHandle(name, 0);
    EXPECT_TRUE(defined.count(r.error));
    if (r.error == 0) dos.CloseHandle(static_cast<std::uint16_t>(r.value));
    for (auto op :
         {&platform::DosPaths::MkDir, &platform::DosPaths::ChDir, &platform::DosPaths::Erase}) {
      (dos.Names().*op)(name);
      EXPECT_TRUE(defined.count(io.Take()));
    }
    dos.Names().ChDir(dir.path());
    dos.Names().Rename(name, "renamed.txt");
    EXPECT_TRUE(defined.count(io.Take()));
    dos.Names().Rename("renamed.txt", "ok.txt");
    io.Take();
    dir.Write("ok.txt", "x");
  }
  EXPECT_EQ(dos.OpenHandleCount(), 0u);
}

// A second protocol (an emulator's) is asked at every open and every erase, and given back
// exactly what it granted; its refusal refuses the open and leaves nothing claimed.
TEST_F(DosHandles, ASecondClaimIsTakenAndGivenBackBesideOurs) {
  struct Log {
    std::vector<std::string> calls;
    std::uint16_t refuse = 0;
  } log;
  class Hook : public platform::dos::ClaimHook {
   public:
    explicit Hook(Log& log) : log_(log) {}
    std::uint16_t Take(const platform::dos::ClaimTarget& t) override {
      const bool move = t.purpose == platform::dos::ClaimPurpose::kMove;
      log_.calls.push_back(
          (move ? "move " : "take ") + t.host_path.substr(t.host_path.rfind('/') + 1) + " " +
          std::to_string(t.open_mode) + (t.fd != t.readable_fd ? " and its readable twin" : ""));
      return log_.refuse;
    }
    void Release(const platform::dos::ClaimTarget&) override { log_.calls.push_back("release"); }

   private:
    Log& log_;
  };
  ASSERT_TRUE(dos.SetClaimHook(std::make_unique<Hook>(log)));
  dir.Write("IGM1.DAT", "abc");
  std::uint16_t h = OpenOk("IGM1.DAT", 0x40);
  EXPECT_FALSE(dos.SetClaimHook(nullptr)) << "replaced while a file is open";
  dos.CloseHandle(h);
  dos.CloseHandle(OpenOk("IGM1.DAT", 0x41));  // write-only: the claim needs a readable one
  log.refuse = 5;
  EXPECT_EQ(dos.OpenHandle("IGM1.DAT", 0x12).error, 5);
  EXPECT_EQ(dos.CreateHandle("NEW.DAT", 0).error, 5);
  EXPECT_FALSE(dir.Exists("NEW.DAT")) << "a refused new file never gets its name";
  dos.Names().Erase("IGM1.DAT");
  EXPECT_EQ(io.Take(), 5);
  log.refuse = 0;
  dos.Names().Erase("IGM1.DAT");
  EXPECT_EQ(io.Take(), 0);
  EXPECT_EQ(log.calls, (std::vector<std::string>{
                           "take IGM1.DAT 64", "release", "take IGM1.DAT 65 and its readable twin",
                           "release", "take IGM1.DAT 18", "take NEW.DAT 2", "move IGM1.DAT 16",
                           "move IGM1.DAT 16", "release"}));
  EXPECT_EQ(dos.OpenHandleCount(), 0u);
}

}  // namespace
