#pragma once
// The DOS layer's drives, directories and names, an object of its own: the drive map and
// the current directory of each drive, the directory listings that names are found in
// without regard to case, and this program's own path. Erasing, renaming and replacing a
// file need the claims of the handle calls, which the Dos gives it as FileMoves.

#include <fcntl.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/io_status.h"
#include "dos/dir_listings.h"
#include "dos/dos_names.h"
#include "dos/dos_parts.h"
#include "dos/host_files.h"
#include "dosbase/dos_drives.h"

namespace platform {

namespace dos {

// Where a name's operation works: the directory that holds it, opened once, and the name
// in it; a device's own path as it is.
struct Place {
  DirRef dir;
  std::string name;
  int at() const { return dir.IsOpen() ? dir.fd() : AT_FDCWD; }
  // 0, or the DOS code of the directory's open.
  std::uint16_t Open(const HostName& h);
};

}  // namespace dos

// The moves of files, which take the claims that the handle calls keep.
class FileMoves {
 public:
  virtual void Erase(std::string_view name) = 0;
  virtual void Rename(std::string_view from, std::string_view to) = 0;
  virtual void Replace(std::string_view from, std::string_view to) = 0;
  virtual std::uint16_t ReplaceUnchanged(std::string_view from, std::string_view to,
                                         const dos::Fingerprint& was) = 0;
  virtual std::uint16_t EraseUnchanged(std::string_view name, const dos::Fingerprint& was) = 0;

 protected:
  ~FileMoves() = default;
};

class DosPaths final : public DosNames {
 public:
  // The current drive is the one whose root holds the host's working directory (the
  // longest root wins).
  DosPaths(IoStatus& io, dos::DriveMap drives, FileMoves& moves);
  DosPaths(const DosPaths&) = delete;
  DosPaths& operator=(const DosPaths&) = delete;

  // Why the working directory cannot be a DOS current directory; empty when it can.
  const std::string& StartUpProblem() const { return start_problem_; }
  // Why this program's own file has no usable DOS path (gone, on no drive, no DOS
  // name); empty when it has one.
  std::string ProgramProblem() const;
  std::string ProgramPath() const;  // this program's file

  char CurrentDrive() const override { return drives_.current; }
  std::string CurrentDir() const override;
  dos::HostName Resolve(std::string_view name) const override;
  // With the last name's lookup as `leaf` asks.
  dos::HostName Resolve(std::string_view name, dos::LeafLookup leaf) const {
    return dos::Resolve(name, drives_, listings_, leaf);
  }
  void ChDir(std::string_view name) override;
  void MkDir(std::string_view name) override;
  void Erase(std::string_view name) override { moves_.Erase(name); }
  void Rename(std::string_view from, std::string_view to) override { moves_.Rename(from, to); }
  void Replace(std::string_view from, std::string_view to) override { moves_.Replace(from, to); }
  // Replace and Erase for a file read before: done only while the target is still exactly
  // what `was` says (checked while no one else can open it), else Dos::kChangedMeanwhile
  // and nothing done. The result is returned, not left pending.
  std::uint16_t ReplaceUnchanged(std::string_view from, std::string_view to,
                                 const dos::Fingerprint& was) {
    return moves_.ReplaceUnchanged(from, to, was);
  }
  std::uint16_t EraseUnchanged(std::string_view name, const dos::Fingerprint& was) {
    return moves_.EraseUnchanged(name, was);
  }
  // One operation of the program: one dialogue step, from the key that starts it to the
  // next wait for a key, or one command. The directories its lookups reach are opened once
  // and held until it ends (see dos::OperationDirs): its names are found and its files
  // opened, made and moved through them, and no way there is looked up or checked twice.
  // Between operations, and without one, every way is checked again at each lookup.
  void BeginOperation() { listings_.Operation().Begin(); }
  void EndOperation() { listings_.Operation().End(); }
  // Keeps other runs of this program from changing files of the directory that holds
  // `name` until `lock` is released (see dos::UpdateLock); 0 or 5.
  std::uint16_t LockForUpdate(std::string_view name, dos::UpdateLock& lock, int wait_ms);
  FileKind KindOf(std::string_view name, LinkRule links) const override;
  std::vector<std::string> NamesIn(std::string_view dir) const override;
  // The names in `dir`, as NamesIn gives them, where `dir` is this program's own directory
  // and the DOS layer would reach it by the very host path the kernel names for the
  // program's file: then it is read through that path, with no lookup on the way. Nothing
  // where it is some other directory, is reached otherwise, or cannot be read.
  std::optional<std::vector<std::string>> NamesInProgramDir(std::string_view dir) const;

 private:
  const std::string& ProgramHostPath() const;

  IoStatus& io_;
  FileMoves& moves_;
  dos::DriveState drives_;
  // Memory only: a listing is served while its directory is unchanged, so no result differs.
  mutable dos::DirListings listings_;
  std::string start_problem_;
  mutable std::string program_host_;
  mutable std::string program_dos_;
};

// An operation for as long as it lives (see DosPaths::BeginOperation).
class DosOperation {
 public:
  explicit DosOperation(DosPaths& names) : names_(names) { names_.BeginOperation(); }
  ~DosOperation() { names_.EndOperation(); }
  DosOperation(const DosOperation&) = delete;
  DosOperation& operator=(const DosOperation&) = delete;

 private:
  DosPaths& names_;
};

}  // namespace platform
