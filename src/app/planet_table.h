#pragma once
// The game's planet data file, ORBITS.DAT: the full pass that names every planet, and the
// read of the one record an install needs. The file is only ever read. The dialogues and
// the commands share it; its halts are written on the screen of `out`.

#include <cstdint>
#include <memory>

#include "app/checked_steps.h"
#include "app/planet_record.h"
#include "base/str.h"
#include "policy/retry_watch.h"
#include "screen/coded_writer.h"

namespace app {

using platform::Str30;

class PlanetFile {
 public:
  PlanetFile(Steps& steps, screen::CodedWriter& out)
      : steps_(steps), out_(out), watch_(steps.files) {}

  // Taken once and kept to the end; running out is the run-time error 203.
  void TakeBuffers();

  // The full pass over ORBITS.DAT in `game_dir`, and the one record of the chosen planet.
  void LoadPlanetTable(const Str255& game_dir);
  void ReadPlanetRecord(const Str255& game_dir, std::int32_t planet);

  // The planets the last pass or record read counted in the file.
  std::int32_t PlanetCount() const { return planet_count_; }
  // The table's name and deleted flag of a planet; a planet the pass did not fill has an
  // empty name and is not deleted.
  Str30 PlanetName(std::int32_t planet) const;
  bool PlanetDeleted(std::int32_t planet) const;
  const PlanetTable& Table() const { return *planet_table_; }
  const PlanetRecord& ChosenRecord() const { return *chosen_record_; }

 private:
  [[noreturn]] void RecordReadFailed(platform::RecordFile& f);

  Steps& steps_;
  screen::CodedWriter& out_;
  policy::Watchdog watch_;
  std::unique_ptr<PlanetTable> planet_table_;
  std::int32_t planet_count_ = 0;
  std::unique_ptr<PlanetRecord> scan_record_;
  std::unique_ptr<PlanetRecord> chosen_record_;
};

}  // namespace app
