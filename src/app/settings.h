#pragma once
// What the environment says about a run, read once at its start. main hands each part to the
// layer it is for, so that nothing below main looks at the environment.

#include <optional>
#include <string>

#include "console/charset.h"

namespace app {

struct Settings {
  std::optional<std::string> drives;  // DUSK_DRIVES: the drive letters, as the emulator's
  std::string share;                  // DUSK_SHARE: the emulators whose locks are spoken
  std::string charset;                // DUSK_CHARSET: the terminal's character set, forced
  std::string term;                   // TERM
  platform::LocaleNames locale;       // LC_ALL, LC_CTYPE and LANG
  bool no_colour = false;             // NO_COLOR set to anything but empty
};

// A variable that is unset is empty (DUSK_DRIVES: none, which differs from empty).
Settings ReadSettings();

}  // namespace app
