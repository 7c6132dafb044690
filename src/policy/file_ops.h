#pragma once
// Small file and directory operations for the dialogues and the error log. Names are DOS
// paths. Which calls are checked (a pending code ends the program with the run-time error
// report) and which leave their code pending is said with each.

#include <cstdint>
#include <functional>
#include <string_view>

#include "base/io_status.h"
#include "base/str.h"
#include "dos/dos.h"
#include "runtime/runtime.h"
#include "share/shared_text.h"

namespace policy {

using platform::Str255;

class FileOps {
 public:
  FileOps(platform::Dos& dos, platform::IoStatus& io, runtime::Runtime& rt)
      : dos_(dos), io_(io), rt_(rt), shared_(dos, dos.Texts()) {}
  FileOps(const FileOps&) = delete;
  FileOps& operator=(const FileOps&) = delete;

  // Opens the file for reading in ShareReadDenyNone and closes it again (checked). Any
  // failure (absent, a directory, refused, held) is false and leaves nothing pending; the
  // open mode stays ShareReadDenyNone.
  bool FileExists(const Str255& name,
                  platform::LinkRule links = platform::LinkRule::kFollowForReading);
  // The open's DOS code: 0 when the file is there and was opened (and closed again).
  std::uint16_t ExistsCode(const Str255& name,
                           platform::LinkRule links = platform::LinkRule::kFollowForReading);
  // Erases a file that exists, unchecked: a refused erase leaves its code pending. A missing
  // file is left alone without a code.
  void EraseFile(const Str255& name);
  // Whether `dir` (no trailing backslash) takes a new file: makes one without a name where
  // the file system can, else a new dir\TEST.TST, erased again (a TEST.TST already there,
  // anyone's or a link, is left alone and a name of this run's own is made instead). A missing
  // directory is false and nothing is created; so is one too long for the probe's whole name.
  bool DirWritable(const Str255& dir);
  // Creates every missing directory of the path, at any depth, and goes back to the drive
  // and directory current before. A path that begins with a separator starts at the root of
  // the current drive; `/` separates as `\` does. A drive letter that names no drive ends the
  // program (15); a directory that cannot be made leaves its code pending.
  void MakePath(const Str255& path);
  // Appends the line and CR LF through the shared driver, creating the file only when it is
  // really absent; with `own_line`, after a line end where the text before lacks one, all
  // in one write. A file that is there but refused (or is a link) is not touched; like any
  // failed open, that leaves 103 pending, and so does a file that another program has open
  // for writing (5: see SharedDriver). Nothing of its own is checked; a code pending before
  // it ends the program first. Gives the DOS code of the open that was refused, 0 when the
  // file was opened and taken.
  std::uint16_t AppendLine(const Str255& line, const Str255& name, bool own_line = false);

  platform::Dos& Dos() { return dos_; }
  runtime::Runtime& Rt() { return rt_; }
  platform::IoStatus& Io() { return io_; }

 private:
  // Runs op and gives the code it left, keeping what was pending before it as it was.
  std::uint16_t OwnCode(const std::function<void()>& op);

  platform::Dos& dos_;
  platform::IoStatus& io_;
  runtime::Runtime& rt_;
  share::SharedDriver shared_;
};

// The directory part of a program's full path, with its last separator; "\" when there is
// none.
Str255 ProgramDirOf(std::string_view path);

}  // namespace policy
