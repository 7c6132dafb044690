#pragma once
// The DOS layer's parts, each a narrow interface, so that code above it can take only the
// part it uses: the handle calls, text files, record files, and names and directories.
// platform::Dos is the handle calls; its Names(), Texts() and Records() are the other
// three, objects of their own that it holds.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/str.h"
#include "dos/dos_names.h"
#include "dos/record_file.h"
#include "dos/text_file.h"

namespace platform {

// Whether an open follows a symbolic link in the name's last place. Writing never does: a
// link planted there must not lead a write (run as root) to some other file of the host.
enum class LinkRule {
  kFollowForReading,  // a read-only open follows it (the game's data may be a link)
  kRefuse,            // even a read refuses it (5): nothing of the link's file is read
};

// What a name is on the host, as far as opening it for data goes.
enum class FileKind {
  kAbsent,   // nothing there (or the way to it is missing)
  kRegular,  // a regular file (a link to one, when links are followed)
  kOther,    // a directory, device, FIFO, socket, or a link where none is followed
};

struct DosReply {
  std::uint16_t error = 0;  // 0, or the DOS code
  std::uint32_t value = 0;  // the handle, the count of bytes, or the position
};

// The handle calls, which answer like the DOS functions, with an error code and a value,
// and never touch the pending I/O result; and the open-mode byte that record-file and
// shared opens hand to DOS.
class HandleCalls {
 public:
  virtual std::uint8_t OpenMode() const = 0;
  virtual void SetOpenMode(std::uint8_t mode) = 0;

  virtual DosReply OpenHandle(std::string_view name, std::uint8_t mode,
                              LinkRule links = LinkRule::kFollowForReading) = 0;
  // The code OpenHandle would give now (0, or its refusal), for a test that would only
  // close the file again: nothing stays claimed or open, and where no one holds the file
  // no other program's claim meets this one even for a moment.
  virtual std::uint16_t TestOpen(std::string_view name, std::uint8_t mode,
                                 LinkRule links = LinkRule::kFollowForReading) = 0;
  // Read/write, compatibility sharing.
  virtual DosReply CreateHandle(std::string_view name, std::uint8_t attributes) = 0;
  // Like CreateHandle, but only where no file of that name is: 80 when there is one (or one
  // appears meanwhile), so that the name is this caller's alone.
  virtual DosReply CreateNewHandle(std::string_view name, std::uint8_t attributes) = 0;
  // Like CreateNewHandle, but the file is named only at its close, once what was written is
  // on the disk: nobody ever finds it empty or in part, and a run killed before leaves
  // nothing. The close gives 101 after a failed write and 80 when the name was taken
  // meanwhile, leaving no file either way. A layer that cannot wait names it at once.
  virtual DosReply CreateNewWhole(std::string_view name, std::uint8_t attributes) {
    return CreateNewHandle(name, attributes);
  }
  // A new file of this run's own, under a name no DOS program knows (a temporary file, a
  // probe): made like CreateNewHandle (80 when the name is taken), but without sharing
  // claims, which no one can meet, and not synced at its close. It is synced when Replace
  // or Rename puts it in place, and erased without ceremony.
  virtual DosReply CreateScratchHandle(std::string_view name) = 0;
  virtual DosReply ReadHandle(std::uint16_t handle, char* buffer, std::uint16_t count) = 0;
  // A write of 0 bytes sets the file's length to the current position.
  virtual DosReply WriteHandle(std::uint16_t handle, const char* buffer, std::uint16_t count) = 0;
  // Like WriteHandle, but at the file's end as it is at the moment of the write, found and
  // written in one step (what another program appends meanwhile is never written over);
  // the position is then just after what was written.
  virtual DosReply WriteAtEnd(std::uint16_t handle, const char* buffer, std::uint16_t count) = 0;
  virtual DosReply SeekHandle(std::uint16_t handle, std::int32_t offset, std::uint8_t origin) = 0;
  virtual std::uint16_t CloseHandle(std::uint16_t handle) = 0;
  // Like ReadHandle at `offset`, the handle's position staying where it is.
  virtual DosReply ReadAt(std::uint16_t handle, std::uint32_t offset, char* buffer,
                          std::uint16_t count);
  // 0 when a DOS position reaches the file's end, else the code a move there gives (5 past
  // 4 GiB); the position may be anywhere afterwards.
  virtual std::uint16_t ReachesEnd(std::uint16_t handle) { return SeekHandle(handle, 0, 2).error; }

