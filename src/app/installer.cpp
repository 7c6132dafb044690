#include "app/installer.h"

#include "input/cursor_shape.h"
#include "input/hot_key.h"

namespace app {

using screen::CenterText;

void Installer::StartUp() {
  current_planet = 2;
  game_dir = home_dir;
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
  input::AskKey(con_, menu_key, "IUQ");
  switch (menu_key) {
    case 'I': InstallModule(); return true;
    case 'U': UninstallModule(); return true;
    default: return false;
  }
}

void Installer::Farewell() {
  out_.WriteCodedLine("`\\`\\  `9Buh-bye.");
  out_.WriteCodedLine("");
  input::CursorUnderline(con_);
  rt_.EndProgram(0);
}

void Installer::Run() {
  StartUp();
  while (MainMenu()) {
  }
  Farewell();
}

}  // namespace app
