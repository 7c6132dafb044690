// The coded writer against libvterm, a terminal emulator's parser, building the same screen.
// Like with like: each side gets one call per line with a text built beforehand, the same
// line ends and the same blank colours, and the final cells of both are checked to be equal
// before anything is timed. Each side's figure is its own input's bytes per second.

#include <benchmark/benchmark.h>
#include <vterm.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/memory_backend.h"
#include "harness/cells.h"
#include "harness/figures.h"
#include "runtime/runtime.h"
#include "screen/coded_writer.h"

namespace {

using platform::Str255;

// One screen: the coded texts for the writer (each written with WriteCodedLine) and, line for
// line, the bytes that make libvterm show the same.
struct Screenful {
  std::vector<Str255> coded;
  std::vector<std::string> ansi;
};

// The shortest SGR for a PC foreground: 30-37, or 90-97 for the bright ones.
std::string Sgr(int pc_fg) {
  int ansi = bench::AnsiOf(pc_fg);
  int n = ansi < 8 ? 30 + ansi : 90 + ansi - 8;
  return "\x1b[" + std::to_string(n) + "m";
}

// Both sides start a screen the same way: light grey on black, cleared, two blank lines.
void Start(Screenful& s) {
  s.coded.emplace_back("`7`r0`c");
  s.ansi.emplace_back("\x1b[0m\x1b[2J\x1b[H\r\n\r\n\r\n");
}

void Line(Screenful& s, const std::string& coded, const std::string& ansi) {
  s.coded.emplace_back(coded);
  s.ansi.push_back(ansi + "\r\n");
}

// Dialogue text as the installer writes it, plain: a screenful, without scrolling.
Screenful PlainText() {
  const char* const kText[] = {
      "  Enter the directory of Orbits: VORN, where ORBITS.DAT is found.",
      "  Press Enter to keep the one shown, or Esc to leave it as it was.",
      "",
      "  Checking C:\\DOORS\\ORBITS\\ for the planet file ... found.",
      "  Reading the planet table: 31 planets, 2 of them deleted.",
      "  The module will be listed on planet 2, Rigel Kentaurus Prime.",
      "  Is that where you want Dusk's Satellite? (Y)es, (D)ifferent, (N)o",
      "",
      "  Writing MAIL\\IGM2.DAT: the module's line is added after the others.",
      "  Dusk's Satellite is installed.  The sysop may now start the game.",
  };
  Screenful s;
  Start(s);
  for (int round = 0; round < 2; ++round)
    for (const char* line : kText) Line(s, line, line);
  return s;
}

// A colour code before every character, as in the menu's rainbow names.
Screenful ManyColourCodes() {
  const char kCodes[] = "123456789*0!@#$%";
  const std::string kWords = "Dusk's Satellite, the add-on module for Orbits: VORN.  ";
  Screenful s;
  Start(s);
  int k = 0;
  for (int row = 0; row < 21; ++row) {
    std::string coded, ansi;
    for (int col = 0; col < 78; ++col, ++k) {
      char code = kCodes[k % 16];
      int pc = code == '*'   ? 0
               : code == '0' ? 10
               : code == '!' ? 11
               : code == '@' ? 12
               : code == '#' ? 13
               : code == '$' ? 14
               : code == '%' ? 15
                             : code - '0';
      char ch = kWords[static_cast<std::size_t>(k) % kWords.size()];
      coded += '`';
      coded += code;
      coded += ch;
      ansi += Sgr(pc);
      ansi += ch;
    }
    Line(s, coded, ansi);
  }
  return s;
}

// An ANSI picture, as a door game's screens are drawn: short runs of colour with full colour
// sequences, blinking marks, cursor moves and places, cleared line ends. (No saved places:
// libvterm reads CSI s as setting margins.)
// ASCII only, so both sides get the very same bytes; each row is one coded text.
Screenful AnsiPicture() {
  const char kArt[] = "/\\_.-=*#+o~' ";
  std::uint32_t seed = 12;
  auto next = [&](std::uint32_t n) {
    seed = seed * 134775813u + 1u;
    return static_cast<int>((static_cast<std::uint64_t>(seed) * n) >> 32);
  };
  auto colour = [&](bool blink) {
    std::string sgr = "\x1b[0";
    if (next(2)) sgr += ";1";
    if (blink) sgr += ";5";
    sgr += ";3" + std::to_string(next(8)) + ";4" + std::to_string(next(8)) + "m";
    return sgr;
  };
  Screenful s;
  auto row = [&](const std::string& bytes) {
    s.coded.emplace_back(bytes);
    s.ansi.push_back(bytes + "\r\n");
  };
  row("\x1b[0m\x1b[2J\x1b[H\x1b[0;1;37;44m    Orbits: VORN  -  Dusk's Satellite" +
      std::string(42, ' '));
  for (int r = 2; r <= 22; ++r) {
    std::string bytes;
    for (int col = 1; col <= 79;) {
      int run = std::min(4 + next(7), 80 - col);
      bytes += colour(next(16) == 0);
      for (int i = 0; i < run; ++i) bytes += kArt[next(sizeof kArt - 1)];
      col += run;
    }
    if (r % 4 == 0)
      bytes += "\x1b[" + std::to_string(r - 1) + ";" + std::to_string(10 + r) +
               "H\x1b[0;1;33;41m<*>\x1b[" + std::to_string(r) + ";80H";
    if (r % 5 == 0) bytes += "\x1b[30D\x1b[0;36;40m\x1b[K";
    if (bytes.size() > 255) throw std::logic_error("a coded text holds at most 255 bytes");
    row(bytes);
  }
  row("\x1b[0;1;32m  Press any key: \x1b[0;5;1;31m*\x1b[0m\x1b[3A\x1b[12C\x1b[0;35;47m:)\x1b[2B");
  return s;
}

// The writer with the console it writes to, as the program has them.
struct Writer {
  platform::FakeClock clock;
  platform::MemoryBackend keys{clock};
  platform::Console con{keys, clock};
  platform::IoStatus io;
  runtime::Runtime rt{con, io};
  screen::CodedWriter out{rt};

