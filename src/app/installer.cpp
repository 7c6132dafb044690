/*
 * Runs the interactive session: Run starts up, repeats the menu until the operator quits, then
 * prints the farewell. StartUp settles the home directory, game directory and planet, which the
 * dialogues share as members. MainMenu hands a choice to its dialogue and keeps doing_ current, so
 * that running out of memory is reported with what was going on.
 */
#include "app/installer.h"

#include <new>
#include <utility>

#include "app/leftovers.h"
#include "app/line_check.h"
#include "base/number_text.h"
#include "input/cursor_shape.h"
#include "input/hot_key.h"

namespace app {

using screen::CenterText;

// Members are built in the order the class declares them, and several take earlier ones:
// operations_ uses con_, fields_ uses out_, steps_ uses files_, and planets_ uses steps_ and out_.
// Reordering the declarations would hand out unbuilt objects.
Installer::Installer(runtime::Runtime& rt, platform::Dos& dos, platform::IoStatus& io,
                     std::string program_path)
    : program_path_(std::move(program_path)),
      rt_(rt),
      dos_(dos),
      io_(io),
      con_(rt.Con()),
      operations_(con_, dos.Names()),
      out_(rt),
      fields_(out_),
      files_(dos, io, rt),
      steps_{rt, dos, io, files_},
      planets_(steps_, out_) {
  // The installer opens only the game's data files and its own: a device planted under one
  // of their names (/dev/zero as ORBITS.DAT) is no file to read planets from.
  dos_.SetHostDevices(false);
}

Installer::KeyOperations::KeyOperations(platform::Console& con, platform::DosPaths& names)
    : con_(con), names_(names) {
  con_.WatchKeyWaits(this);
}

// Unhooks the watch before ending the operation, so that the console does not keep a pointer to a
// destroyed object.
Installer::KeyOperations::~KeyOperations() {
  con_.WatchKeyWaits(nullptr);
  names_.EndOperation();
}

void Installer::StartUp() {
  // Running out here is the run-time error 203 (main).
  planets_.TakeBuffers();
  // HomeDir must come first, since the memo is looked for there; without a memo the game directory
  // starts as HomeDir and the planet as 2.
  home_dir_ = FindHomeDir(rt_, dos_, program_path_);
  const std::optional<Memo> memo = ReadMemoAtStart(steps_, home_dir_, true);
  game_dir_ = memo ? memo->dir : home_dir_;
  current_planet_ = memo ? memo->planet : 2;
}

bool Installer::MainMenu() {
  Str255 title = "`r0`c`r1";
  title += CenterText(" `%`%D`7u`9s`!k's Satell`9i`7t`%e Installer & Such  ", 78).view();
  title += "`r0`\\";
  out_.WriteCodedLine(title);
  out_.WriteCodedLine("  `9(`!I`9)install `%D`7u`9s`!k's Satell`9i`7t`%e");
  out_.WriteCodedLine("  `9(`!U`9)ninstall `%D`7u`9s`!k's Satell`9i`7t`%e");
  out_.WriteCodedLine("  `9(`!Q`9)uit`\\");
  out_.WriteCoded("  Yes master? [`!I`9] : `%");
  input::AskKey(con_, menu_key_, "IUQ");
  switch (menu_key_) {
    case 'I':
      doing_ = "the install dialogue";
      stage_ = Stage::kInstall;
      InstallModule();
      break;
    case 'U':
      doing_ = "the uninstall dialogue";
      stage_ = Stage::kUninstall;
      UninstallModule();
      break;
    default: return false;
  }
  doing_ = "the main menu";
  return true;
}

std::string Installer::SharedFileSystemWarning() {
  // While shared_checked_for_ is empty it differs from every game directory, so the file system is
  // looked at now; that result is returned without being stored.
  if (shared_checked_for_ != game_dir_) return app::SharedFileSystemWarning(dos_, game_dir_);
  return shared_warning_;
}

void Installer::Farewell() {
  out_.WriteCodedLine("`\\`\\  `9Buh-bye.");
  out_.WriteCodedLine("");
  input::CursorUnderline(con_);
}

int Installer::Run() {
  try {
    StartUp();
    doing_ = "the main menu";
    while (MainMenu()) {
    }
  } catch (const std::bad_alloc&) {
    rt_.RuntimeError(kHeapOverflow, doing_);
  }
  Farewell();
  // A plain return: the usual end needs none of an exception's unwinding.
  return 0;
}

}  // namespace app
