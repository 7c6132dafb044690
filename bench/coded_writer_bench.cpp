// The coded writer against libvterm, a terminal emulator's parser, building the same screen.
// Like with like: each side gets one call per line with a text built beforehand, the same
// line ends and the same blank colours, and the final cells of both are checked to be equal
// before anything is timed. Each side's figure is its own input's bytes per second.

#include <benchmark/benchmark.h>
#include <vterm.h>

#include <string>
#include <vector>

#include "platform/console/console.h"
#include "platform/console/cp437.h"
#include "platform/console/memory_backend.h"
#include "platform/runtime.h"
#include "screen/coded_writer.h"
#include "support/figures.h"
#include "support/vterm_screen.h"

namespace {

using platform::Str255;

// One screen: the coded texts for the writer (each written with WriteCodedLine) and, line for
// line, the bytes that make libvterm show the same.
struct Screenful {
  std::vector<Str255> coded;
  std::vector<std::string> ansi;
};

// PC colour number to the ANSI palette (the PC counts blue-green-red from bit 0).
constexpr int kAnsiOf[8] = {0, 4, 2, 6, 1, 5, 3, 7};

std::string Sgr(int pc_fg) {
  int n = pc_fg < 8 ? 30 + kAnsiOf[pc_fg] : 90 + kAnsiOf[pc_fg - 8];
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

// The writer with the console it writes to, as the program has them.
struct Writer {
  platform::FakeClock clock;
  platform::MemoryBackend keys{clock};
  platform::Console con{keys, clock};
  platform::IoStatus io;
  platform::Runtime rt{con, io};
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

struct Vterm {
  testing_support::VtermScreen vt{platform::kCols, platform::kRows};

  void Write(const Screenful& s) {
    for (const auto& t : s.ansi) vt.Feed(t);
  }
};

// libvterm at its fastest for the timing: its screen layer with no callbacks at all (the one
// above also counts lines scrolled off, for the check).
struct BareVterm {
  VTerm* vt = vterm_new(platform::kRows, platform::kCols);
  BareVterm() {
    vterm_set_utf8(vt, 1);
    vterm_screen_reset(vterm_obtain_screen(vt), 1);
  }
  ~BareVterm() { vterm_free(vt); }
  BareVterm(const BareVterm&) = delete;
  BareVterm& operator=(const BareVterm&) = delete;

  void Write(const Screenful& s) {
    for (const auto& t : s.ansi) vterm_input_write(vt, t.data(), t.size());
  }
  static std::size_t Bytes(const Screenful& s) {
    std::size_t n = 0;
    for (const auto& t : s.ansi) n += t.size();
    return n;
  }
};

char32_t Glyph(std::uint8_t b) {
  std::string_view s = platform::Cp437ToUtf8(b);
  auto u = [&](std::size_t i) { return static_cast<char32_t>(static_cast<unsigned char>(s[i])); };
  if (u(0) < 0x80) return u(0);
  if (u(0) < 0xE0) return ((u(0) & 0x1F) << 6) | (u(1) & 0x3F);
  return ((u(0) & 0x0F) << 12) | ((u(1) & 0x3F) << 6) | (u(2) & 0x3F);
}

int PcColour(int palette, int if_default) {
  if (palette < 0) return if_default;
  int base = palette & 7;
  int pc = 0;
  for (int i = 0; i < 8; ++i)
    if (kAnsiOf[i] == base) pc = i;
  return palette >= 8 ? pc + 8 : pc;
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
      auto seen = v.vt.At(col, row);
      bool same = seen.ch == Glyph(c.ch) && PcColour(seen.fg, 7) == (c.attr & 15) &&
                  PcColour(seen.bg, 0) == ((c.attr >> 4) & 7) &&
                  seen.blink == ((c.attr & 0x80) != 0);
      if (!same)
        return "cell " + std::to_string(col) + "," + std::to_string(row) + ": writer byte " +
               std::to_string(c.ch) + " attr " + std::to_string(c.attr) + ", libvterm U+" +
               std::to_string(static_cast<unsigned>(seen.ch)) + " fg " + std::to_string(seen.fg) +
               " bg " + std::to_string(seen.bg);
    }
  }
  if (model.cursor_x != v.vt.CursorCol() || model.cursor_y != v.vt.CursorRow())
    return "cursor differs";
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
}

void BM_Writer(benchmark::State& state, Maker make) {
  Measure<Writer>(state, make);
}
void BM_Vterm(benchmark::State& state, Maker make) {
  Measure<BareVterm>(state, make);
}

BENCHMARK_CAPTURE(BM_Writer, plain, PlainText);
BENCHMARK_CAPTURE(BM_Vterm, plain, PlainText);
BENCHMARK_CAPTURE(BM_Writer, colour_codes, ManyColourCodes);
BENCHMARK_CAPTURE(BM_Vterm, colour_codes, ManyColourCodes);

std::vector<bench::Figure> Figures(const bench::Results& r) {
  std::vector<bench::Figure> out;
  for (const char* screen : {"plain", "colour_codes"}) {
    out.push_back(bench::Ratio(r, std::string("BM_Writer/") + screen,
                               std::string("BM_Vterm/") + screen, "bytes_per_second",
                               std::string("writer / libvterm bytes per second, ") + screen,
                               bench::Goal::AtLeast, 5));
  }
  return out;
}

}  // namespace

DUSK_BENCH_MAIN(Figures)
