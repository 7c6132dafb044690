#pragma once
// The screen model as text for after the program: rows down to the last that holds
// anything, each without its trailing blanks.

#include <string>

#include "console/charset.h"
#include "console/pens.h"
#include "console/screen.h"

namespace platform {

enum class TextStyle {
  Plain,     // UTF-8 glyphs and "\n": what the scripted run prints
  Coloured,  // with SGR colours and "\r\n", for a terminal's normal screen; a coloured blank
             // (a title band) counts as something to keep
};

// Coloured text is drawn with `pens` (16 colours when none are given); the glyphs are in
// `charset`.
std::string ScreenText(const Screen& screen, TextStyle style = TextStyle::Plain,
                       const Pens* pens = nullptr, Charset charset = Charset::Utf8);

}  // namespace platform
