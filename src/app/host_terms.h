#pragma once
// What the commands say in the shell's terms: a planet's name as plain text, a DOS name's
// host path, and the words a step left on a screen nobody saw.

#include <string>
#include <vector>

#include "base/str.h"
#include "console/charset.h"
#include "console/screen.h"
#include "dos/dos.h"

namespace app {

// Colour codes and ANSI sequences dropped, every other byte as its glyph in `charset`.
std::string PlainName(const platform::Str30& name, platform::Charset charset);
// The host path of a DOS name; the name itself when it has none.
std::string HostOf(const platform::Dos& dos, const platform::Str255& name);
// The screen's rows that hold anything.
std::vector<std::string> ScreenRows(const platform::Screen& screen);
// "1 line", "2 lines".
std::string Counted(int n, const char* one, const char* many);

}  // namespace app
