#pragma once
// The DOS file system as the program sees it, on Linux: drive C: is the host root, names are
// found without regard to case, DOS sharing modes hold between processes, and failures are
// DOS codes.
//
// Two levels: the handle calls (OpenHandle .. CloseHandle) answer like the DOS functions,
// with an error code and a value, and never touch the pending I/O result; everything else
// (directories, text files, record files) leaves its failure pending in the IoStatus, where
// the caller reads it or a checked operation reports it. Each part is an interface of its
// own (dos_parts.h), said there; code that needs only one takes that one. The Dos is the
// handle calls, and holds the other parts as objects of their own: the drives, directories
// and names (DosPaths, dos_paths.h), the text files and the record files (dos_text_files.h,
// dos_record_files.h).

#include <fcntl.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/io_status.h"
#include "base/str.h"
#include "dos/claimed_file.h"
#include "dos/dos_names.h"
#include "dos/dos_parts.h"
#include "dos/dos_paths.h"
#include "dos/dos_record_files.h"
#include "dos/dos_text_files.h"
#include "dos/host_files.h"
#include "dos/record_file.h"
#include "dos/text_file.h"
#include "dosbase/claim_hook.h"
#include "dosbase/dos_drives.h"

namespace platform {

class Dos final : public HandleCalls, private HandleHost, private FileMoves {
 public:
  // Standard input and output: the handles an empty text-file name stands for.
  static constexpr std::uint16_t kStdIn = 0;
  static constexpr std::uint16_t kStdOut = 1;
  static constexpr std::uint16_t kStdErr = 2;

  // C: is the host root; the current directory is the host's working directory. Every
  // claim of ours is joined by `hook`'s, the emulators' schemes (none: our own alone).
  explicit Dos(IoStatus& io, std::unique_ptr<dos::ClaimHook> hook = nullptr);
  // The drives given; the current drive is the one whose root holds the host's working
  // directory (the longest root wins).
  Dos(IoStatus& io, dos::DriveMap drives, std::unique_ptr<dos::ClaimHook> hook = nullptr);
  ~Dos();  // closes whatever is still open

  Dos(const Dos&) = delete;
  Dos& operator=(const Dos&) = delete;

  // HandleCalls: the open mode, and the calls below.
  std::uint8_t OpenMode() const override { return open_mode_; }
  void SetOpenMode(std::uint8_t mode) override { open_mode_ = mode; }

  // Whether a host device (a character device under a file's name, /dev/zero planted as a
  // data file) opens like DOS's own devices, or only the DOS device names (NUL, CON...) do.
  // A program that opens only its own data files turns host devices off.
  void SetHostDevices(bool allowed) { host_devices_ = allowed; }

  // Not a DOS code: the file was changed by someone since its fingerprint was taken.
  static constexpr std::uint16_t kChangedMeanwhile = 0xFFFD;
  // What an open handle's file holds now; 0 or the DOS code.
  std::uint16_t Fingerprint(std::uint16_t handle, dos::Fingerprint& out) const;
  // The same, where `read` has taken the file's first bytes as they were read.
  std::uint16_t Fingerprint(std::uint16_t handle, dos::FingerprintHash& read,
                            dos::Fingerprint& out) const;
  // The size of an open handle's file in bytes, past the 4 GiB that a DOS position can
  // reach too; 0 or the DOS code.
  std::uint16_t SizeOf(std::uint16_t handle, std::uint64_t& bytes) const;

  // HandleCalls.
  DosReply OpenHandle(std::string_view name, std::uint8_t mode,
                      LinkRule links = LinkRule::kFollowForReading) override;
  std::uint16_t TestOpen(std::string_view name, std::uint8_t mode,
                         LinkRule links = LinkRule::kFollowForReading) override;
  DosReply CreateHandle(std::string_view name, std::uint8_t attributes) override;
  DosReply CreateNewHandle(std::string_view name, std::uint8_t attributes) override;
  DosReply CreateNewWhole(std::string_view name, std::uint8_t attributes) override;
  DosReply CreateScratchHandle(std::string_view name) override;
  // Whether the directory takes a new file, found by making one without a name (which no one
  // sees and which leaves the directory as it was): 0 or the DOS code a create would give;
  // nothing where the file system cannot make a file without a name.
  std::optional<std::uint16_t> ProbeNewFile(std::string_view dir);
  DosReply ReadHandle(std::uint16_t handle, char* buffer, std::uint16_t count) override;
  DosReply WriteHandle(std::uint16_t handle, const char* buffer, std::uint16_t count) override;
  DosReply WriteAtEnd(std::uint16_t handle, const char* buffer, std::uint16_t count) override;
  DosReply SeekHandle(std::uint16_t handle, std::int32_t offset, std::uint8_t origin) override;
  std::uint16_t CloseHandle(std::uint16_t handle) override;
  DosReply ReadAt(std::uint16_t handle, std::uint32_t offset, char* buffer,
                  std::uint16_t count) override;
  std::uint16_t ReachesEnd(std::uint16_t handle) override;
  std::uint16_t TestWriters(std::string_view name) override;
  std::uint16_t HoldAsOnlyWriter(std::uint16_t handle) override;
  void LetOthersOpen(std::uint16_t handle) override;
  bool HeldAlone(std::uint16_t handle) const override;
  std::size_t OpenHandleCount() const { return handles_.size(); }

  // A second sharing protocol, taken beside our own at every open, create, erase, rename
  // and replace. Set before anything is opened; false (and nothing changes) otherwise.
  bool SetClaimHook(std::unique_ptr<dos::ClaimHook> hook);

