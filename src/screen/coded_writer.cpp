#include "screen/coded_writer.h"

#include <array>
#include <string_view>

#include "base/ascii.h"

namespace screen {

namespace {
using platform::ascii::kEsc;
using platform::ascii::kFormFeed;
using platform::ascii::kTab;

// The foreground each colour code character sets, -1 for the codes that do something else
// (or nothing): one load instead of a jump through the switch for the commonest codes.
constexpr std::array<std::int8_t, 256> MakeForegrounds() {
  std::array<std::int8_t, 256> fg{};
  fg.fill(-1);
  for (int d = 1; d <= 9; ++d) fg['0' + d] = static_cast<std::int8_t>(d);
  const char bright[] = "0!@#$%";  // 10 to 15
  for (int k = 0; k < 6; ++k)
    fg[static_cast<std::uint8_t>(bright[k])] = static_cast<std::int8_t>(10 + k);
  fg['*'] = 0;
  fg['b'] = 20;  // red with the blink bit
  return fg;
}
constexpr std::array<std::int8_t, 256> kForegrounds = MakeForegrounds();

// Form feed, tab, ESC and the backtick act whether or not a sequence is being captured.
constexpr std::array<bool, 256> kActs = [] {
  std::array<bool, 256> acts{};
  acts[kFormFeed] = acts[kTab] = acts[kEsc] = acts['`'] = true;
  return acts;
}();

// What ends the middle of a sequence: those four, a carriage return, a final character.
constexpr std::array<bool, 256> kSeqStops = [] {
  std::array<bool, 256> stops = kActs;
  stops[13] = true;
  for (int c = 0; c < 256; ++c) stops[c] = stops[c] || SeqFinals[c];
  return stops;
}();

// The position of the final character of a whole sequence that starts with "[" at `from`,
// or 0 when the text holds no such sequence there.
std::size_t WholeSequenceEnd(const Str255& text, std::size_t from) {
  if (from >= text.size() || text[from] != '[') return 0;
  std::size_t end = from + 1;
  while (end < text.size() && !kSeqStops[text.byte(end)]) ++end;
  return end < text.size() && IsSeqFinal(text.byte(end)) ? end : 0;
}
}  // namespace

std::size_t CodedWriter::ColourCode(const Str255& text, std::size_t i) {
  char code = text[++i];
  switch (code) {
    case 'c':
    case 'C':
      con_.ClearScreen();
      capture_.OnClearCode();
      con_.NewLine();
      con_.NewLine();
      break;
    case '\\': con_.NewLine(); break;
    case 'r':
      // The background digit belongs to the code, whatever it is; past the end there is none.
      if (i + 1 < text.size()) {
        char d = text[++i];
        if (d >= '0' && d <= '8') con_.SetBackground(d - '0');
      }
      break;
    default: break;
  }
  return i;
}

void CodedWriter::RenderCoded(const Str255& text) {
  capture_.Reset();
  for (std::size_t i = 0; i < text.size(); ++i) {
    std::uint8_t c = text.byte(i);
    // Most characters are none of the four that act: one test for them all.
    if (!kActs[c]) {
      if (capture_.Offer(c)) continue;
      // Outside a sequence, up to the next character that acts, everything is shown: one
      // at a time between colour codes, a run at a time otherwise.
      std::size_t end = i + 1;
      if (end == text.size() || kActs[text.byte(end)]) {
        con_.PutCharUnchecked(c);
        continue;
      }
      while (end < text.size() && !kActs[text.byte(end)]) ++end;
      std::string_view run = text.view().substr(i, end - i);
      while (!run.empty()) {
        run.remove_prefix(con_.PutPlain(run));
        if (run.empty()) break;
        con_.PutCharUnchecked(static_cast<std::uint8_t>(run.front()));
        run.remove_prefix(1);
      }
      i = end - 1;
    } else if (c == '`') {
      if (i + 1 == text.size()) continue;  // a final backtick is dropped
      // A foreground code, the commonest, at once; the others in ColourCode.
      if (const std::int8_t fg = kForegrounds[text.byte(i + 1)]; fg >= 0) {
        con_.SetForeground(fg);
        ++i;
      } else {
        i = ColourCode(text, i);
      }
    } else if (c == kFormFeed) {
      con_.ClearScreen();
    } else if (c == kTab) {
      do con_.PutCharUnchecked(' ');
      while (con_.CursorX() % 8 != 0);
    } else if (c == kEsc) {
      // Most sequences stand whole in one text: those are taken in one step.
      if (std::size_t end = WholeSequenceEnd(text, i + 1); end != 0) {
        capture_.OnWholeSequence(text.view().substr(i + 1, end - i));
        i = end;
      } else {
        capture_.OnEsc();
      }
    }
  }
  // The whole text is one screen write: Ctrl-Break is looked for once, after it.
  if (!text.empty()) con_.CheckBreak();
}

void CodedWriter::WriteCoded(const Str255& text) {
  // A code left unread by an unchecked file operation stops the next write, as on DOS.
  rt_.Check("WriteCoded");
  RenderCoded(text);
}

void CodedWriter::WriteCodedLine(const Str255& text) {
  rt_.Check("WriteCodedLine");
  RenderCoded(text);
  con_.NewLine();
}

Str255 StripCodes(const Str255& text) {
  Str255 out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '`') {
      out.push_back(text[i]);
      continue;
    }
    if (++i >= text.size()) break;
    if (text[i] == 'r' || text[i] == 'R') ++i;
  }
  return out;
}

Str255 CenterText(const Str255& text, int width) {
  int visible = static_cast<int>(StripCodes(text).size());
  int pad = (width - visible) / 2;
  Str255 out;
  if (pad > 0) out.append(static_cast<std::size_t>(pad), ' ');
  out.append(text.view());
  if (pad > 0) out.append(static_cast<std::size_t>(pad), ' ');
  return out;
}

}  // namespace screen
