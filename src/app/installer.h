#pragma once
// The installer's front end: start-up, the main menu and its dialogues, the memo file, the
// game directory check, the planet table, installing and uninstalling.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/planet_record.h"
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
inline constexpr char kMemoName[] = "DUSKIGM.DAT";

// The longest HomeDir whose module line still fits in 255 characters.
inline constexpr std::size_t kMaxHomeDir = 255 - 41;
// The longest GameDir whose list names ("MAIL\IGM100.BAK") still fit.
inline constexpr std::size_t kMaxGameDir = 240;

// The run-time error of a program that ran out of memory.
inline constexpr std::uint16_t kHeapOverflow = 203;

// A list another program holds is tried again this often, for this long, before the refusal
// is reported; so is a run of ours that is changing the same game's lists.
inline constexpr int kHeldPauseMs = 500;
inline constexpr std::int16_t kHeldWaitSeconds = 10;
inline constexpr int kUpdateWaitMs = 10'000;

// What AddModuleLine found.
enum AddResult : int { kAppended = 0, kLimitReached = 1, kAlreadyInstalled = 2 };

// The memo file's two lines: the game directory and the planet of the last install.
struct Memo {
  Str255 dir;
  std::int32_t planet = 0;
};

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
  // The planets the last pass or record read counted in the file.
  std::int32_t PlanetCount() const { return planet_count_; }
  const PlanetTable& Table() const { return *planet_table_; }
  const PlanetRecord& ChosenRecord() const { return *chosen_record_; }

 private:
  [[noreturn]] void RecordReadFailed(platform::RecordFile& f);
  // Leaves a handle call's DOS code pending, as a file operation would (0 leaves it alone).
  void Pend(std::uint16_t code) {
    if (code != 0) io_.Fail(code);
  }
  // A step's DOS code checked where it happens: it, or a code an earlier operation left
  // pending, ends the program with the run-time error report at `where`.
  void Require(std::uint16_t code, const Str255& where) {
    Pend(code);
    rt_.Check(where.view());
  }
  // A checked operation on an open text file: a failure closes it before the report.
  void CheckClosing(platform::TextFileRecord& f, const Str255& location);
  // Runs `op` (an open or a change of `name`, giving its DOS code) again while it is refused
  // because someone holds the file, every kHeldPauseMs for up to kHeldWaitSeconds; gives the
  // last code.
  std::uint16_t WhileHeld(const Str255& name, const std::function<std::uint16_t()>& op);
  // AppendLine of a line of its own, waiting while the list is held; the failure is left
  // pending, as there.
  void AppendWhileHeld(const Str255& line, const Str255& path);
  // One round of the uninstall: the list copied without the module's lines, then the copy
  // put in its place (or the list erased, or left as it was); false when the list changed
  // meanwhile and nothing was done. Failures end the program with their report.
  bool RewriteList(const Str255& list_name, const Str255& copy_name, int& removed);
  void ShowOffer();
  // Drops what follows the Ctrl-Z at `text_end`, which nobody reads, so that the append
  // lands there; a failure is left pending.
  void CutAfterTextEnd(const Str255& path, std::uint64_t text_end);

  Str255 home_dir_;
  Str255 game_dir_;
  std::int32_t current_planet_ = 0;
  char menu_key_ = 0;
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
  // What the run is doing, for the report when memory runs out.
  const char* doing_ = "start-up";
};

}  // namespace app
