#include "app/planet_list.h"

#include <time.h>

#include <cerrno>
#include <memory>
#include <string>
#include <vector>

#include "app/diagnosis.h"
#include "app/installer.h"
#include "app/module_list.h"
#include "base/program_end.h"
#include "console/clock.h"
#include "console/console.h"
#include "console/screen_text.h"
#include "dos/claim_hook.h"
#include "dos/dos_constants.h"
#include "dos/emulator_hook.h"
#include "dos/io_codes.h"
#include "policy/error_text.h"
#include "runtime/runtime.h"
#include "screen/coded_writer.h"
#include "share/share_mode.h"

namespace app {

namespace {

using namespace platform::io_codes;

// The pass over ORBITS.DAT waits this long for a program that denies reading it.
constexpr int kPlanetFileWaitMs = 3000;
constexpr int kRetryPauseMs = 10;

// A console nobody sees: the dialogues' reading runs on it unchanged, its waits real.
class QuietBackend final : public platform::Backend {
 public:
  void Present(const platform::Screen&) override {}
  platform::Key WaitKey() override { return platform::Key::Break(); }
  void DiscardKeys() override {}
  bool BreakRequested() override { return false; }
  void Tone(int) override {}
  void Sleep(int ms) override {
    timespec ts{ms / 1000, (ms % 1000) * 1000000L};
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
  }
  void Finish(const platform::Screen&) override {}
};

// Every claim that could change a file is refused, so that whatever the reading meets (a
// halt that would log it, say), nothing is written: only opens for reading pass, on to the
// emulators' locks as usual.
class ReadOnlyClaims final : public platform::dos::ClaimHook {
 public:
  explicit ReadOnlyClaims(std::unique_ptr<platform::dos::ClaimHook> next)
      : next_(std::move(next)) {}
  std::uint16_t Take(const platform::dos::ClaimTarget& target) override {
    if (target.purpose != platform::dos::ClaimPurpose::kOpen ||
        (target.open_mode & platform::dos::kAccessMask) != platform::dos::kAccessRead)
      return kAccessDenied;
    return next_ ? next_->Take(target) : 0;
  }
  void Release(const platform::dos::ClaimTarget& target) override {
    if (next_) next_->Release(target);
  }

 private:
  std::unique_ptr<platform::dos::ClaimHook> next_;
};

// A planet's name as plain text: colour codes and ANSI sequences dropped, every other byte
// as its glyph.
std::string PlainName(const platform::Str30& name, platform::Charset charset) {
  const platform::Str255 shown = screen::StripCodes(platform::Str255(name.view()));
  std::string out;
  const std::string_view s = shown.view();
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\x1b') {
      if (i + 1 < s.size() && s[i + 1] == '[') {
        i += 2;
        while (i < s.size() && !(s[i] >= 0x40 && s[i] <= 0x7E)) ++i;
      }
      continue;
    }
    out += platform::GlyphIn(charset, static_cast<std::uint8_t>(s[i]));
  }
  return out;
}

std::string Counted(int n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

std::vector<std::string> ScreenRows(const platform::Screen& screen) {
  std::vector<std::string> rows;
  std::string text = platform::ScreenText(screen);
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = text.find('\n', at);
    std::string row = text.substr(at, end - at);
    if (!row.empty()) rows.push_back(row);
    at = end == std::string::npos ? text.size() : end + 1;
  }
  return rows;
}

std::string HostOf(platform::Dos& dos, const Str255& name) {
  const platform::dos::HostName h = dos.Resolve(name.view());
  return h.path.empty() ? std::string(name.view()) : h.path;
}

}  // namespace

