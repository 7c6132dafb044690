// Any bytes as the game's ORBITS.DAT: the installer's full pass over it, then the read of one
// planet's record, as an install does. Whatever the file holds, the pass fills exactly the
// entries of the whole records it read, each with that record's name (cut to 30) and deleted
// flag; it comes back only when it read every record (or the table's 100), and otherwise ends
// the program with exit code 0. The planet count is the number of whole records, the single
// read brings back the planet's own bytes or ends the program the same way, nothing is left
// open and the cursor stays on the screen. The clock is fake, so the retries and waits of a
// failing read cost no real time.

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "app/installer.h"
#include "base/io_status.h"
#include "base/program_end.h"
#include "console/clock.h"
#include "console/console.h"
#include "console/memory_backend.h"
#include "dos/dos.h"
#include "dos/dos_names.h"
#include "emulators/emulator_hook.h"
#include "runtime/runtime.h"

namespace {

// The game directory of this process: made once, emptied and removed when it ends.
struct GameDir {
  std::string host;
  std::string dos;  // with its final backslash

  GameDir() {
    std::string tmpl = "/tmp/dusk-orbits.XXXXXX";
    if (mkdtemp(tmpl.data()) == nullptr) std::abort();
    host = tmpl;
    dos = platform::dos::DosStyle(host);
    if (dos.empty()) std::abort();
    dos += "\\";
  }
  ~GameDir() { Remove(); }
  GameDir(const GameDir&) = delete;
  GameDir& operator=(const GameDir&) = delete;

  void Remove() const {
    unlink(File("ORBITS.DAT").c_str());
    unlink(File("ERROR.LOG").c_str());
    rmdir(host.c_str());
  }

  std::string File(const char* name) const { return host + "/" + name; }

  void Write(const std::uint8_t* data, std::size_t size) const {
    const int fd = open(File("ORBITS.DAT").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) std::abort();
    for (std::size_t done = 0; done < size;) {
      const ssize_t n = write(fd, data + done, size - done);
      if (n <= 0) std::abort();
      done += static_cast<std::size_t>(n);
    }
    close(fd);
  }
};

GameDir& Game() {
  static GameDir dir;
  return dir;
}

struct System {
  platform::FakeClock clock;
  platform::MemoryBackend keys{clock};
  platform::Console con{keys, clock};
  platform::IoStatus io;
  runtime::Runtime rt{con, io};
  platform::Dos dos{io, platform::dos::MakeEmulatorHook({})};
  app::Installer installer{rt, dos, io};
};

// A failed check aborts for libFuzzer, which keeps the input; the directory goes first.
void Expect(bool ok) {
  if (ok) return;
  Game().Remove();
  std::abort();
}

// The table entry the pass makes of a record.
app::PlanetEntry EntryOf(const std::uint8_t* rec) {
  return app::ParsePlanetRecord(app::RecordBytes(rec, app::kRecordSize));
}

bool Same(const app::PlanetEntry& a, const app::PlanetEntry& b) {
  return a.name.view() == b.name.view() && a.deleted == b.deleted;
}

// Runs `step`; true when it came back, false when it ended the program (always with 0 here:
// the file is there and readable, so only its contents can stop a read).
template <typename Step>
bool Returns(Step step) {
  try {
    step();
    return true;
  } catch (const platform::ProgramEnd& e) {
    Expect(e.code == 0 && e.signal == 0);
    return false;
  }
}

void CheckAfter(System& s) {
  Expect(s.dos.OpenHandleCount() == 0);
  Expect(s.con.CursorX() >= 1 && s.con.CursorX() <= platform::kCols);
  Expect(s.con.CursorY() >= 1 && s.con.CursorY() <= platform::kRows);
}

}  // namespace

extern "C" std::size_t LLVMFuzzerMutate(std::uint8_t* data, std::size_t size, std::size_t max_size);