  // An append is safe only while no other program has the file open for writing: one that
  // took no lock (a DOS program under plain DOSBox) writes at the end it noted, over what
  // is appended now. Readers do not matter. Each gives 0, or 5 when such a writer is seen.
  // Asked of a name just before it is opened for the append (where our own open for
  // writing would hide the others from the question); 0 for a name that is no file.
  virtual std::uint16_t TestWriters(std::string_view name) = 0;
  // Asked of the append's handle just before its write; where no one else has the file
  // open at all, every new open of it then waits until LetOthersOpen or the close.
  virtual std::uint16_t HoldAsOnlyWriter(std::uint16_t handle) = 0;
  virtual void LetOthersOpen(std::uint16_t handle) = 0;
  // Whether HoldAsOnlyWriter found no one else with the file open and keeps new opens
  // waiting: until LetOthersOpen, the file's end moves only by this handle's writes.
  virtual bool HeldAlone(std::uint16_t /*handle*/) const { return false; }

 protected:
  ~HandleCalls() = default;
};

// Text files. Assign binds the plain driver; an empty name is standard input or output.
// While a code is pending, reads and writes do nothing; a failure is left pending.
class TextFiles {
 public:
  virtual void Assign(TextFileRecord& f, std::string_view name) = 0;
  // Binds the record to the driver whose open is `open`; opens nothing. A record bound anew
  // lets go of the file it had open, its buffer written out as by Close.
  void Assign(TextFileRecord& f, std::string_view name, TextRoutine open);
  virtual void Reset(TextFileRecord& f) = 0;
  virtual void Rewrite(TextFileRecord& f) = 0;
  virtual void Append(TextFileRecord& f) = 0;
  template <std::size_t N>
  void ReadLine(TextFileRecord& f, Str<N>& line) {
    char chars[N];
    std::size_t n = 0;
    if (ReadLineInto(f, chars, N, n)) line.assign(std::string_view(chars, n));
  }
  // Blanks, tabs and line ends first; 0 without an error at the end of the file.
  virtual std::int32_t ReadInt(TextFileRecord& f) = 0;
  virtual void Write(TextFileRecord& f, std::string_view text) = 0;
  virtual void WriteInt(TextFileRecord& f, std::int32_t value) = 0;
  virtual void WriteLineEnd(TextFileRecord& f) = 0;
  virtual bool Eof(TextFileRecord& f) = 0;
  virtual void Close(TextFileRecord& f) = 0;

 protected:
  ~TextFiles() = default;
  virtual bool ReadLineInto(TextFileRecord& f, char* out, std::size_t capacity, std::size_t& n) = 0;
};

// Record files, opened with the open mode; a failure is left pending.
class RecordFiles {
 public:
  virtual void Assign(RecordFile& f, std::string_view name) = 0;
  virtual void Reset(RecordFile& f, std::uint16_t record_size) = 0;
  virtual std::int32_t FileSize(RecordFile& f) = 0;  // whole records
  virtual void Seek(RecordFile& f, std::int32_t record) = 0;
  virtual void Read(RecordFile& f, std::span<std::uint8_t> record) = 0;
  virtual bool Eof(RecordFile& f) = 0;
  virtual void Close(RecordFile& f) = 0;

 protected:
  ~RecordFiles() = default;
};

// Drives, directories and names; a failure is left pending.
class DosNames {
 public:
  virtual char CurrentDrive() const = 0;
  // With its drive letter: "C:\home\sysop", "C:\". Both are empty when the host path cannot
  // be written DOS-style (a `\` in one of its names, a character code page 437 lacks) or
  // lies on no drive.
  virtual std::string CurrentDir() const = 0;
  virtual dos::HostName Resolve(std::string_view name) const = 0;
  virtual void ChDir(std::string_view name) = 0;  // "C:" alone only makes the drive current
  virtual void MkDir(std::string_view name) = 0;
  virtual void Erase(std::string_view name) = 0;
  // A closed file or a directory gets a new name; an existing target is refused (5).
  virtual void Rename(std::string_view from, std::string_view to) = 0;
  // Like Rename, but an existing target is replaced in one step, so at no moment is the
  // target missing.
  virtual void Replace(std::string_view from, std::string_view to) = 0;
  // What the name is: links followed or not.
  virtual FileKind KindOf(std::string_view name, LinkRule links) const = 0;
  // The names in a directory, upper-cased DOS spellings; empty when it cannot be read.
  virtual std::vector<std::string> NamesIn(std::string_view dir) const = 0;

 protected:
  ~DosNames() = default;
};

}  // namespace platform