ListOutcome ListInstalls(platform::Dos& dos, platform::IoStatus& io, const std::string& game_dir,
                         platform::Charset charset, const platform::dos::EmulatorSettings& share) {
  ListOutcome result;
  auto fail = [&](const std::string& why) {
    result.code = 1;
    result.out.clear();
    result.err += "duskcfg: " + why + "\n";
    return result;
  };
  if (!dos.SetClaimHook(std::make_unique<ReadOnlyClaims>(platform::dos::MakeEmulatorHook(share))))
    return fail("the game's files could not be read without writing");

  QuietBackend backend;
  platform::RealClock clock;
  platform::Console con(backend, clock);
  platform::Runtime rt(con, io);
  Installer installer(rt, dos, io);
  try {
    installer.TakeBuffers();
    bool from_memo = false;
    if (game_dir.empty()) {
      installer.FindHomeDir();
      const std::optional<Memo> memo = installer.ReadMemo();
      installer.SetGameDir(memo ? memo->dir : installer.HomeDir());
      from_memo = installer.GameDir() != installer.HomeDir();
    } else {
      // A longer name would be cut, and a cut name is another directory.
      if (game_dir.size() > kMaxGameDir)
        return fail("the game directory's name is longer than " + std::to_string(kMaxGameDir) +
                    " characters");
      Str255 dir(game_dir);
      if (game_dir.back() != '\\' && game_dir.back() != '/') dir += '\\';
      installer.SetGameDir(dir);
    }

    // ORBITS.DAT as the pass opens it, waited for as the pass waits; a file the pass could
    // only halt on is refused here, before it starts.
    const Str255 planets = installer.GameDir() + "ORBITS.DAT";
    share::SetShareMode(dos, share::ShareReadDenyNone);
    platform::DosReply r{};
    for (int waited = 0;; waited += kRetryPauseMs) {
      r = dos.OpenHandle(planets.view(), dos.OpenMode());
      if (r.error != kAccessDenied || waited >= kPlanetFileWaitMs) break;
      con.DelayMs(kRetryPauseMs);
    }
    if (r.error == kFileNotFound || r.error == kPathNotFound || r.error == kInvalidDrive) {
      std::string why = "there is no ORBITS.DAT in " + HostOf(dos, installer.GameDir());
      if (game_dir.empty())
        why += from_memo ? ", the game directory the memo file names"
                         : " (no memo file names a game yet: give the game's directory, "
                           "duskcfg --list GAMEDIR)";
      return fail(why);
    }
    if (r.error != 0)
      return fail("ORBITS.DAT in " + HostOf(dos, installer.GameDir()) +
                  " cannot be read: " + std::string(policy::ErrorText(r.error).view()));
    const auto handle = static_cast<std::uint16_t>(r.value);
    // Its size in full: a DOS position stops at 4 GiB, and a file past it is not empty.
    std::uint64_t size = 0;
    const std::uint16_t sized = dos.SizeOf(handle, size);
    dos.CloseHandle(handle);
    if (sized != 0 || size == 0 || size % kRecordSize != 0)
      return fail(HostOf(dos, planets) + " is damaged: " + std::to_string(size) +
                  " bytes, not a whole number of planet records");

    installer.LoadPlanetTable();
    const int count = std::min(installer.PlanetCount(), kTableSize);
    int carrying = 0;
    for (int p = 1; p <= count; ++p) {
      const Str255 list_name = installer.ListName(p, ".DAT");
      ListReader list(dos);
      const std::uint16_t opened = list.Open(list_name.view());
      if (opened == kFileNotFound || opened == kPathNotFound) continue;
      int lines = 0;
      bool found = false;
      std::uint16_t code = opened;
      if (code == 0) {
        do {
          bool ours = false;
          code = list.NextLine(ours);
          found = found || ours;
          if (list.CharsRead() > 0) ++lines;
        } while (code == 0 && !list.AtEnd());
        if (code == 0) code = list.Error();
        list.Close();
      }
      if (code != 0) {
        result.code = 1;
        result.err += "duskcfg: planet " + std::to_string(p) + "'s list " + HostOf(dos, list_name) +
                      " could not be read: " + std::string(policy::ErrorText(code).view()) + "\n";
        continue;
      }
      if (!found) continue;
      installer.ReadPlanetRecord(p);
      const int slots = TakenSlots(installer.ChosenRecord());
      ++carrying;
      std::string name = PlainName(installer.PlanetName(p), charset);
      if (installer.PlanetDeleted(p)) name += " (deleted)";
      result.out += "planet " + std::to_string(p) + ": " + name + "; " +
                    Counted(lines, "line", "lines") + " in its list, " +
                    Counted(slots, "module slot", "module slots") + " taken by the game\n";
    }
    result.out +=
        (carrying == 0 ? std::string("No planet") : Counted(carrying, "planet", "planets")) +
        " of " + std::to_string(installer.PlanetCount()) + (carrying == 1 ? " carries" : " carry") +
        " Dusk's Satellite.\n";
    return result;
  } catch (const platform::ProgramEnd& end) {
    // A run-time error or a halt on the way: what the dialogue would have shown, and why.
    std::string why = Diagnosis(end, &installer, dos, share);
    if (why.empty()) {
      // An end the screen explained (a program directory too long, say): its words.
      for (const std::string& row : ScreenRows(con.Model())) why += "duskcfg: " + row + "\n";
    }
    result.code = 1;
    result.out.clear();
    result.err += why;
    return result;
  }
}

}  // namespace app
