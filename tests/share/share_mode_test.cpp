/*
 * Checks the DOS open mode byte that SetShareMode leaves in a Dos, first as a bare value, then by
 * its effect on an open. The mode belongs to the Dos, not to a file, so each kind must be set
 * before the Reset it is meant for.
 */
#include "share/share_mode.h"

#include <gtest/gtest.h>

#include "base/io_status.h"
#include "dos/dos.h"
#include "emulators/emulator_hook.h"
#include "harness/dos_fixture.h"
#include "harness/other_process.h"

namespace {

using namespace share;

TEST(ShareMode, EachKind) {
  struct Case {
    std::uint8_t kind;
    std::uint8_t mode;
  };
  const Case cases[] = {
      {ShareReadDenyWrite, 0x20}, {ShareWriteDenyAll, 0x11},  {ShareReadWrite, 0x02},
      {ShareReadDenyNone, 0x40},  {ShareWriteDenyNone, 0x41},
  };
  for (const Case& c : cases) {
    platform::IoStatus io;
    platform::Dos dos(io, platform::dos::MakeEmulatorHook({}));
    // No case expects 0x77, so a bit left over from the old mode would show.
    dos.SetOpenMode(0x77);
    SetShareMode(dos, c.kind);
    EXPECT_EQ(dos.OpenMode(), c.mode) << "kind " << int(c.kind);
  }
}

TEST(ShareMode, UnknownKindChangesNothingAndKindsDoNotMix) {
  platform::IoStatus io;
  platform::Dos dos(io, platform::dos::MakeEmulatorHook({}));
  SetShareMode(dos, ShareReadDenyNone);
  for (std::uint8_t kind : {5, 6, 255}) {
    SetShareMode(dos, kind);
    EXPECT_EQ(dos.OpenMode(), 0x40) << int(kind);
  }
  SetShareMode(dos, ShareReadWrite);
  // Were the kinds merged, the 0x40 set before would leave 0x42 here.
  EXPECT_EQ(dos.OpenMode(), 0x02);
  EXPECT_EQ(io.Pending(), 0);
}

class ShareModeProcess : public testing_support::DosFixture {};

// The planet file's chosen-record read denies writers: while the game writes the file it is
// refused, and it gets in once the writer has gone.
TEST_F(ShareModeProcess, DenyWriteReadWaitsForAWriterInAnotherProcess) {
  dir.Write("ORBITS.DAT", std::string(64, 'p'));
  // 0x42 is read and write, deny none: the writer shuts nobody out, so the refusal below comes
  // from the reader's own deny-write.
  testing_support::HeldFile writer(dir / "ORBITS.DAT", "0x42");
  ASSERT_TRUE(writer.Holding());
  platform::RecordFile f;
  dos.Records().Assign(f, "ORBITS.DAT");
  SetShareMode(dos, ShareReadDenyWrite);
  dos.Records().Reset(f, 32);
  // 5 is the DOS code for access denied.
  EXPECT_EQ(io.Take(), 5);
  EXPECT_FALSE(f.IsOpen());
  // A reader that lets others write is no trouble to it.
  SetShareMode(dos, ShareReadDenyNone);
  // The refused Reset left the name assigned, so no new Assign is needed.
  dos.Records().Reset(f, 32);
  EXPECT_EQ(io.Take(), 0);
  dos.Records().Close(f);
  writer.Release();
  SetShareMode(dos, ShareReadDenyWrite);
  dos.Records().Reset(f, 32);
  EXPECT_EQ(io.Take(), 0);
  // 64 bytes in records of 32 make 2.
  EXPECT_EQ(dos.Records().FileSize(f), 2);
  dos.Records().Close(f);
  EXPECT_EQ(io.Take(), 0);
}

}  // namespace
