#pragma once
// A Dos whose current directory is a fresh scratch directory, so relative DOS names land
// in it and two tests never share files.

#include <gtest/gtest.h>

#include "base/io_status.h"
#include "dos/dos.h"
#include "emulators/emulator_hook.h"
#include "harness/scratch_dir.h"

namespace testing_support {

class DosFixture : public testing::Test {
 protected:
  DosFixture() {
    dos.Names().ChDir(dir.path());
    EXPECT_EQ(io.Take(), 0);
  }

  ScratchDir dir;
  platform::IoStatus io;
  platform::Dos dos{io, platform::dos::MakeEmulatorHook({})};
};

}  // namespace testing_support
