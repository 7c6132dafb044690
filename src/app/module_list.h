#pragma once
// Reading a planet's module list line by line, as the text-file machinery splits it (a line
// ends at CR LF, CR or LF; a Ctrl-Z ends the text), but with lines of any length kept whole,
// so that another module's long line is neither cut nor missed, and in bounded memory, so
// that a damaged list with a line of hundreds of megabytes is read like any other.
//
// Also here: a list's name, its copy written out for the uninstall, and the install's
// steps on the list itself (its last line end, the text behind a Ctrl-Z, the append while
// the game holds it).

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "app/checked_steps.h"
#include "base/str.h"
#include "dos/dos_parts.h"
#include "dos/host_files.h"

namespace app {

// The module's coloured display name: it begins our line in a planet's list, and a line
// that holds it anywhere is ours.
inline constexpr char kModuleName[] = "`%D`7u`9s`!k's Satell`9i`7t`%e";

class ListReader {
 public:
  // The name is looked for in the first `seen` characters of each line: the install asks
  // as the game reads a line (255), the uninstall takes the name anywhere off.
  static constexpr std::uint64_t kWholeLine = UINT64_MAX;
  explicit ListReader(platform::HandleCalls& dos, std::uint64_t seen = kWholeLine)
      : dos_(dos), seen_(seen) {}
  ~ListReader() { Close(); }
  ListReader(const ListReader&) = delete;
  ListReader& operator=(const ListReader&) = delete;

  // Opens for reading in compatibility sharing, as a plain text file is; a link is refused
  // (5). 0 or the DOS code.
  std::uint16_t Open(std::string_view name);
  // Reads the next line and its line end; `ours` tells whether the module's display name
  // occurs in its first `seen` characters. 0 or the DOS code of a failed read.
  std::uint16_t NextLine(bool& ours);
  // Hands the characters of the line NextLine read to `put`, in pieces, in order. A line too
  // long to keep is read again from the file for this. 0 or the DOS code of a failed read
  // (100 when the line is no longer all there).
  std::uint16_t CopyLine(const std::function<void(std::string_view)>& put);
  // No characters left, or the next one is a Ctrl-Z.
  bool AtEnd();
  // The text ends at a Ctrl-Z (at CharsRead()), not at the file's end.
  bool AtCtrlZ();
  // The DOS code of a read that failed, also one met while looking for the end.
  std::uint16_t Error() const { return error_; }
  // Characters read so far, line ends included.
  std::uint64_t CharsRead() const { return chars_read_; }
  std::uint16_t Close();
  // The open handle, for what must be asked of the file itself.
  std::uint16_t Handle() const { return handle_; }
  // From now on the bytes read are hashed as they are met, once each, for the file's
  // fingerprint (Dos::Fingerprint finishes it); call it before the first line.
  void HashAsRead() { hashing_ = true; }
  platform::dos::FingerprintHash& Hash() { return hash_; }

 private:
  // Lines up to this long are kept for CopyLine; longer ones are read again.
  static constexpr std::size_t kKeep = 64 * 1024;

  // The next character, or -1 at the end of the file or after a failed read.
  int Peek();
  // Refills an empty buffer; false at the end of the file or after a failed read.
  bool Fill();
  // The handle to `offset` of the file, the buffer emptied; 0 or the DOS code.
  std::uint16_t SeekTo(std::uint64_t offset);
  // One piece of the current line: looked through for the name, and kept while it fits.
  void Take(std::string_view piece, bool& ours);
  // Where in the buffer the line ends (the next CR, LF or Ctrl-Z from pos_), or end_.
  std::size_t NextStop();

  platform::HandleCalls& dos_;
  std::uint64_t seen_;
  std::uint16_t handle_ = 0xFFFF;
  std::uint16_t error_ = 0;
  // Not cleared first: only what a read put there is looked at, and clearing 32 KiB would
  // touch every page of it on each list read.
  std::array<char, 32 * 1024> buffer_;
  std::size_t pos_ = 0, end_ = 0;
  // The buffer's next CR, LF and Ctrl-Z (end_ when none), each looked for once a block;
  // kUnknown until looked for, and once passed.
  static constexpr std::size_t kUnknown = SIZE_MAX;
  std::array<std::size_t, 3> next_stop_{kUnknown, kUnknown, kUnknown};
  bool hashing_ = false;
  platform::dos::FingerprintHash hash_;
  std::uint64_t chars_read_ = 0;  // where the next character lies in the file
  std::uint64_t file_pos_ = 0;    // where the handle stands: just after the buffer's end
  bool at_eof_ = false;           // a read found the end: the file is not asked again

  // The line NextLine read: where it begins, its length, and its characters while it fits.
  std::uint64_t line_start_ = 0;
  std::uint64_t line_length_ = 0;
  bool line_kept_ = true;
  std::string kept_;
  // The line's last characters, one fewer than the name has, for a name split by a refill.
  std::string window_;
};

// A list's copy, written in blocks through the handle of the file made for it.
class ListCopy {
 public:
  ListCopy(platform::HandleCalls& dos, std::uint16_t handle) : dos_(dos), handle_(handle) {}
  ~ListCopy() {
    if (open_) dos_.CloseHandle(handle_);
  }
  ListCopy(const ListCopy&) = delete;
  ListCopy& operator=(const ListCopy&) = delete;

  void Put(std::string_view text) {
    if (error_ != 0) return;
    pending_ += text;
    if (pending_.size() >= kBlock) Flush();
  }
  std::uint16_t Error() const { return error_; }
  // Writes what is left and closes (which syncs); 0 or the DOS code.
  std::uint16_t Close() {
    if (!open_) return error_;
    Flush();
    open_ = false;
    const std::uint16_t closed = dos_.CloseHandle(handle_);
    return error_ != 0 ? error_ : closed;
  }

 private:
  static constexpr std::size_t kBlock = 32 * 1024;

  void Flush();

  platform::HandleCalls& dos_;
  std::uint16_t handle_;
  bool open_ = true;
  std::uint16_t error_ = 0;
  std::string pending_;
};

// The list of `planet` in the game directory `game_dir` (MAIL\IGM<n>), with `extension`.
Str255 ListName(const Str255& game_dir, std::int32_t planet, const char* extension);

// AppendLine of a line of its own to the list at `path`, waiting while the list is held; the
// failure is left pending, as there.
void AppendWhileHeld(Steps& steps, const Str255& line, const Str255& path);
// Drops what follows the Ctrl-Z at `text_end` of the list at `path`, which nobody reads, so
// that the append lands there; a failure is left pending.
void CutAfterTextEnd(Steps& steps, const Str255& path, std::uint64_t text_end);

}  // namespace app
