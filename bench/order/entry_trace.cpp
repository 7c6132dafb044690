// bench-entry-trace: runs a program and writes which of the given functions it entered, in
// the order it first entered them. scripts/function-order turns them into the list the
// linker lays out first. Each function start gets a breakpoint that is taken away at its
// first hit, so the program runs at nearly full speed, on the processor itself (the string
// functions glibc picks for it are the ones seen).
//
//   bench-entry-trace STARTS OUT -- PROGRAM ARGS...
//
// STARTS: the functions' addresses in the program's file image (its virtual addresses, the
// file being position-independent), hexadecimal, one a line; OUT gets those entered, the
// same way. The program keeps this process's standard descriptors; its exit status is this
// one's.

#include <sys/ptrace.h>
#include <sys/types.h>
#include <sys/user.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Where the program file's image starts: its lowest mapping, once it has been loaded.
unsigned long long ImageStart(pid_t pid) {
  char exe[4096];
  const std::string proc = "/proc/" + std::to_string(pid);
  const ssize_t n = readlink((proc + "/exe").c_str(), exe, sizeof exe - 1);
  if (n <= 0) return 0;
  const std::string path(exe, static_cast<std::size_t>(n));
  std::ifstream maps(proc + "/maps");
  std::string line;
  unsigned long long start = 0;
  while (std::getline(maps, line)) {
    if (line.size() < path.size() || line.compare(line.size() - path.size(), path.size(), path))
      continue;
    unsigned long long from = 0;
    if (std::sscanf(line.c_str(), "%llx-", &from) == 1 && (start == 0 || from < start))
      start = from;
  }
  return start;
}

// Puts `byte` at `address` of the program; the byte that was there, or -1.
int PokeByte(pid_t pid, unsigned long long address, unsigned char byte) {
  // ptrace takes the other process's addresses, and the word it writes, as pointers.
  void* at = reinterpret_cast<void*>(address);  // NOLINT(performance-no-int-to-ptr)
  errno = 0;
  long word = ptrace(PTRACE_PEEKTEXT, pid, at, nullptr);
  if (errno != 0) return -1;
  unsigned char bytes[sizeof word];
  std::memcpy(bytes, &word, sizeof word);
  const unsigned char was = bytes[0];
  bytes[0] = byte;
  std::memcpy(&word, bytes, sizeof word);
  void* data = reinterpret_cast<void*>(word);  // NOLINT(performance-no-int-to-ptr)
  if (ptrace(PTRACE_POKETEXT, pid, at, data) != 0) return -1;
  return was;
}

}  // namespace

int main(int argc, char** argv) {
#if defined(__x86_64__)
  if (argc < 5 || std::strcmp(argv[3], "--") != 0) {
    std::fputs("usage: bench-entry-trace STARTS OUT -- PROGRAM ARGS...\n", stderr);
    return 2;
  }
  std::vector<unsigned long long> starts;
  {
    std::ifstream in(argv[1]);
    unsigned long long a = 0;
    while (in >> std::hex >> a) starts.push_back(a);
  }
  const pid_t pid = fork();
  if (pid < 0) return 1;
  if (pid == 0) {
    ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
    execv(argv[4], argv + 4);
    _exit(127);
  }
  int status = 0;
  // Stopped at the exec: the image is in place, nothing of it has run.
  if (waitpid(pid, &status, 0) != pid || !WIFSTOPPED(status)) return 1;
  ptrace(PTRACE_SETOPTIONS, pid, nullptr, PTRACE_O_EXITKILL);
  const unsigned long long base = ImageStart(pid);
  constexpr unsigned char kBreakpoint = 0xCC;         // int3
  std::map<unsigned long long, unsigned char> armed;  // address in the image: its own byte
  for (unsigned long long a : starts) {
    if (armed.count(a) != 0) continue;
    const int was = PokeByte(pid, base + a, kBreakpoint);
    if (was >= 0) armed[a] = static_cast<unsigned char>(was);
  }
  std::vector<unsigned long long> entered;
  int pass_on = 0;
  for (;;) {
    if (ptrace(PTRACE_CONT, pid, nullptr, pass_on) != 0) break;
    if (waitpid(pid, &status, 0) != pid) break;
    if (WIFEXITED(status) || WIFSIGNALED(status)) break;
    pass_on = WSTOPSIG(status);
    if (pass_on != SIGTRAP) continue;  // the program's own signal: it gets it
    user_regs_struct regs{};
    if (ptrace(PTRACE_GETREGS, pid, nullptr, &regs) != 0) break;
    const auto hit = armed.find(regs.rip - 1 - base);
    if (hit == armed.end()) continue;
    // Its own byte back, and the instruction run again from its start.
    PokeByte(pid, regs.rip - 1, hit->second);
    regs.rip -= 1;
    ptrace(PTRACE_SETREGS, pid, nullptr, &regs);
    entered.push_back(hit->first);
    armed.erase(hit);
    pass_on = 0;
  }
  std::ostringstream text;
  text << std::hex;
  for (unsigned long long a : entered) text << a << '\n';
  std::ofstream(argv[2]) << text.str();
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : 1;
#else
  (void)argc;
  (void)argv;
  std::fputs("bench-entry-trace: only for x86-64\n", stderr);
  return 2;
#endif
}