  void Write(const Screenful& s) {
    for (const auto& t : s.coded) out.WriteCodedLine(t);
    benchmark::DoNotOptimize(con.Model().cells.data());
  }
  static std::size_t Bytes(const Screenful& s) {
    std::size_t n = 0;
    for (const auto& t : s.coded) n += t.size() + 2;  // the line end WriteCodedLine adds
    return n;
  }
};

// libvterm's parser and screen layer, with no callbacks: the cheapest way it can build the
// screen. Bold is bright, as on the PC, so "1;34" is light blue on both sides.
struct Vterm {
  VTerm* vt = vterm_new(platform::kRows, platform::kCols);
  VTermScreen* screen = vterm_obtain_screen(vt);
  Vterm() {
    vterm_set_utf8(vt, 1);
    vterm_state_set_bold_highbright(vterm_obtain_state(vt), 1);
    vterm_screen_reset(screen, 1);
  }
  ~Vterm() { vterm_free(vt); }
  Vterm(const Vterm&) = delete;
  Vterm& operator=(const Vterm&) = delete;

  void Write(const Screenful& s) {
    for (const auto& t : s.ansi) vterm_input_write(vt, t.data(), t.size());
  }
  static std::size_t Bytes(const Screenful& s) {
    std::size_t n = 0;
    for (const auto& t : s.ansi) n += t.size();
    return n;
  }
};

// The PC colour of a libvterm cell colour; the terminal's defaults are light grey on black.
int PcColour(const VTermColor& c, bool fg) {
  if (fg ? VTERM_COLOR_IS_DEFAULT_FG(&c) : VTERM_COLOR_IS_DEFAULT_BG(&c)) return fg ? 7 : 0;
  if (!VTERM_COLOR_IS_INDEXED(&c)) return -1;
  for (int pc = 0; pc < 16; ++pc)
    if (bench::AnsiOf(pc) == c.indexed.idx) return pc;
  return -1;
}

// "" when both show the same cells and cursor, else where they first differ.
std::string Difference(const Screenful& s) {
  Writer w;
  Vterm v;
  // Twice, as in the timed loop: what one pass leaves behind must not change the next.
  for (int pass = 0; pass < 2; ++pass) {
    w.Write(s);
    v.Write(s);
  }
  const auto& model = w.con.Model();
  for (int row = 1; row <= platform::kRows; ++row) {
    for (int col = 1; col <= platform::kCols; ++col) {
      const auto& c = model.at(col, row);
      VTermScreenCell seen{};
      vterm_screen_get_cell(v.screen, VTermPos{row - 1, col - 1}, &seen);
      char32_t ch = seen.chars[0] == 0 ? U' ' : static_cast<char32_t>(seen.chars[0]);
      int fg = PcColour(seen.fg, true), bg = PcColour(seen.bg, false);
      bool same = ch == bench::GlyphOf(c.ch) && fg == (c.attr & 15) && bg == ((c.attr >> 4) & 7) &&
                  (seen.attrs.blink != 0) == ((c.attr & 0x80) != 0);
      if (!same)
        return "cell " + std::to_string(col) + "," + std::to_string(row) + ": writer byte " +
               std::to_string(c.ch) + " attr " + std::to_string(c.attr) + ", libvterm U+" +
               std::to_string(static_cast<unsigned>(ch)) + " fg " + std::to_string(fg) + " bg " +
               std::to_string(bg) + " blink " + std::to_string(seen.attrs.blink);
    }
  }
  VTermPos cursor{};
  vterm_state_get_cursorpos(vterm_obtain_state(v.vt), &cursor);
  if (model.cursor_x != cursor.col + 1 || model.cursor_y != cursor.row + 1) return "cursor differs";
  return "";
}

using Maker = Screenful (*)();

// The same screen, checked, then timed on one side.
template <class Side>
void Measure(benchmark::State& state, Maker make) {
  Screenful s = make();
  if (std::string d = Difference(s); !d.empty()) {
    state.SkipWithError(("not the same screen: " + d).c_str());
    return;
  }
  Side side;
  for (auto _ : state) side.Write(s);
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(Side::Bytes(s)));
  // The same screen on both sides, whatever either's input weighs.
  state.counters["screens_per_second"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_Writer(benchmark::State& state, Maker make) {
  Measure<Writer>(state, make);
}
void BM_Vterm(benchmark::State& state, Maker make) {
  Measure<Vterm>(state, make);
}

// Repeated, and the repetitions of all of them run in a random order, so that a busy machine
// slows both sides alike; each figure is a median.
#define SIDE_BY_SIDE(side, screen, maker) \
  BENCHMARK_CAPTURE(side, screen, maker)->MinTime(0.1)->Repetitions(7)->ReportAggregatesOnly(true)
SIDE_BY_SIDE(BM_Writer, ansi_picture, AnsiPicture);
SIDE_BY_SIDE(BM_Vterm, ansi_picture, AnsiPicture);
SIDE_BY_SIDE(BM_Writer, plain, PlainText);
SIDE_BY_SIDE(BM_Vterm, plain, PlainText);
SIDE_BY_SIDE(BM_Writer, colour_codes, ManyColourCodes);
SIDE_BY_SIDE(BM_Vterm, colour_codes, ManyColourCodes);

std::vector<bench::Figure> Figures(const bench::Results& r) {
  std::vector<bench::Figure> out;
  for (const char* screen : {"ansi_picture", "plain", "colour_codes"}) {
    out.push_back(bench::Ratio(r, std::string("BM_Writer/") + screen,
                               std::string("BM_Vterm/") + screen, "bytes_per_second",
                               std::string("writer / libvterm bytes per second, ") + screen,
                               bench::Goal::AtLeast, 5));
  }
  for (const char* screen : {"ansi_picture", "plain", "colour_codes"}) {
    out.push_back(bench::Ratio(r, std::string("BM_Writer/") + screen,
                               std::string("BM_Vterm/") + screen, "screens_per_second",
                               std::string("writer / libvterm screens per second, ") + screen,
                               bench::Goal::None, 0));
  }
  return out;
}

}  // namespace

DUSK_BENCH_MAIN(Figures, "--benchmark_enable_random_interleaving=true")