// Planet files of more than 100 records need inputs of more than 226,900 bytes, and a
// mutation may need room for a whole record at once; both limits give way to the command
// line's.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  static char max_len[] = "-max_len=240000";
  static char len_control[] = "-len_control=0";
  static std::vector<char*> args;
  args.assign(*argv, *argv + *argc);
  bool has_max = false, has_control = false;
  for (int i = 1; i < *argc; ++i) {
    has_max = has_max || std::strncmp((*argv)[i], "-max_len=", 9) == 0;
    has_control = has_control || std::strncmp((*argv)[i], "-len_control=", 13) == 0;
  }
  if (!has_max) args.push_back(max_len);
  if (!has_control) args.push_back(len_control);
  *argc = static_cast<int>(args.size());
  args.push_back(nullptr);
  *argv = args.data();
  return 0;
}

// Byte mutations alone seldom land on a whole number of records, and never on a hundred of
// them: now and then the file is cut or grown to whole records, or to about a hundred (with
// or without a partial record after them), the new bytes repeating the old ones.
extern "C" std::size_t LLVMFuzzerCustomMutator(std::uint8_t* data, std::size_t size,
                                               std::size_t max_size, unsigned seed) {
  size = LLVMFuzzerMutate(data, size, max_size);
  std::minstd_rand random(seed);
  const unsigned pick = random() % 16;
  std::size_t records = 0;
  std::size_t tail = 0;
  if (pick < 4) {
    records = std::max<std::size_t>(1, (size + app::kRecordSize / 2) / app::kRecordSize);
  } else if (pick == 4) {
    records = 95 + random() % 12;
    if (random() % 3 == 0) tail = 1 + random() % (app::kRecordSize - 1);
  } else {
    return size;
  }
  const std::size_t wanted = std::min(records * app::kRecordSize + tail, max_size);
  for (std::size_t k = size; k < wanted; ++k) data[k] = size == 0 ? 0 : data[k % size];
  return wanted;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const GameDir& game = Game();
  game.Write(data, size);
  unlink(game.File("ERROR.LOG").c_str());

  System s;
  s.dos.Names().ChDir(game.dos);  // where a failed pass writes its ERROR.LOG
  Expect(s.io.Take() == 0);
  app::PlanetFile& in = s.installer.Planets();
  in.TakeBuffers();
  const platform::Str255 dir(game.dos);

  const std::size_t whole = size / app::kRecordSize;
  const bool loaded = Returns([&] { in.LoadPlanetTable(dir); });
  CheckAfter(s);
  Expect(in.PlanetCount() == static_cast<std::int32_t>(whole));
  // The pass stops after the table's last planet; short of it, a partial record at the end
  // (or an empty file) is a read that fails.
  const bool complete = whole >= app::kTableSize || (whole > 0 && size % app::kRecordSize == 0);
  Expect(loaded == complete);
  // A failed pass gave up after its 3 seconds of fake time, and logged it beside the
  // program, which here is the game directory.
  Expect(loaded || s.clock.SteadyMs() > 3000);
  Expect(loaded || access(game.File("ERROR.LOG").c_str(), F_OK) == 0);
  const app::PlanetEntry untouched;
  for (std::size_t k = 0; k < app::kTableSize; ++k) {
    const app::PlanetEntry& e = in.Table()[k];
    Expect(e.name.size() <= 30);
    // A pass that fails fails at the partial record, after every whole one.
    Expect(k < whole ? Same(e, EntryOf(data + k * app::kRecordSize)) : Same(e, untouched));
  }
  // An install reads the record of CurrentPlanet, a signed byte, only after a whole pass.
  if (!loaded) return 0;

  const std::int32_t planet = static_cast<std::int8_t>(data[size - 1]);
  const bool read = Returns([&] { in.ReadPlanetRecord(dir, planet); });
  CheckAfter(s);
  Expect(in.PlanetCount() == static_cast<std::int32_t>(whole));
  Expect(read == (planet >= 1 && static_cast<std::size_t>(planet) <= whole));
  if (read)
    Expect(std::memcmp(in.ChosenRecord().data(),
                       data + static_cast<std::size_t>(planet - 1) * app::kRecordSize,
                       app::kRecordSize) == 0);
  return 0;
}
