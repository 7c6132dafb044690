#pragma once
// The installer's front end: start-up, the main menu and its dialogues, the memo file, the
// game directory check, the planet table, installing and uninstalling.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/checked_steps.h"
#include "app/list_install.h"
#include "app/memo_file.h"
#include "app/planet_record.h"
#include "app/run_stage.h"
#include "base/io_status.h"
#include "base/str.h"
#include "dos/dos.h"
#include "input/text_field.h"
#include "policy/file_ops.h"
#include "policy/retry_watch.h"
#include "runtime/runtime.h"
#include "screen/coded_writer.h"

namespace app {

using platform::Str255;
using platform::Str30;

// The module's coloured display name: it begins our line in a planet's list, and a line
// that holds it anywhere is ours.
inline constexpr char kModuleName[] = "`%D`7u`9s`!k's Satell`9i`7t`%e";

// The longest HomeDir whose module line still fits in 255 characters.
inline constexpr std::size_t kMaxHomeDir = 255 - 41;
// The longest GameDir whose list names ("MAIL\IGM100.BAK") still fit.
inline constexpr std::size_t kMaxGameDir = 240;

// The run-time error of a program that ran out of memory.
inline constexpr std::uint16_t kHeapOverflow = 203;

// A run of ours that is changing the same game's lists is waited for this long.
inline constexpr int kUpdateWaitMs = 10'000;

class Installer {
 public:
  // HomeDir comes from `program_path`, or from the running program's file when it is empty.
  Installer(platform::Runtime& rt, platform::Dos& dos, platform::IoStatus& io,
            std::string program_path = {});

  // Start-up, then the menu until Q: 0 after the farewell. Every other end (a run-time
  // error, a halt, a signal) comes through ProgramEnd.
  int Run();

  // The planet buffers, the presets, HomeDir and the memo file.
  void StartUp();
  // Taken once and kept to the end (StartUp takes them).
  void TakeBuffers();
  // Shows the menu and handles one choice; false once the operator has quit.
  bool MainMenu();
  void Farewell();

  // HomeDir from the program's own path.
  void FindHomeDir();
  // The memo file beside the program; nothing when there is none. A damaged one ends the
  // program with its run-time error report.
  std::optional<Memo> ReadMemo();
  void WriteMemo(const Memo& memo);

  // Asks for the game directory; true when it holds ORBITS.DAT (MAIL is made if needed).
  bool CheckGameDir();

  // The full pass over ORBITS.DAT, and the one record of the chosen planet.
  void LoadPlanetTable();
  void ReadPlanetRecord(std::int32_t planet);
  // The table's name and deleted flag of a planet; a planet the pass did not fill has an
  // empty name and is not deleted.
  Str30 PlanetName(std::int32_t planet) const;
  bool PlanetDeleted(std::int32_t planet) const;

  void InstallModule();
  void AskPlanet();
  AddResult AddModuleLine();
  void UninstallModule();

  // The list of a planet, and its temporary copy.
  Str255 ListName(std::int32_t planet, const char* extension) const;

  // Where the run stands.
  const Str255& HomeDir() const { return home_dir_; }
  const Str255& GameDir() const { return game_dir_; }
  void SetGameDir(const Str255& dir) { game_dir_ = dir; }
  std::int32_t CurrentPlanet() const { return current_planet_; }
  char MenuKey() const { return menu_key_; }
  Stage CurrentStage() const { return stage_; }
  // An install went through in this run (the memo then names its planet).
  bool Installed() const { return installed_; }
  // The planets the last pass or record read counted in the file.
  std::int32_t PlanetCount() const { return planet_count_; }
  const PlanetTable& Table() const { return *planet_table_; }
  const PlanetRecord& ChosenRecord() const { return *chosen_record_; }

 private:
  [[noreturn]] void RecordReadFailed(platform::RecordFile& f);
  void ShowOffer();

  Str255 home_dir_;
  Str255 game_dir_;
  std::int32_t current_planet_ = 0;
  char menu_key_ = 0;
  Stage stage_ = Stage::kStartUp;
  bool installed_ = false;
  std::unique_ptr<PlanetTable> planet_table_;
  std::int32_t planet_count_ = 0;
  std::unique_ptr<PlanetRecord> scan_record_;
  std::unique_ptr<PlanetRecord> chosen_record_;
  std::string program_path_;

  platform::Runtime& rt_;
  platform::Dos& dos_;
  platform::IoStatus& io_;
  platform::Console& con_;
  screen::CodedWriter out_;
  input::Fields fields_;
  policy::FileOps files_;
  policy::Watchdog watch_;
  Steps steps_;
  // What the run is doing, for the report when memory runs out.
  const char* doing_ = "start-up";
};

}  // namespace app
