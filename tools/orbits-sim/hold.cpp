// Holds a file open in a given DOS access and sharing mode, as a game program would.

#include <cerrno>
#include <cstdio>
#include <ctime>

#include "commands.h"
#include "numbers.h"
#include "platform/dos/dos.h"
#include "platform/io_status.h"

namespace orbits_sim {

namespace {

void SleepSeconds(double seconds) {
  timespec left{};
  left.tv_sec = static_cast<time_t>(seconds);
  left.tv_nsec = static_cast<long>((seconds - static_cast<double>(left.tv_sec)) * 1e9);
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

}  // namespace

int Hold(const std::vector<std::string>& args) {
  if (args.size() != 3) return Usage();
  const auto mode = ParseUnsigned(args[1], 0xFF);
  const auto seconds = ParseSeconds(args[2]);
  if (!mode || !seconds) return Usage();

  platform::IoStatus io;
  const std::unique_ptr<platform::Dos> started = StartDos(io);
  if (!started) return 1;
  platform::Dos& dos = *started;
  platform::DosReply r = dos.OpenHandle(args[0], static_cast<std::uint8_t>(*mode));
  if (r.error != 0) {
    std::printf("%u\n", static_cast<unsigned>(r.error));
    return 1;
  }
  std::printf("holding\n");
  std::fflush(stdout);
  SleepSeconds(*seconds);
  dos.CloseHandle(static_cast<std::uint16_t>(r.value));
  return 0;
}

}  // namespace orbits_sim
