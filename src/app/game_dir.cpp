// The game directory check both dialogues begin with.

#include <string>

#include "app/alarm_sound.h"
#include "app/installer.h"
#include "base/ascii.h"
#include "screen/pause_prompt.h"

namespace app {

bool Installer::CheckGameDir() {
  out_.WriteCodedLine("`\\`\\  `9Please specify which directory `!ORBITS.DAT`9 is in.");
  out_.WriteCoded("  Directory : `%");
  constexpr int kFieldWidth = 60;
  Str255 answer = fields_.EditText(0, 0, kFieldWidth, 1, 15, game_dir_);
  // A remembered directory longer than the field comes back cut to the field when it is
  // simply confirmed; its hidden end was never edited, so the whole directory is meant.
  if (game_dir_.size() > kFieldWidth && answer.size() <= kFieldWidth) {
    Str255 shown = game_dir_;
    shown.truncate(kFieldWidth);
    input::TrimRight(shown);
    if (answer == shown) answer = game_dir_;
  }
  game_dir_ = Str255(platform::ascii::Upper(answer.view()));
  // A final `/`, as a sysop types a Linux path, is a final separator too.
  if (game_dir_.empty() || (game_dir_.back() != '\\' && game_dir_.back() != '/')) game_dir_ += '\\';
  out_.WriteCodedLine("`\\");

  // A longer name could not hold its list names uncut, and a cut name is another file. A
  // planet file the game holds at this moment is there all the same (the pass waits for
  // it); one that is no file (a device, a FIFO) is not. Only looked at, not opened: an open
  // here would be one more the game's programs see.
  const Str255 planets = game_dir_ + "ORBITS.DAT";
  if (game_dir_.size() <= kMaxGameDir &&
      dos_.KindOf(planets.view(), platform::LinkRule::kFollowForReading) ==
          platform::FileKind::kRegular) {
    out_.WriteCodedLine("  `%** `!DIR IS GOOD `%**");
    const Str255 mail = game_dir_ + "MAIL";
    if (!files_.DirWritable(mail)) {
      out_.WriteCodedLine("`\\  `2Creating MAIL dir.");
      // Back to where we were, so that a relative game directory keeps meaning the same.
      const std::string before = dos_.CurrentDir();
      files_.MakePath(mail);
      dos_.ChDir(before);
      rt_.Check(mail.view());
    }
    return true;
  }
  out_.WriteCodedLine("  `%** `bCANNOT LOCATE `!ORBITS.DAT `bIN THAT DIR `%**`\\");
  out_.WriteCodedLine("  `%** `bTHIS FILE IS CREATED THE 1ST TIME YOU USE `%**`\\");
  out_.WriteCodedLine("  `%** `bORBTCFG.EXE.                              `%**`\\");
  AlarmSound(con_);
  screen::PauseMore(out_);
  return false;
}

}  // namespace app
