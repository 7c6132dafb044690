/*
 * Ends the program by throwing ProgramEnd, so that destructors on the way out can still run, which
 * a plain exit would skip.
 */
#include "runtime/runtime.h"

#include <string>

#include "base/program_end.h"

namespace runtime {

using platform::FailureRecord;
using platform::ProgramEnd;

void Runtime::Check(std::string_view location) {
  if (io_.Pending() != 0) RuntimeError(io_.Pending(), location);
}

void Runtime::Check(const FailureRecord& failed) {
  if (io_.Pending() != 0) RuntimeError(io_.Pending(), failed);
}

void Runtime::RuntimeError(std::uint16_t code, std::string_view location) {
  RuntimeError(code, FailureRecord{{}, std::string(location), 0});
}

void Runtime::RuntimeError(std::uint16_t code, const FailureRecord& failed) {
  // The code came in by value, so clearing the status does not lose it: 5 is still printed and
  // thrown.
  io_.Clear();
  std::string text = "Runtime error " + std::to_string(code) + " at ";
  text += failed.Location();
  text += '.';
  console_.PutText(text);
  console_.NewLine();
  throw ProgramEnd{code, 0, ProgramEnd::Kind::kRuntimeError, code, failed};
}

void Runtime::EndProgram(int code) {
  throw ProgramEnd{code};
}

// Prints nothing; exit code and failure stay apart, so a halt with 0 can still carry DOS code 5.
void Runtime::Halt(int code, std::uint16_t failure, std::string_view what) {
  throw ProgramEnd{code, 0, ProgramEnd::Kind::kHalt, failure,
                   FailureRecord{std::string(what), {}, 0}};
}

}  // namespace runtime
