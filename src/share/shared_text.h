#pragma once
// The shared text-file driver: text files that the game's programs may hold open at the same
// time. Reading opens in ShareReadDenyNone, appending in ShareReadWrite (placed before a
// trailing Ctrl-Z, and created when the file is really absent), writing creates; after every
// open and close the open mode is ShareReadWrite again. Bound records are then used with
// the Dos text-file calls (Reset, Rewrite, Append, Write, WriteLineEnd, Close).
//
// The text of one open goes to the file in one write at its close (a longer one in pieces of
// 32 KiB), the place to append found again just before it. Where that place is the file's
// end, place and write are one step, so a program that appends meanwhile without any lock
// loses nothing; a file that was absent is made only where none has appeared meanwhile.
// An append is refused (5, nothing written) while another program has the file open for
// writing, asked before the open and again at the write (HandleCalls::HoldAsOnlyWriter):
// one that took no lock writes at the end it noted, over the appended text.
//
// Appended text ends the file, even where bytes followed the Ctrl-Z. A failed or short
// write is 101, and the file is cut back to where this open's writing began, so it holds
// all of what was written or none of it. A failed read is 100, never a count.

#include <cstddef>
#include <cstdint>
#include <string>

#include "base/str.h"
#include "dos/dos_parts.h"
#include "dos/text_file.h"
#include "dosbase/io_codes.h"

namespace share {

using platform::Str255;
using platform::TextFileRecord;

class SharedDriver {
 public:
  // The handle calls it reads and writes through, and the text files whose records it
  // drives.
  SharedDriver(platform::HandleCalls& handles, platform::TextFiles& texts)
      : dos_(handles), texts_(texts) {}
  SharedDriver(const SharedDriver&) = delete;
  SharedDriver& operator=(const SharedDriver&) = delete;

  // Binds the record to this driver (which must outlive it); opens nothing. `own_line`:
  // appended text begins a line of its own, so where the text before the place does not
  // end with a line end (CR or LF), CR LF goes first, in the same write.
  void AssignShared(TextFileRecord& file, const Str255& name, bool own_line = false);
  // The DOS code of the last failed open or create, or of an append refused at its write
  // (5: another program writes the file); 0 after a good one.
  std::uint16_t SharedDosError() const { return shared_dos_error_; }

 private:
  // Positions the handle where appended text begins: at the first Ctrl-Z of the file's last
  // 128-byte block (of what lay before the end found first), or at that end. Gives that
  // position, or the DOS code of a position or read that failed (then nothing may be
  // written: the place is unknown). `at_end`, when given, says whether the place is the end;
  // `before`, the byte just before the place (-1 at the file's start).
  platform::DosReply SeekAppendPoint(std::uint16_t handle, bool* at_end = nullptr,
                                     int* before = nullptr);

  // Text gathered for one write; longer texts go out in pieces of this size.
  static constexpr std::size_t kStageLimit = 32 * 1024;
  // What an open for writing keeps between the buffer's refills and its close.
  struct Staged {
    std::string text;
    std::uint32_t begun_at = 0;  // where this open's text starts, for taking it back
    bool find_point = false;     // appending: the place is found again before writing
    bool at_end = false;         // that place is the file's end: written there in one step
    bool own_line = false;       // a line end goes first where the text before lacks one
    bool failed = false;
    // Appending to a file made for an absent list, named at the close: what was written,
    // for another list made meanwhile under that name.
    bool made = false;
    std::string made_text;
    std::uint16_t refused = 0;  // failed: another program writes the file (5), nothing went
    std::uint16_t FailedCode() const {
      return refused != 0 ? refused : platform::io_codes::kDiskWriteError;
    }
  };

  std::uint16_t SharedOpen(TextFileRecord& f, bool own_line);
  std::uint16_t SharedRead(TextFileRecord& f);
  std::uint16_t SharedWrite(TextFileRecord& f, Staged& staged);
  std::uint16_t WriteOut(TextFileRecord& f, Staged& staged);
  // Writes what is staged at the place found.
  std::uint16_t PutText(TextFileRecord& f, Staged& staged);
  std::uint16_t SharedFlush(TextFileRecord& f);
  std::uint16_t SharedClose(TextFileRecord& f, Staged* staged);

  platform::HandleCalls& dos_;
  platform::TextFiles& texts_;
  std::uint16_t shared_dos_error_ = 0;
};

}  // namespace share
