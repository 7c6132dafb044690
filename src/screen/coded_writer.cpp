#include "screen/coded_writer.h"

namespace screen {

namespace {
constexpr std::uint8_t kFormFeed = 12;
constexpr std::uint8_t kTab = 9;
constexpr std::uint8_t kEsc = 27;
}  // namespace

void CodedWriter::ColourCode(const Str255& text, std::size_t& i) {
  char code = text[++i];
  switch (code) {
    case '*': con_.SetForeground(0); break;
    case '0': con_.SetForeground(10); break;
    case '!': con_.SetForeground(11); break;
    case '@': con_.SetForeground(12); break;
    case '#': con_.SetForeground(13); break;
    case '$': con_.SetForeground(14); break;
    case '%': con_.SetForeground(15); break;
    case 'b': con_.SetForeground(20); break;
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
    default:
      if (code >= '1' && code <= '9') con_.SetForeground(code - '0');
      break;
  }
}

void CodedWriter::RenderCoded(const Str255& text) {
  capture_.Reset();
  for (std::size_t i = 0; i < text.size(); ++i) {
    std::uint8_t c = text.byte(i);
    if (c == kFormFeed) {
      con_.ClearScreen();
    } else if (c == kTab) {
      do con_.PutChar(' ');
      while (con_.CursorX() % 8 != 0);
    } else if (c == kEsc) {
      capture_.OnEsc();
    } else if (c == '`') {
      if (i + 1 < text.size()) ColourCode(text, i);
    } else if (!capture_.Offer(c)) {
      con_.PutChar(c);
    }
  }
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
