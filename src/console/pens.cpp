/*
 * Turns each of the 256 PC attributes into a pen once, at construction, from the terminal's
 * capabilities. Change and LookSame then only compare entries of that table, so attributes that
 * the terminal cannot tell apart give equal pens and need no output.
 */
#include "console/pens.h"

namespace platform {

namespace {

// The PC numbers its colours blue-green-red from bit 0, ANSI red-green-blue.
int AnsiColour(int pc) {
  // Swaps bits 0 and 2 and keeps bit 1: PC blue 1 becomes 4, cyan 3 becomes 6.
  return ((pc & 1) << 2) | (pc & 2) | ((pc & 4) >> 2);
}

void AddParam(std::string& params, int n) {
  if (!params.empty()) params += ';';
  params += std::to_string(n);
}

}  // namespace

Pens::Pens(const TermCaps& caps) {
  for (int a = 0; a < 256; ++a) {
    Pen& p = pens_[static_cast<std::size_t>(a)];
    const int fg = a & 0x0F;
    const int bg = (a >> 4) & 7;
    p.blink = caps.blink && (a & 0x80) != 0;
    switch (caps.colours) {
      case TermCaps::Colours::Sixteen:
        // Light red, 12, gives 90 + AnsiColour(4) = 91.
        p.fg = fg < 8 ? 30 + AnsiColour(fg) : 90 + AnsiColour(fg - 8);
        p.bg = 40 + AnsiColour(bg);
        break;
      case TermCaps::Colours::Eight:
        p.fg = 30 + AnsiColour(fg & 7);
        p.bg = 40 + AnsiColour(bg);
        p.bold = caps.bold && fg >= 8;
        break;
      case TermCaps::Colours::None:
        // fg and bg stay -1 here, so Change sends no colour codes.
        p.bold = caps.bold && fg >= 8;
        p.reverse = caps.reverse && bg != 0;
        break;
    }
  }
}

Pen Pens::BlankOf(std::uint8_t attr) const {
  const Pen& p = pens_[attr];
  Pen b;
  b.bg = p.bg;
  b.reverse = p.reverse;
  return b;
}

bool Pens::LookSame(const Cell& a, const Cell& b) const {
  if (IsBlank(a.ch) && IsBlank(b.ch)) return BlankOf(a.attr) == BlankOf(b.attr);
  return a.ch == b.ch && pens_[a.attr] == pens_[b.attr];
}

std::string Pens::Change(std::optional<std::uint8_t> from, std::uint8_t to) const {
  const Pen& t = pens_[to];
  std::string params;
  // The leading 0 resets everything, so only what the new pen turns on has to follow.
  if (!from) {
    // Whatever else the terminal had set (underline, ...) goes too.
    params.assign(1, '0');
    if (t.bold) AddParam(params, 1);
    if (t.fg >= 0) AddParam(params, t.fg);
    if (t.bg >= 0) AddParam(params, t.bg);
    if (t.blink) AddParam(params, 5);
    if (t.reverse) AddParam(params, 7);
  } else {
    const Pen& f = pens_[*from];
    if (f.bold != t.bold) AddParam(params, t.bold ? 1 : 22);
    // Never sends -1: within one table, either every pen has colours or none has.
    if (f.fg != t.fg) AddParam(params, t.fg);
    if (f.bg != t.bg) AddParam(params, t.bg);
    if (f.blink != t.blink) AddParam(params, t.blink ? 5 : 25);
    if (f.reverse != t.reverse) AddParam(params, t.reverse ? 7 : 27);
    // Must return here, as an SGR without parameters would reset the terminal's attributes.
    if (params.empty()) return {};
  }
  std::string sgr = "\x1b[";
  sgr += params;
  sgr += 'm';
  return sgr;
}

std::string SgrChange(std::optional<std::uint8_t> from, std::uint8_t to) {
  static const Pens kSixteen;
  return kSixteen.Change(from, to);
}

}  // namespace platform
