/*
 * Turns the program's names, counts and screen contents into plain text for use outside the
 * screen, through independent helpers that share no state.
 */
#include "app/host_terms.h"

#include "console/screen_text.h"
#include "screen/coded_writer.h"

namespace app {

std::string PlainName(const platform::Str30& name, platform::Charset charset) {
  const platform::Str255 shown = screen::StripCodes(platform::Str255(name.view()));
  std::string out;
  const std::string_view s = shown.view();
  for (std::size_t i = 0; i < s.size(); ++i) {
    // An escape sequence is dropped whole: in ESC [ 1 m the inner loop stops at the m and the
    // outer ++i steps past it. An ESC without [ is dropped alone.
    if (s[i] == '\x1b') {
      if (i + 1 < s.size() && s[i + 1] == '[') {
        i += 2;
        while (i < s.size() && !(s[i] >= 0x40 && s[i] <= 0x7E)) ++i;
      }
      continue;
    }
    out += platform::GlyphIn(charset, static_cast<std::uint8_t>(s[i]));
  }
  return out;
}

std::string Counted(int n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

std::vector<std::string> ScreenRows(const platform::Screen& screen) {
  std::vector<std::string> rows;
  std::string text = platform::ScreenText(screen);
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = text.find('\n', at);
    // With no line end left, the count runs to the end of the text. Empty rows are left out.
    std::string row = text.substr(at, end - at);
    if (!row.empty()) rows.push_back(row);
    at = end == std::string::npos ? text.size() : end + 1;
  }
  return rows;
}

std::string HostOf(const platform::Dos& dos, const platform::Str255& name) {
  const platform::dos::HostName h = dos.Names().Resolve(name.view());
  return h.path.empty() ? std::string(name.view()) : h.path;
}

}  // namespace app
