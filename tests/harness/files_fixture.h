#pragma once
// A console and a Dos that share one pending I/O result, with the current directory in a
// fresh scratch directory, and the file operations on them: what the policy routines need.

#include <gtest/gtest.h>

#include "dos/dos.h"
#include "emulators/emulator_hook.h"
#include "harness/console_fixture.h"
#include "harness/scratch_dir.h"
#include "policy/file_ops.h"

namespace testing_support {

class FilesFixture : public testing::Test {
 protected:
  FilesFixture() {
    dos.Names().ChDir(dir.path());
    EXPECT_EQ(c.io.Take(), 0);
  }

  platform::IoStatus& io() { return c.io; }
  // DOS name of a path inside the scratch directory (host separators in `relative`).
  std::string DosName(const std::string& relative) const {
    return platform::dos::DosStyle(dir / relative);
  }

  ScratchDir dir;
  ConsoleFixture c;
  platform::Dos dos{c.io, platform::dos::MakeEmulatorHook({})};
  policy::FileOps ops{dos, c.io, c.rt};
};

}  // namespace testing_support
