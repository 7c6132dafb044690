// The game directory check both dialogues begin with.

#include "app/alarm_sound.h"
#include "app/game_dir_check.h"
#include "app/installer.h"
#include "app/line_check.h"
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
  game_dir_ = GameDirOf(answer);
  out_.WriteCodedLine("`\\");
  if (HoldsPlanetFile(dos_, game_dir_)) {
    shared_warning_ = app::SharedFileSystemWarning(dos_, game_dir_);
    shared_checked_for_ = game_dir_;
    out_.WriteCodedLine("  `%** `!DIR IS GOOD `%**");
    if (!MailTakesFiles(steps_, game_dir_)) {
      out_.WriteCodedLine("`\\  `2Creating MAIL dir.");
      MakeMail(steps_, game_dir_);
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