  // Drives, directories and names; the text files and the record files, each over this
  // Dos's handle calls.
  DosPaths& Names() { return names_; }
  const DosPaths& Names() const { return names_; }
  TextFiles& Texts() { return texts_; }
  RecordFiles& Records() { return records_; }

 private:
  // How often a name is looked up again when the file it led to was erased or renamed
  // between our open and our claim; each such step takes microseconds.
  static constexpr unsigned kNameRetries = 1000;

  using Place = dos::Place;

  // FileMoves: the erase, rename and replace that DosPaths hands on.
  void Erase(std::string_view name) override;
  void Rename(std::string_view from, std::string_view to) override;
  void Replace(std::string_view from, std::string_view to) override;
  std::uint16_t ReplaceUnchanged(std::string_view from, std::string_view to,
                                 const dos::Fingerprint& was) override;
  std::uint16_t EraseUnchanged(std::string_view name, const dos::Fingerprint& was) override;

  int HostFd(std::uint16_t handle) const override;
  DosReply AddHandle(dos::ClaimedFile file, std::string host_path = {}, bool created = false);
  // A write at the description's position (or, appending, its end).
  DosReply WriteHere(std::uint16_t handle, int fd, const char* buffer, std::uint16_t count);
  // An open, or with `test` only the code it would give (0, or the refusal).
  DosReply OpenOrTest(std::string_view name, std::uint8_t mode, LinkRule links, bool test);
  // A new file, claimed before anyone can open it; nothing when the name appeared meanwhile.
  // `whole`: named only at its close (see CreateNewWhole).
  std::optional<DosReply> CreateNew(const dos::HostName& h, std::uint8_t attributes,
                                    bool whole = false);
  DosReply CreateNewOnly(std::string_view name, std::uint8_t attributes, bool whole);
  // The claim that erasing or renaming the file `h` names needs, held in `held`; 0 (also
  // for a name that is no regular file: nobody holds it open), a DOS code, or
  // dos::kClaimOnTheMove when the name must be looked up again.
  // `leased`, when given, tells whether the hold includes a write lease.
  // `name` is the name in the directory `at` that `h` was resolved to. `seen`, when given,
  // gets what the hold found of the held file.
  std::uint16_t HoldToMove(const dos::HostName& h, int at, const std::string& name,
                           dos::ClaimedFile& held, bool* leased = nullptr,
                           struct stat* seen = nullptr);
  std::uint16_t EraseName(std::string_view name, const dos::Fingerprint* was);
  std::uint16_t EraseLeased(const Place& place, int fd);
  // The replaced or erased file `old`, gone from its name: its lease and claims given up,
  // the file kept open for CarryOverAppended.
  static void KeepForLateOpener(dos::ClaimedFile& old);
  // What was appended to the replaced or erased file `old` after the `was` it was checked to
  // be goes to the end of `name` (made when absent). 0, or the DOS code.
  std::uint16_t CarryOverAppended(const dos::ClaimedFile& old, const dos::Fingerprint& was,
                                  std::string_view name);
  std::uint16_t MoveName(std::string_view from, std::string_view to, bool replace,
                         const dos::Fingerprint* was);

  IoStatus& io_;
  DosPaths names_;
  std::uint8_t open_mode_ = 2;
  bool host_devices_ = true;
  unsigned aside_count_ = 0;
  std::unique_ptr<dos::ClaimHook> hook_;  // outlives every handle that used it
  // An open handle, and what its close owes the disk: what was written is synced, and a
  // file this handle made gets its directory entry synced too.
  struct HandleEntry {
    dos::ClaimedFile file;
    std::string host_path;
    bool written = false;
    bool created = false;
    bool scratch = false;
    // Where the handle's description stands, as our own calls left it (no one else moves
    // it): kUnknown after a move the host alone knows the end of, kNotKept on a device,
    // whose position means nothing. Saves asking the host where it already is.
    std::int64_t at = kNotKept;
    // The status flags to put back before a write at the position, once WriteAtEnd made the
    // description append; -1 while it does not.
    int unappend = -1;
    // The file's size as the open's last look at its name found it, for a FileSize asked
    // before the handle does anything else; -1 after.
    std::int64_t size_seen = -1;
    // Made to appear whole: unnamed until its close (`unnamed`), or, where the host cannot
    // make a file without a name, erased at its close after a failed write.
    bool whole = false;
    bool unnamed = false;
    bool write_failed = false;
    bool held_alone = false;  // HoldAsOnlyWriter's lease is on
    dos::DirRef dir;          // a whole file's directory, opened when it was made
  };
  std::int64_t* PositionForUse(std::uint16_t handle) override;
  std::int64_t TakeSizeSeen(std::uint16_t handle) override;
  // The close of a file made by CreateNewWhole: named, or gone.
  static std::uint16_t CloseWhole(HandleEntry& open);
  // The scratch files this run made and still has under their names.
  struct ScratchFile {
    dev_t dev = 0;
    ino_t ino = 0;
    // The description that made it, kept from its handle's close to its move: the move
    // syncs through it rather than opening the file again.
    dos::ClaimedFile kept;
  };
  bool IsScratch(const std::string& host_path, const struct stat& st) const;
  std::map<std::string, ScratchFile> scratch_;
  std::map<std::uint16_t, HandleEntry> handles_;
  DosTextFiles texts_{*this, *this, io_};
  DosRecordFiles records_{*this, *this, io_};
};

}  // namespace platform
