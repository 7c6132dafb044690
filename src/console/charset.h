#pragma once
// The character sets a terminal may speak, and each cell byte's glyph in them. The screen
// model holds code page 437 bytes; what reaches the terminal is always a glyph, never a
// control, whatever the set.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

enum class Charset : std::uint8_t {
  Utf8,    // every glyph as itself
  Cp437,   // the PC's own bytes (BBS terminals); look-alikes for the bytes that are controls
  Latin1,  // the glyphs ISO 8859-1 has, look-alikes for the rest
  Ascii,   // look-alikes: '#' for blocks, '+', '-' and '|' for lines, plain letters
};

// DUSK_CHARSET's values, and locale codesets: "utf-8", "cp437", "latin1", "ascii" and
// their usual other spellings, without regard to case. Nothing for a name not known.
std::optional<Charset> CharsetNamed(std::string_view name);
std::string_view CharsetName(Charset charset);

// The bytes that show cell byte `b` on a terminal of `charset`.
std::string_view GlyphIn(Charset charset, std::uint8_t b);

// The character set of a locale codeset (nl_langinfo(CODESET)); plain ASCII for one that
// none of ours covers, since every terminal shows that.
Charset CharsetOfCodeset(std::string_view codeset);

// The locale variables that name the character set, as the environment has them (empty
// when unset).
struct LocaleNames {
  std::string lc_all;
  std::string lc_ctype;
  std::string lang;
};

// The user's locale codeset for characters: the locale the first of LC_ALL, LC_CTYPE and
// LANG that is set names. A locale that is named but not installed here still says what
// its terminal speaks: its name's codeset is taken. The process's own locale is left as it
// was.
std::string LocaleCodeset(const LocaleNames& names);

// What a terminal speaks: the setting if there is one, else code page 437 for a terminal
// that draws with it, else the locale's codeset.
Charset TerminalCharset(std::optional<Charset> setting, bool cp437_terminal,
                        std::string_view codeset);

}  // namespace platform
