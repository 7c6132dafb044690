// Holds a file open in a given DOS access and sharing mode, as a game program would.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <string>

#include "base/io_status.h"
#include "commands.h"
#include "dos/dos.h"
#include "dosbase/dos_constants.h"
#include "emulators/emulator_hook.h"
#include "emulators/emulator_share.h"
#include "numbers.h"

namespace orbits_sim {

namespace {

// Sleeps the full time even when signals arrive: nanosleep writes the unslept remainder back into
// `left`, so a retry continues instead of starting over. 0.5 becomes tv_sec 0 and tv_nsec
// 500000000. The value must not be negative, which ParseSeconds ensures.
void SleepSeconds(double seconds) {
  timespec left{};
  left.tv_sec = static_cast<time_t>(seconds);
  left.tv_nsec = static_cast<long>((seconds - static_cast<double>(left.tv_sec)) * 1e9);
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

// The code on stdout, where a test waiting for "holding" reads it, and why on stderr.
int NotHeld(const std::string& name, std::uint8_t mode, std::uint16_t code) {
  std::printf("%u\n", static_cast<unsigned>(code));
  std::fflush(stdout);
  std::fprintf(stderr, "orbits-sim: %s was not opened in mode 0x%02X (DOS error %u, %s)\n",
               name.c_str(), static_cast<unsigned>(mode), static_cast<unsigned>(code),
               ErrorName(code));
  return 1;
}

}  // namespace

// Holds the file with nothing but one emulator's locks, as a game program under that
// emulator holds it: "dosemu2" (its lock root made as dosemu2 makes it at start) or
// "dosbox-x".
int HoldAs(const std::string& scheme, const std::string& name, std::uint8_t mode, double seconds,
           const Environment& env) {
  platform::dos::EmulatorSettings settings;
  std::string message;
  if (!platform::dos::EmulatorSettingsOf(env.share, env.drives, settings, message)) {
    std::fprintf(stderr, "orbits-sim: %s\n", message.c_str());
    return 2;
  }
  settings.dosemu2 = scheme == "dosemu2";
  settings.dosbox_x = scheme == "dosbox-x";
  settings.dosemu2_owner_roots = false;  // dosemu2 keeps its locks in its own user's root
  if (!settings.dosemu2 && !settings.dosbox_x) return Usage();
  if (settings.dosemu2) {
    if (settings.dosemu2_roots.empty()) {
      settings.dosemu2_roots.push_back(platform::dos::DefaultDosemu2Root(getuid()));
    }
    for (const std::string& root : settings.dosemu2_roots) mkdir(root.c_str(), 0755);
  }
  platform::IoStatus io;
  platform::Dos dos(io, platform::dos::MakeEmulatorHook({}));
  const platform::dos::HostName h = dos.Names().Resolve(name);
  if (h.error != 0 || !h.exists) return NotHeld(name, mode, h.error != 0 ? h.error : 2);
  const unsigned access = mode & platform::dos::kAccessMask;
  const int flags = access == platform::dos::kAccessRead    ? O_RDONLY
                    : access == platform::dos::kAccessWrite ? O_WRONLY
                                                            : O_RDWR;
  const int fd = open(h.path.c_str(), flags | O_CLOEXEC);
  if (fd < 0) return NotHeld(name, mode, 5);
  platform::dos::EmulatorShare share(settings);
  platform::dos::EmulatorClaim claim;
  const std::uint16_t code = share.Claim(fd, h.path, mode, claim);
  if (code != 0) {
    close(fd);
    return NotHeld(name, mode, code);
  }
  std::printf("holding\n");
  std::fflush(stdout);
  SleepSeconds(seconds);
  claim.Release();
  close(fd);
  return 0;
}

int Hold(const std::vector<std::string>& args, const Environment& env) {
  if (args.size() != 3 && !(args.size() == 5 && args[3] == "--as")) return Usage();
  const auto mode = ParseUnsigned(args[1], 0xFF);
  const auto seconds = ParseSeconds(args[2]);
  if (!mode || !seconds) return Usage();
  if (args.size() == 5)
    return HoldAs(args[4], args[0], static_cast<std::uint8_t>(*mode), *seconds, env);

  platform::IoStatus io;
  const std::unique_ptr<platform::Dos> started = StartDos(io, env);
  if (!started) return 1;
  platform::Dos& dos = *started;
  platform::DosReply r = dos.OpenHandle(args[0], static_cast<std::uint8_t>(*mode));
  if (r.error != 0) return NotHeld(args[0], static_cast<std::uint8_t>(*mode), r.error);
  std::printf("holding\n");
  std::fflush(stdout);
  SleepSeconds(*seconds);
  dos.CloseHandle(static_cast<std::uint16_t>(r.value));
  return 0;
}

}  // namespace orbits_sim
