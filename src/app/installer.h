#pragma once
// The installer's front end: start-up, the main menu and its dialogues.

#include <cstdint>

#include "platform/runtime.h"
#include "platform/str.h"
#include "screen/coded_writer.h"

namespace app {

using platform::Str255;

class Installer {
 public:
  explicit Installer(platform::Runtime& rt) : rt_(rt), con_(rt.Con()), out_(rt) {}

  // Start-up, then the menu until Q; ends through ProgramEnd.
  [[noreturn]] void Run();

  void StartUp();
  // Shows the menu and handles one choice; false once the operator has quit.
  bool MainMenu();
  [[noreturn]] void Farewell();

  void InstallModule() {}
  void UninstallModule() {}

  Str255 home_dir;
  Str255 game_dir;
  std::int8_t current_planet = 0;
  char menu_key = 0;

 private:
  platform::Runtime& rt_;
  platform::Console& con_;
  screen::CodedWriter out_;
};

}  // namespace app
