#pragma once
// The installer's dialogue: start-up, the main menu, the game directory question, the
// install and the uninstall, and where the run stands. What they decide on the game's files
// is in the decision objects they share with the commands (game_dir_check, planet_table,
// list_install, list_removal, memo_file).

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/checked_steps.h"
#include "app/list_install.h"
#include "app/memo_file.h"
#include "app/planet_table.h"
#include "app/run_stage.h"
#include "base/io_status.h"
#include "base/str.h"
#include "dos/dos.h"
#include "input/text_field.h"
#include "policy/file_ops.h"
#include "runtime/runtime.h"
#include "screen/coded_writer.h"

namespace app {

using platform::Str255;

class Installer {
 public:
  // HomeDir comes from `program_path`, or from the running program's file when it is empty.
  Installer(runtime::Runtime& rt, platform::Dos& dos, platform::IoStatus& io,
            std::string program_path = {});

  // Start-up, then the menu until Q: 0 after the farewell. Every other end (a run-time
  // error, a halt, a signal) comes through ProgramEnd.
  int Run();

  // The planet buffers, the presets, HomeDir and the memo file.
  void StartUp();
  // Shows the menu and handles one choice; false once the operator has quit.
  bool MainMenu();

  // Asks for the game directory; true when it holds ORBITS.DAT (MAIL is made if needed).
  bool CheckGameDir();
  void InstallModule();
  void UninstallModule();

  // Where the run stands.
  const Str255& HomeDir() const { return home_dir_; }
  const Str255& GameDir() const { return game_dir_; }
  std::int32_t CurrentPlanet() const { return current_planet_; }
  char MenuKey() const { return menu_key_; }
  Stage CurrentStage() const { return stage_; }
  // An install went through in this run (the memo then names its planet).
  bool Installed() const { return installed_; }
  // The planet file as the dialogues last read it.
  PlanetFile& Planets() { return planets_; }
  // Whether GameDir() lies on a network or FUSE file system (app::SharedFileSystemWarning):
  // looked at where the directory check found the game there, in the step that works in the
  // directory; for another GameDir, now.
  std::string SharedFileSystemWarning();

 private:
  void Farewell();
  void ShowOffer();
  void AskPlanet();
  AddResult AddModuleLine();
  void LoadPlanetTable() { planets_.LoadPlanetTable(game_dir_); }
  void WriteMemo(const Memo& memo) { WriteMemoIn(steps_, home_dir_, memo); }

  Str255 home_dir_;
  Str255 game_dir_;
  std::int32_t current_planet_ = 0;
  char menu_key_ = 0;
  Stage stage_ = Stage::kStartUp;
  bool installed_ = false;
  std::string program_path_;
  std::optional<Str255> shared_checked_for_;  // the GameDir `shared_warning_` is for
  std::string shared_warning_;

  // The run's operations on the game's files: one from each key to the next wait for a key.
  // The directories an operation finds are held for it; after a wait, in which the sysop
  // may have moved them, they are looked up again. The start, before the first key, reads
  // the memo and removes what a killed run left under HOME's update lock, which holds HOME
  // for that: it is no operation of its own.
  class KeyOperations final : public platform::KeyWaitWatch {
   public:
    KeyOperations(platform::Console& con, platform::DosPaths& names);
    ~KeyOperations();
    KeyOperations(const KeyOperations&) = delete;
    KeyOperations& operator=(const KeyOperations&) = delete;
    void BeforeKeyWait() override { names_.BeginOperation(); }

   private:
    platform::Console& con_;
    platform::DosPaths& names_;
  };

  runtime::Runtime& rt_;
  platform::Dos& dos_;
  platform::IoStatus& io_;
  platform::Console& con_;
  KeyOperations operations_;
  screen::CodedWriter out_;
  input::Fields fields_;
  policy::FileOps files_;
  Steps steps_;
  PlanetFile planets_;
  // What the run is doing, for the report when memory runs out.
  const char* doing_ = "start-up";
};

}  // namespace app
