// The whole installer run through a pipe against a program that does nothing: what start-up
// and the menu cost on top of a bare process start.

#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

namespace {

int RunPiped(const char* path, const char* keys) {
  int in[2], out[2];
  if (pipe(in) != 0 || pipe(out) != 0) return -1;
  pid_t pid = fork();
  if (pid == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    close(in[1]);
    close(out[0]);
    execl(path, path, static_cast<char*>(nullptr));
    _exit(127);
  }
  close(in[0]);
  close(out[1]);
  std::string k(keys);
  (void)!write(in[1], k.data(), k.size());
  close(in[1]);
  char buf[4096];
  while (read(out[0], buf, sizeof buf) > 0) {
  }
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return status;
}

void BM_InstallerQuit(benchmark::State& state) {
  std::string path = std::string(DUSK_BINARY_DIR) + "/duskcfg";
  for (auto _ : state) benchmark::DoNotOptimize(RunPiped(path.c_str(), "q"));
}
BENCHMARK(BM_InstallerQuit)->UseRealTime();

void BM_TrueProcess(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(RunPiped("/bin/true", "q"));
}
BENCHMARK(BM_TrueProcess)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
