#pragma once
// Reading a planet's module list line by line, as the text-file machinery splits it (a line
// ends at CR LF, CR or LF; a Ctrl-Z ends the text), but with lines of any length kept whole,
// so that another module's long line is neither cut nor missed.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/dos/dos.h"

namespace app {

class ListReader {
 public:
  explicit ListReader(platform::Dos& dos) : dos_(dos) {}
  ~ListReader() { Close(); }
  ListReader(const ListReader&) = delete;
  ListReader& operator=(const ListReader&) = delete;

  // Opens for reading in compatibility sharing, as a plain text file is. 0 or the DOS code.
  std::uint16_t Open(std::string_view name);
  // The next line without its line end; 0 or the DOS code of a failed read.
  std::uint16_t ReadLine(std::string& line);
  // No characters left, or the next one is a Ctrl-Z.
  bool AtEnd();
  // The text ends at a Ctrl-Z (at CharsRead()), not at the file's end.
  bool AtCtrlZ();
  // The DOS code of a read that failed, also one met while looking for the end.
  std::uint16_t Error() const { return error_; }
  // Characters read so far, line ends included.
  std::uint64_t CharsRead() const { return chars_read_; }
  std::uint16_t Close();

 private:
  // The next character, or -1 at the end of the file or after a failed read.
  int Peek();

  platform::Dos& dos_;
  std::uint16_t handle_ = 0xFFFF;
  std::uint16_t error_ = 0;
  std::array<char, 4096> buffer_{};
  std::size_t pos_ = 0, end_ = 0;
  std::uint64_t chars_read_ = 0;
};

// True when `line` is the module's: its display name occurs anywhere in it.
bool IsModuleLine(std::string_view line);

}  // namespace app
