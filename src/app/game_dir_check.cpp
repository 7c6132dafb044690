#include "app/game_dir_check.h"

#include <string>

#include "base/ascii.h"

namespace app {

Str255 GameDirOf(const Str255& answer) {
  Str255 dir(platform::ascii::Upper(answer.view()));
  if (dir.empty() || (dir.back() != '\\' && dir.back() != '/')) dir += '\\';
  return dir;
}

bool GameDirTooLong(std::string_view given) {
  const bool has_separator = !given.empty() && (given.back() == '\\' || given.back() == '/');
  return given.size() + (has_separator ? 0 : 1) > kMaxGameDir;
}

bool HoldsPlanetFile(const platform::Dos& dos, const Str255& game_dir) {
  // A longer name could not hold its list names uncut, and a cut name is another file.
  const Str255 planets = game_dir + "ORBITS.DAT";
  return game_dir.size() <= kMaxGameDir &&
         dos.Names().KindOf(planets.view(), platform::LinkRule::kFollowForReading) ==
             platform::FileKind::kRegular;
}

bool MailTakesFiles(Steps& steps, const Str255& game_dir) {
  return steps.files.DirWritable(game_dir + "MAIL");
}

void MakeMail(Steps& steps, const Str255& game_dir) {
  const Str255 mail = game_dir + "MAIL";
  // Back to where we were, so that a relative game directory keeps meaning the same.
  const std::string before = steps.dos.Names().CurrentDir();
  steps.files.MakePath(mail);
  steps.dos.Names().ChDir(before);
  steps.rt.Check(mail.view());
}

}  // namespace app
