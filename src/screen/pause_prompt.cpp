#include "screen/pause_prompt.h"

namespace screen {

namespace {
constexpr char kPrompt[] = "  `![`9MORE`!]";
}  // namespace

void PauseMore(CodedWriter& out) {
  platform::Console& con = out.Con();
  con.SetForeground(2);  // the prompt's two leading blanks
  out.WriteCoded(kPrompt);
  std::size_t w = StripCodes(kPrompt).size();
  // Any key ends the pause; an extended key's second code stays for the next read.
  con.ReadKey();
  for (std::size_t i = 0; i < w; ++i) out.WriteCoded("\b");
  for (std::size_t i = 0; i < w; ++i) out.WriteCoded(" ");
  for (std::size_t i = 0; i < w; ++i) out.WriteCoded("\b");
}

}  // namespace screen
