#pragma once
// The DOS layer's text files and record files, each an object of its own over the handle
// calls: the Dos holds one of each and hands them out (Dos::Texts, Dos::Records).

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "base/io_status.h"
#include "dos/dos_parts.h"
#include "dos/record_file.h"
#include "dos/text_file.h"

namespace platform {

// What the files ask of an open handle beyond the DOS calls: its host descriptor (the
// standard handles are the host's own), and what the handle calls keep of it.
class HandleHost {
 public:
  // A kept position: not known (after a move only the host knows the end of), or not kept
  // at all (a device, whose position means nothing).
  static constexpr std::int64_t kUnknown = -1;
  static constexpr std::int64_t kNotKept = -2;

  // -1 for a handle that is not open.
  virtual int HostFd(std::uint16_t handle) const = 0;
  // The kept position of a handle about to be used (read, written, moved, asked where it
  // is), null for a handle that is not ours. Being used, it forgets the size its open saw.
  virtual std::int64_t* PositionForUse(std::uint16_t handle) = 0;
  // The file's size as the open's last look at its name found it, given once, for a size
  // asked before the handle does anything else; -1 when none is kept.
  virtual std::int64_t TakeSizeSeen(std::uint16_t handle) = 0;

 protected:
  ~HandleHost() = default;
};

// Plain text files: the text-file machinery (buffering, line ends, numbers, the pending-code
// rule) and the plain driver (compatibility opens, standard input and output for the empty
// name, the Ctrl-Z cut when appending).
class DosTextFiles final : public TextFiles {
 public:
  static constexpr std::uint16_t kStdIn = 0;
  static constexpr std::uint16_t kStdOut = 1;

  DosTextFiles(HandleCalls& handles, HandleHost& host, IoStatus& io)
      : handles_(handles), host_(host), io_(io) {}

  using TextFiles::Assign;
  void Assign(TextFileRecord& f, std::string_view name) override;
  void Reset(TextFileRecord& f) override;
  void Rewrite(TextFileRecord& f) override;
  void Append(TextFileRecord& f) override;
  std::int32_t ReadInt(TextFileRecord& f) override;
  void Write(TextFileRecord& f, std::string_view text) override;
  void WriteInt(TextFileRecord& f, std::int32_t value) override;
  void WriteLineEnd(TextFileRecord& f) override;
  bool Eof(TextFileRecord& f) override;
  void Close(TextFileRecord& f) override;

 private:
  void OpenText(TextFileRecord& f, TextMode mode);
  bool ReadLineInto(TextFileRecord& f, char* out, std::size_t capacity, std::size_t& n) override;
  bool CanRead(TextFileRecord& f);
  bool CanWrite(TextFileRecord& f);
  void Put(TextFileRecord& f, std::string_view text);
  int Peek(TextFileRecord& f);  // the next character, or -1 at the end (or on a failure)

  std::uint16_t PlainOpen(TextFileRecord& f);
  std::uint16_t PlainRead(TextFileRecord& f);
  std::uint16_t PlainWrite(TextFileRecord& f);
  std::uint16_t PlainFlush(TextFileRecord& f);
  std::uint16_t PlainClose(TextFileRecord& f);
  std::uint16_t CutAtCtrlZ(std::uint16_t handle);

  HandleCalls& handles_;
  HandleHost& host_;
  IoStatus& io_;
};

// Record files, opened with the handle calls' open mode.
class DosRecordFiles final : public RecordFiles {
 public:
  DosRecordFiles(HandleCalls& handles, HandleHost& host, IoStatus& io)
      : handles_(handles), host_(host), io_(io) {}

  void Assign(RecordFile& f, std::string_view name) override;
  void Reset(RecordFile& f, std::uint16_t record_size) override;
  std::int32_t FileSize(RecordFile& f) override;
  void Seek(RecordFile& f, std::int32_t record) override;
  void Read(RecordFile& f, std::span<std::uint8_t> record) override;
  bool Eof(RecordFile& f) override;
  void Close(RecordFile& f) override;

 private:
  HandleCalls& handles_;
  HandleHost& host_;
  IoStatus& io_;
};

}  // namespace platform
