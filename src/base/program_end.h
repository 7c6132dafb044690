#pragma once
// The one exception of the program: ending it. main catches it, restores the terminal and
// returns the code, so every way out goes through the same door.

#include <cstdint>
#include <string>

namespace platform {

// What a failed file operation was, kept apart rather than only in the report's text: the
// operation ("FileExists", "DirWritable", "MakePath"; empty for a step of the file's own),
// the DOS name it was on, and the line of a text file being read (0: none).
struct FailureRecord {
  std::string operation = {};
  std::string name = {};
  int line = 0;

  // As the run-time error report shows it: "FileExists C:\GAME\ORBITS.DAT", "...DAT line 2".
  std::string Location() const {
    std::string s = operation.empty() ? name : operation + " " + name;
    if (line > 0) s += " line " + std::to_string(line);
    return s;
  }
};

struct ProgramEnd {
  enum class Kind : std::uint8_t {
    kEnd,           // EndProgram, Ctrl-Break, a signal
    kRuntimeError,  // the "Runtime error N at ..." report
    kHalt,          // a failure reported on the screen, ending with a code of its own
  };

  int code;
  // The signal that ended the program, or 0. main dies by it once the terminal is back, so
  // that whoever started the program sees what happened.
  int signal = 0;
  Kind kind = Kind::kEnd;
  // So that the failure can be explained in the host's terms once the screen is given
  // back: its DOS code, and the failed operation (for a run-time error report; its name
  // alone for a halt).
  std::uint16_t failure = 0;
  FailureRecord record = {};

  // The report's location, or what the halted operation was.
  std::string Where() const { return kind == Kind::kHalt ? record.operation : record.Location(); }
};

}  // namespace platform
