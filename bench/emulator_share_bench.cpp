// What sharing with the DOS emulators costs an open and close of a file, side by side: the
// DOS layer without the emulators' claim, with it while no dosemu2 has ever run (its lock
// root absent: the default on a machine without it), and with a dosemu2 lock root present.

#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "base/io_status.h"
#include "dos/dos.h"
#include "emulators/emulator_hook.h"

namespace {

namespace fs = std::filesystem;

enum class Setup { kOursOnly, kNoEmulatorRan, kDosemu2Ran };

void OpenClose(benchmark::State& state, Setup setup) {
  std::string base = (fs::temp_directory_path() / "emulator_share_bench.XXXXXX").string();
  if (mkdtemp(base.data()) == nullptr) {
    state.SkipWithError("mkdtemp");
    return;
  }
  std::ofstream(base + "/IGM1.DAT") << "Other|OTHER.EXE\r\n";
  const std::string root = base + "/locks";
  if (setup == Setup::kDosemu2Ran) mkdir(root.c_str(), 0755);
  {
    platform::IoStatus io;
    platform::Dos dos(io, platform::dos::MakeEmulatorHook({}));
    platform::dos::EmulatorSettings settings;
    settings.dosemu2_roots = {root};
    dos.SetClaimHook(setup == Setup::kOursOnly ? nullptr
                                               : platform::dos::MakeEmulatorHook(settings));
    const std::string name = base + "/IGM1.DAT";
    for (auto _ : state) {
      // The append's open: compatibility, read and write.
      platform::DosReply r = dos.OpenHandle(name, 0x02);
      if (r.error != 0) {
        state.SkipWithError("open refused");
        break;
      }
      dos.CloseHandle(static_cast<std::uint16_t>(r.value));
    }
  }
  std::error_code ec;
  fs::remove_all(base, ec);
}

void BM_OpenCloseOursOnly(benchmark::State& state) {
  OpenClose(state, Setup::kOursOnly);
}
BENCHMARK(BM_OpenCloseOursOnly);

void BM_OpenCloseNoEmulatorRan(benchmark::State& state) {
  OpenClose(state, Setup::kNoEmulatorRan);
}
BENCHMARK(BM_OpenCloseNoEmulatorRan);

void BM_OpenCloseDosemu2Ran(benchmark::State& state) {
  OpenClose(state, Setup::kDosemu2Ran);
}
BENCHMARK(BM_OpenCloseDosemu2Ran);

}  // namespace
BENCHMARK_MAIN();
