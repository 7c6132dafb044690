#pragma once
// What the dialogues' decisions work with, apart from the screen: the DOS calls, the pending
// I/O result, the checked operations, and the file helpers. A failure is checked where it
// happens and ends the run with its run-time error report (ProgramEnd): the dialogue shows
// it on the screen, a command turns it into its outcome.

#include <cstdint>
#include <functional>

#include "base/io_status.h"
#include "base/str.h"
#include "dos/dos.h"
#include "policy/file_ops.h"
#include "runtime/runtime.h"

namespace app {

using platform::Str255;

// The run-time error of a program that ran out of memory.
inline constexpr std::uint16_t kHeapOverflow = 203;

// A run of ours that is changing the same game's files is waited for this long.
inline constexpr int kUpdateWaitMs = 10'000;

struct Steps {
  runtime::Runtime& rt;
  platform::Dos& dos;
  platform::IoStatus& io;
  policy::FileOps& files;

  // Leaves a handle call's DOS code pending, as a file operation would (0 leaves it alone).
  void Pend(std::uint16_t code) {
    if (code != 0) io.Fail(code);
  }
  // A step's DOS code checked where it happens: it, or a code an earlier operation left
  // pending, ends the program with the run-time error report at `where`.
  void Require(std::uint16_t code, const Str255& where) {
    Pend(code);
    rt.Check(where.view());
  }
  // A checked operation on an open text file: a failure closes it before the report.
  void CheckClosing(platform::TextFileRecord& f, const platform::FailureRecord& failed);
  // Runs `op` (an open or a change of `name`, giving its DOS code) again while it is refused
  // because someone holds the file (see policy::HeldWait); gives the last code.
  std::uint16_t WhileHeld(const Str255& name, const std::function<std::uint16_t()>& op);
};

}  // namespace app
