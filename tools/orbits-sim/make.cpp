// Writes a planet data file with the planets a test asks for.

#include <cstdio>
#include <map>

#include "base/io_status.h"
#include "commands.h"
#include "dos/dos.h"
#include "numbers.h"
#include "planet_record.h"

namespace orbits_sim {

namespace {

// At this limit the file has 65535 records of 2269 bytes, 148,698,915 in all, which still fits in
// 32 bits.
constexpr std::uint32_t kMaxPlanets = 65535;

// "K=REST" with K a planet number in 1..count.
bool SplitPlanet(const std::string& arg, std::uint32_t count, std::uint32_t& k, std::string& rest) {
  // Only the first '=' splits, so a name may contain more: "3=A=B" gives planet 3 and the text
  // "A=B".
  std::size_t eq = arg.find('=');
  if (eq == std::string::npos) return false;
  auto number = ParseUnsigned(std::string_view(arg).substr(0, eq), count);
  // ParseUnsigned has only an upper limit, so 0 is refused here. With a count of 0 no planet
  // number passes.
  if (!number || *number == 0) return false;
  k = *number;
  rest = arg.substr(eq + 1);
  return true;
}

bool ParseSlots(const std::string& list, std::vector<std::uint8_t>& slots) {
  // A second --slots for the same planet replaces the first list instead of adding to it.
  slots.clear();
  std::size_t start = 0;
  for (;;) {
    std::size_t comma = list.find(',', start);
    // Without a further comma the length is npos, which takes the rest of the text. For "5,9" the
    // first item starts at 0 with length 1, the second at 2 and runs to the end.
    std::string_view item =
        std::string_view(list).substr(start, comma == std::string::npos ? comma : comma - start);
    auto byte = ParseUnsigned(item, 0xFF);
    // Tested before the push, so 20 bytes are accepted and a 21st is refused.
    if (!byte || slots.size() == kSlotCount) return false;
    slots.push_back(static_cast<std::uint8_t>(*byte));
    if (comma == std::string::npos) return true;
    start = comma + 1;
  }
}

int Refused(std::uint16_t code, const std::string& dir) {
  std::printf("%u\n", static_cast<unsigned>(code));
  std::fprintf(stderr, "orbits-sim: ORBITS.DAT in %s was not written (DOS error %u, %s)\n",
               dir.c_str(), static_cast<unsigned>(code), ErrorName(code));
  return 1;
}

// Every directory of `dir` (ending with a separator) that is missing, shallowest first; 0
// or the DOS code of the one that could not be made.
std::uint16_t MakeDirs(platform::Dos& dos, platform::IoStatus& io, const std::string& dir) {
  // Starts at 1 so that a leading separator never gives an empty level. "C:\A\B\" yields "C:",
  // which is skipped, then "C:\A" and "C:\A\B"; without the final separator the last level would
  // not be made.
  for (std::size_t i = 1; i < dir.size(); ++i) {
    if (dir[i] != '/' && dir[i] != '\\') continue;
    const std::string level = dir.substr(0, i);
    if (level.back() == ':' || dos.Names().Resolve(level).exists) continue;
    dos.Names().MkDir(level);
    if (const std::uint16_t code = io.Take()) return code;
  }
  return 0;
}

}  // namespace

int Make(const std::vector<std::string>& args, const Environment& env) {
  if (args.size() < 2) return Usage();
  const auto count = ParseUnsigned(args[1], kMaxPlanets);
  if (!count) return Usage();
  // Holds only planets named in an option; several options for one planet add up in its entry.
  std::map<std::uint32_t, Planet> planets;
  for (std::size_t i = 2; i < args.size(); ++i) {
    if (i + 1 >= args.size()) return Usage();
    const std::string& opt = args[i];
    const std::string& value = args[++i];
    std::uint32_t k = 0;
    std::string rest;
    bool ok = false;
    if (opt == "--name") {
      ok = SplitPlanet(value, *count, k, rest);
      if (ok) planets[k].name = rest;
    } else if (opt == "--deleted") {
      // The added '=' lets SplitPlanet read a bare number: "4" becomes "4=", with an empty rest.
      ok = SplitPlanet(value + "=", *count, k, rest);
      if (ok) planets[k].deleted = true;
    } else if (opt == "--slots") {
      // SplitPlanet must succeed first, since planets[k] creates an entry for whatever k holds.
      ok = SplitPlanet(value, *count, k, rest) && ParseSlots(rest, planets[k].slots);
    }
    if (!ok) return Usage();
  }

  // An empty directory would quietly mean the current one.
  if (args[0].empty()) return Usage();

  platform::IoStatus io;
  const std::unique_ptr<platform::Dos> started = StartDos(io, env);
  if (!started) return 1;
  platform::Dos& dos = *started;
  std::string dir = args[0];
  if (dir.back() != '/' && dir.back() != '\\') dir += '\\';
  // Written beside the old file and renamed over it only when whole, so a failed write
  // leaves the old one as it was.
  if (const std::uint16_t code = MakeDirs(dos, io, dir)) return Refused(code, args[0]);
  const std::string temp = dir + "ORBITS.$$$";
  platform::DosReply file = dos.CreateHandle(temp, 0);
  if (file.error != 0) return Refused(file.error, args[0]);
  const auto handle = static_cast<std::uint16_t>(file.value);
  std::uint16_t code = 0;
  // Records follow one another in number order, so planet K starts at byte (K - 1) * 2269.
  for (std::uint32_t k = 1; k <= *count && code == 0; ++k) {
    auto it = planets.find(k);
    const auto rec = PlanetRecord(static_cast<int>(k), it == planets.end() ? Planet{} : it->second);
    platform::DosReply w = dos.WriteHandle(handle, reinterpret_cast<const char*>(rec.data()),
                                           static_cast<std::uint16_t>(rec.size()));
    // A write can report no error and still store fewer bytes, so the length is compared too.
    if (w.error != 0 || w.value != rec.size()) code = w.error != 0 ? w.error : 101;
  }
  // The handle is closed even after a failed write, and before the file is renamed or erased. An
  // earlier write error is kept over the result of the close.
  if (std::uint16_t closed = dos.CloseHandle(handle); code == 0) code = closed;
  if (code == 0) {
    dos.Names().Replace(temp, dir + "ORBITS.DAT");
    code = io.Take();
  }
  if (code != 0) {
    dos.Names().Erase(temp);
    return Refused(code, args[0]);
  }
  return 0;
}

}  // namespace orbits_sim
