#include "policy/file_ops.h"

#include <unistd.h>

#include <string>

#include "dos/text_file.h"
#include "dosbase/io_codes.h"
#include "share/share_mode.h"

namespace policy {

namespace {

using namespace platform::io_codes;

bool IsSeparator(char c) {
  return c == '\\' || c == '/';
}

// The probe's name when TEST.TST is taken: one no other run (or user) has reason to make.
std::string OwnProbeName() {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string name = "\\DK";
  const auto run = static_cast<unsigned>(getpid());
  for (int shift = 20; shift >= 0; shift -= 4) name += kHex[(run >> shift) & 0xF];
  return name + ".TST";
}

platform::FailureRecord Where(std::string_view operation, std::string_view name) {
  return {std::string(operation), std::string(name), 0};
}

}  // namespace

std::uint16_t FileOps::OwnCode(const std::function<void()>& op) {
  const std::uint16_t earlier = io_.Take();
  op();
  const std::uint16_t own = io_.Take();
  if (earlier != 0) io_.Fail(earlier);
  return own;
}

std::uint16_t FileOps::ExistsCode(const Str255& name, platform::LinkRule links) {
  share::SetShareMode(dos_, share::ShareReadDenyNone);
  // Opened and closed again at once, read only: nothing of it can fail but the open, and
  // where no one holds the file the test is seen by no one.
  const std::uint16_t code = dos_.TestOpen(name, dos_.OpenMode(), links);
  rt_.Check(Where("FileExists", name));
  return code;
}

bool FileOps::FileExists(const Str255& name, platform::LinkRule links) {
  return ExistsCode(name, links) == 0;
}

void FileOps::EraseFile(const Str255& name) {
  if (FileExists(name)) dos_.Names().Erase(name);
}

bool FileOps::DirWritable(const Str255& dir) {
  constexpr std::string_view kProbe = "\\TEST.TST";
  // A name cut at 255 would create and erase some other file.
  if (dir.size() + kProbe.size() > Str255::kCapacity) return false;
  // A file without a name shows it best: nothing another user put in the directory is
  // touched, and the directory is left as it was.
  if (const std::optional<std::uint16_t> probed = dos_.ProbeNewFile(dir)) return *probed == 0;
  // Only a name made new here is written: a TEST.TST that is there already may be another
  // user's, or a link to anything on the host.
  Str255 name = dir + kProbe;
  platform::DosReply made = dos_.CreateScratchHandle(name);
  if (made.error == kFileExists) {
    name = dir + OwnProbeName();
    made = dos_.CreateScratchHandle(name);
  }
  if (made.error != 0) return false;
  const platform::FailureRecord where = Where("DirWritable", name.view());
  if (std::uint16_t code = dos_.CloseHandle(static_cast<std::uint16_t>(made.value)); code != 0) {
    rt_.RuntimeError(code, where);
  }
  rt_.Check(where);
  dos_.Names().Erase(name);
  return true;
}

void FileOps::MakePath(const Str255& path) {
  std::string p(path.view());
  if (p.empty() || !IsSeparator(p.back())) p += '\\';
  const std::string start = dos_.Names().CurrentDir();
  if (p.size() >= 2 && p[1] == ':') {
    dos_.Names().ChDir(p.substr(0, 2));
    rt_.Check(Where("MakePath", p.substr(0, 2)));
  } else if (start.size() < 3) {
    // Nowhere to start from (the current directory has no DOS name): nothing is made.
    io_.Fail(kPathNotFound);
    return;
  } else if (IsSeparator(p.front())) {
    p = start.substr(0, 2) + p;  // from the root of the current drive, as DOS reads it
  } else {
    p = start + (IsSeparator(start.back()) ? "" : "\\") + p;
  }
  // Every level below the root, shallowest first; the root itself is never made.
  bool root = true;
  for (std::size_t i = 0; i < p.size(); ++i) {
    if (!IsSeparator(p[i])) continue;
    if (root) {
      root = false;
      continue;
    }
    const std::string level = p.substr(0, i);
    if (OwnCode([&] { dos_.Names().ChDir(level); }) != 0) {
      dos_.Names().MkDir(level);
      dos_.Names().ChDir(level);
    }
  }
  if (!start.empty()) dos_.Names().ChDir(start);
}

std::uint16_t FileOps::AppendLine(const Str255& line, const Str255& name, bool own_line) {
  platform::TextFileRecord f;
  shared_.AssignShared(f, name, own_line);
  // What an earlier operation left pending ends the program here, as the existence test
  // that came first once did.
  rt_.Check(Where("FileExists", name));
  // The driver's append creates only a file that is really absent (its open's 2 or 3): a file
  // that is there but refused, or a link, is never created over, which would empty another
  // program's list. Its refusal is the open's.
  dos_.Texts().Append(f);
  std::uint16_t code = shared_.SharedDosError();
  dos_.Texts().Write(f, line);
  dos_.Texts().WriteLineEnd(f);
  dos_.Texts().Close(f);
  if (code != 0) return code;
  // Refused at the write (another program writes the file): as a refused open.
  code = shared_.SharedDosError();
  if (code != 0) io_.Fail(kFileNotOpen);
  return code;
}

Str255 ProgramDirOf(std::string_view path) {
  const std::size_t last = path.find_last_of("\\/");
  if (last == std::string_view::npos) return "\\";
  return Str255(path.substr(0, last + 1));
}

}  // namespace policy
