#include "harness/drive_site.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace bench {

namespace fs = std::filesystem;

namespace {

constexpr char kModuleName[] = "`%D`7u`9s`!k's Satell`9i`7t`%e";

void MakeDir(const std::string& path, mode_t mode) {
  if (mkdir(path.c_str(), mode) != 0 || chmod(path.c_str(), mode) != 0)
    throw std::runtime_error("cannot make " + path);
}

// Written and synced, with its directory: a measured run that syncs pays for its own writes
// only.
void WriteFile(const std::string& path, const std::string& text) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  bool ok = fd >= 0 && write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) &&
            fsync(fd) == 0;
  if (fd >= 0) ok = close(fd) == 0 && ok;
  const std::string dir = path.substr(0, path.rfind('/'));
  int dir_fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ok = ok && dir_fd >= 0 && fsync(dir_fd) == 0;
  if (dir_fd >= 0) close(dir_fd);
  if (!ok) throw std::runtime_error("cannot write " + path);
}

}  // namespace

DriveSite::DriveSite(const std::string& duskcfg, SiteShape shape) {
  std::string pattern = (fs::temp_directory_path() / "dusk-site-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
  // As the programs see it through /proc/self/exe, so that both map it back to C:.
  root_ = fs::canonical(pattern).string();
  try {
    MakeDir(root_ + "/HOME", 0755);
    fs::copy_file(duskcfg, root_ + "/HOME/duskcfg");
    fs::copy_file(BENCH_FLOOR, root_ + "/HOME/bench-floor");
    // The module's own program, which the line names: without it every install would end
    // with the warning that it is missing, which no installed module's sysop sees.
    WriteFile(root_ + "/HOME/DUSK.EXE", "");
    // The DOS name, and the host's: the same, or in lower case.
    auto host = [&](std::string name) {
      if (shape.lower)
        for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      return name;
    };
    std::string dos_game = "C:";
    game_ = root_;
    for (int level = 1; level < shape.depth; ++level) {
      const std::string name = (level < 10 ? "D0" : "D") + std::to_string(level);
      // Appended piece by piece: GCC 12 at -O3 takes "/" + a temporary for an overlap.
      game_ += '/';
      game_ += host(name);
      dos_game += '\\';
      dos_game += name;
      MakeDir(game_, 0755);
    }
    game_ += '/';
    game_ += host("GAME");
    dos_game += "\\GAME\\";
    MakeDir(game_, 0755);
    MakeDir(game_ + "/" + host("MAIL"), 0755);
    list_ = game_ + "/" + host("MAIL") + "/" + host("IGM2.DAT");
    ChildRun make;
    make.argv = {Built("orbits-sim"), "make", game_, std::to_string(shape.records)};
    if (RunChild(make).cost.status != 0) throw std::runtime_error("orbits-sim make failed");
    if (shape.lower) fs::rename(game_ + "/ORBITS.DAT", game_ + "/" + host("ORBITS.DAT"));
    // What a first install leaves: the game's directory and planet 2.
    WriteFile(root_ + "/HOME/DUSKIGM.DAT", dos_game + "\r\n2\r\n");
    locks_ = root_ + "/LOCKS";
    if (!shape.lock_root_in.empty()) {
      std::string apart = shape.lock_root_in + "/dusk-locks-XXXXXX";
      if (mkdtemp(apart.data()) == nullptr) throw std::runtime_error("mkdtemp " + apart);
      apart_ = apart;
      locks_ = apart_ + "/LOCKS";
    }
    if (shape.lock_root) {
      MakeDir(locks_, 0755);
      MakeDir(locks_ + "/dosemu2_sh", 0755);
      MakeDir(locks_ + "/dosemu2_ex", 0755);
    }
  } catch (...) {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
    if (!apart_.empty()) fs::remove_all(apart_, ignored);
    throw;
  }
}

DriveSite::~DriveSite() {
  std::error_code ignored;
  fs::remove_all(root_, ignored);
  if (!apart_.empty()) fs::remove_all(apart_, ignored);
}

// The same in every site, so that only the lock root's presence differs between two.
std::vector<std::pair<std::string, std::string>> DriveSite::Env() const {
  return {{"DUSK_DRIVES", "C=" + root_}, {"DUSK_SHARE", "dosbox-x,dosemu2=" + locks_}};
}

ChildRun DriveSite::Duskcfg(std::string keys) const {
  ChildRun run;
  run.argv = {root_ + "/HOME/duskcfg"};
  run.workdir = root_ + "/HOME";
  run.env = Env();
  run.input = std::move(keys);
  return run;
}

ChildRun DriveSite::Floor(std::vector<std::string> args) const {
  ChildRun run;
  run.argv = {root_ + "/HOME/bench-floor"};
  run.argv.insert(run.argv.end(), args.begin(), args.end());
  run.workdir = root_ + "/HOME";
  run.env = Env();
  return run;
}

std::string DriveSite::ModuleLine() const {
  return std::string(kModuleName) + "|C:\\HOME\\DUSK.EXE *\r\n";
}

std::string DriveSite::OtherLine() {
  return "`9Other module|C:\\DOORS\\OTHER.EXE *\r\n";
}

std::string DriveSite::OtherLines(int count) {
  std::string text;
  for (int k = 1; k <= count; ++k)
    text += "`9Other module " + std::to_string(k) + "|C:\\DOORS\\OTHER.EXE *\r\n";
  return text;
}

void DriveSite::SetList(const std::string& text) const {
  WriteFile(list_, text);
  // What an earlier run left unsynced is on disk too, so it is not paid for by the next.
  int fd = open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0 || syncfs(fd) != 0) throw std::runtime_error("cannot sync " + root_);
  close(fd);
}

std::string DriveSite::List() const {
  std::ifstream in(list_, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace bench
