// HomeDir, and the memo file that carries the game directory and the planet of the last
// install from one run to the next.

#include "app/memo_file.h"

#include <unistd.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "app/leftovers.h"
#include "dosbase/io_codes.h"
#include "policy/scratch_file.h"

namespace app {

namespace {

// How many names of its own a run tries for the memo's new text before it gives up.
constexpr unsigned kTempNames = 16;

// How long the memo's replace waits out a reader that holds it: 100 tries, 10 ms apart.
constexpr int kReplaceTries = 100;
constexpr int kReplacePauseMs = 10;

// The n-th name for the memo's new text, which is written before it replaces the old memo in
// one step: "DK" and six hex digits, an 8.3 name.
Str255 MemoTempName(unsigned n) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string name = "DK";
  for (int shift = 20; shift >= 0; shift -= 4) name += kHex[(n >> shift) & 0xF];
  name += ".$$$";
  return Str255(name);
}

// The memo's name, and the line being read of it (0: none).
platform::FailureRecord Located(const Str255& name, int line = 0) {
  return {{}, std::string(name.view()), line};
}

// The memo in `home_dir`; nothing when there is none.
std::optional<Memo> ReadMemoIn(Steps& steps, const Str255& home_dir) {
  platform::Dos& dos = steps.dos;
  platform::IoStatus& io = steps.io;
  const Str255 memo = home_dir + kMemoName;
  platform::TextFileRecord f;
  dos.Texts().Assign(f, memo.view());
  // Another installer replacing the memo at this moment refuses the open for a moment; a
  // refusal is never an absence, so the defaults are not taken for it. Something that is no
  // file (a device, a FIFO) is refused at once, and nothing is read from it.
  for (int tries = 1;; ++tries) {
    dos.Texts().Reset(f);
    const std::uint16_t code = io.Pending();
    if (code == platform::io_codes::kFileNotFound || code == platform::io_codes::kPathNotFound) {
      io.Clear();
      return std::nullopt;
    }
    if (code != platform::io_codes::kAccessDenied || tries == kReplaceTries ||
        dos.Names().KindOf(memo.view(), platform::LinkRule::kFollowForReading) !=
            platform::FileKind::kRegular) {
      break;
    }
    io.Clear();
    steps.rt.Con().DelayMs(kReplacePauseMs);
  }
  steps.CheckClosing(f, Located(memo));
  Memo read;
  dos.Texts().ReadLine(f, read.dir);
  steps.CheckClosing(f, Located(memo, 1));
  const std::int32_t planet = dos.Texts().ReadInt(f);
  Str255 rest;
  dos.Texts().ReadLine(f, rest);
  steps.CheckClosing(f, Located(memo, 2));
  dos.Texts().Close(f);
  steps.rt.Check(memo.view());
  // The planet is a signed byte: a number it cannot hold is no planet, rather than some other.
  read.planet = planet < -128 || planet > 127 ? 0 : planet;
  return read;
}

}  // namespace

Str255 FindHomeDir(runtime::Runtime& rt, const platform::Dos& dos,
                   const std::string& program_path) {
  const std::string path = program_path.empty() ? dos.Names().ProgramPath() : program_path;
  const std::size_t sep = path.find_last_of("\\/");
  const std::size_t dir_length = sep == std::string::npos ? 1 : sep + 1;
  if (dir_length > kMaxHomeDir) {
    // The module line names this directory; cut, it would start some other program.
    rt.Con().PutText("This program's directory is too long for the game's module list (" +
                     std::to_string(dir_length) + " characters, at most " +
                     std::to_string(kMaxHomeDir) + "). Move it to a shorter path:");
    rt.Con().NewLine();
    rt.Con().PutText(path.substr(0, sep + 1));
    rt.Con().NewLine();
    rt.EndProgram(1);
  }
  return policy::ProgramDirOf(path);
}

std::optional<Memo> ReadMemoAtStart(Steps& steps, const Str255& home_dir, bool sweep) {
  platform::Dos& dos = steps.dos;
  // Most starts find neither a memo nor a killed run's leftovers: the program's directory,
  // read straight where it can be, tells of both at once.
  const std::optional<std::vector<std::string>> straight =
      dos.Names().NamesInProgramDir(home_dir.view());
  if (sweep) {
    const std::vector<std::string> listed =
        straight ? std::vector<std::string>() : dos.Names().NamesIn(home_dir.view());
    // The lock is taken, and the directory listed again under it, only where one is there;
    // a run that holds the lock is writing its memo, and sweeps them itself.
    platform::dos::UpdateLock update;
    if (std::ranges::any_of(straight ? *straight : listed, IsMemoTempName) &&
        dos.Names().LockForUpdate((home_dir + kMemoName).view(), update, 0) == 0) {
      RemoveMemoTemporaries(dos, steps.io, home_dir);
    }
  }
  // A directory that cannot be listed may still let the memo be opened.
  if (straight && std::ranges::find(*straight, kMemoName) == straight->end()) return std::nullopt;
  return ReadMemoIn(steps, home_dir);
}

void WriteMemoIn(Steps& steps, const Str255& home_dir, const Memo& memo) {
  platform::Dos& dos = steps.dos;
  platform::IoStatus& io = steps.io;
  const Str255 memo_name = home_dir + kMemoName;
  // No other run of ours writes a memo here meanwhile, so a temporary file found now is one
  // that a killed run left.
  platform::dos::UpdateLock update;
  steps.Require(dos.Names().LockForUpdate(memo_name.view(), update, kUpdateWaitMs), memo_name);
  RemoveMemoTemporaries(dos, io, home_dir);
  // A name of this run's own, made only where none is: another installer ending at the same
  // moment must neither refuse our file nor rename it away.
  const auto run = static_cast<unsigned>(getpid());
  Str255 temp;
  platform::DosReply made{platform::io_codes::kFileExists, 0};
  for (unsigned k = 0; k < kTempNames && made.error == platform::io_codes::kFileExists; ++k) {
    temp = home_dir + MemoTempName(run + k);
    made = dos.CreateScratchHandle(temp.view());
  }
  if (made.error != 0) steps.Require(made.error, memo_name);
  policy::ScratchFile scratch(dos.Names(), io, temp);
  // The text goes in through the handle that made the name ours, in one write.
  std::string text(memo.dir.view());
  text += "\r\n";
  text += std::to_string(memo.planet);
  text += "\r\n";
  const auto handle = static_cast<std::uint16_t>(made.value);
  const platform::DosReply wrote =
      dos.WriteHandle(handle, text.data(), static_cast<std::uint16_t>(text.size()));
  const std::uint16_t closed = dos.CloseHandle(handle);
  if (wrote.error != 0) {
    steps.Pend(wrote.error);
  } else if (wrote.value != text.size()) {
    steps.Pend(platform::io_codes::kDiskWriteError);
  }
  steps.Require(closed, memo_name);
  // Another installer starting up reads the memo for a moment, and a file open anywhere is
  // not replaced: give that reader time to let go before calling it a failure.
  for (int tries = 1;; ++tries) {
    dos.Names().Replace(temp.view(), memo_name.view());
    if (tries == kReplaceTries || io.Pending() != platform::io_codes::kAccessDenied) break;
    io.Clear();
    steps.rt.Con().DelayMs(kReplacePauseMs);
  }
  steps.rt.Check(memo_name.view());
  scratch.Commit();  // it is the memo now
}

}  // namespace app
