#include "console/key_decoder.h"

#include <algorithm>
#include <utility>

#include "base/ascii.h"
#include "base/cp437.h"
#include "console/scan_codes.h"

namespace platform {

namespace {

using ascii::kEsc;
// Longer than any key sequence of any terminal; a longer one is noise and is not kept.
constexpr std::size_t kMaxHeld = 32;

using namespace scan;  // NOLINT: the key tables below read best with the bare names

bool IsParam(std::uint8_t b) {
  return b >= 0x30 && b <= 0x3F;
}
bool IsIntermediate(std::uint8_t b) {
  return b >= 0x20 && b <= 0x2F;
}
bool IsFinal(std::uint8_t b) {
  return b >= 0x40 && b <= 0x7E;
}

std::optional<Key> Arrow(std::uint8_t final_byte) {
  switch (final_byte) {
    case 'A':
    case 'a': return Key::Extended(kUp);
    case 'B':
    case 'b': return Key::Extended(kDown);
    case 'C':
    case 'c': return Key::Extended(kRight);
    case 'D':
    case 'd': return Key::Extended(kLeft);
    case 'H': return Key::Extended(kHome);
    case 'F': return Key::Extended(kEnd);
    case 'P':
    case 'Q':
    case 'R':
    case 'S': return Key::Extended(kF1 + (final_byte - 'P'));
    default: return std::nullopt;
  }
}

// CSI n ~ of VT220, xterm, PuTTY and rxvt (whose modified forms end in ^, @ or $ instead).
std::optional<Key> Numbered(int n) {
  switch (n) {
    case 1:
    case 7: return Key::Extended(kHome);
    case 2: return Key::Extended(kInsert);
    case 3: return Key::Extended(kDelete);
    case 4:
    case 8: return Key::Extended(kEnd);
    case 5: return Key::Extended(kPageUp);
    case 6: return Key::Extended(kPageDown);
    case 23: return Key::Extended(kF11);
    case 24: return Key::Extended(kF12);
    default: break;
  }
  if (n >= 11 && n <= 15) return Key::Extended(kF1 + (n - 11));
  if (n >= 17 && n <= 21) return Key::Extended(kF1 + 5 + (n - 17));
  return std::nullopt;
}

// The keypad in application mode: ESC O p..y are the digits, j..o and X the signs.
std::optional<Key> Keypad(std::uint8_t final_byte) {
  if (final_byte == 'M') return Key::Char(13);
  if (final_byte == 'X') return Key::Char('=');
  if (final_byte >= 'p' && final_byte <= 'y') return Key::Char('0' + (final_byte - 'p'));
  constexpr std::string_view kSigns = "*+,-./";
  if (final_byte >= 'j' && final_byte <= 'o') return Key::Char(kSigns[final_byte - 'j']);
  return std::nullopt;
}

// The PC's Alt codes: the key's scan code with no character. Keys the BIOS gives nothing
// for with Alt are not typed at all.
std::optional<Key> AltKey(std::uint8_t byte) {
  static constexpr std::string_view kTopRow = "qwertyuiop";  // scan codes 16..25
  static constexpr std::string_view kHomeRow = "asdfghjkl";  // 30..38
  static constexpr std::string_view kBottomRow = "zxcvbnm";  // 44..50
  if (byte == ' ') return Key::Char(' ');
  const char lower = ascii::Lower(static_cast<char>(byte));
  for (auto [row, first] : {std::pair{kTopRow, 16}, {kHomeRow, 30}, {kBottomRow, 44}}) {
    auto at = row.find(lower);
    if (at != std::string_view::npos) return Key::Extended(static_cast<std::uint8_t>(first + at));
  }
  if (byte >= '1' && byte <= '9') return Key::Extended(static_cast<std::uint8_t>(120 + byte - '1'));
  if (byte == '0') return Key::Extended(129);
  if (byte == '-') return Key::Extended(130);
  if (byte == '=') return Key::Extended(131);
  return std::nullopt;
}

}  // namespace

void KeyDecoder::Push(Key k) {
  if (k.kind == Key::Kind::Break) ++breaks_;
  keys_.push_back(k);
}

void KeyDecoder::FeedRead(std::string_view bytes) {
  bool esc_in_this_read = false;
  for (char c : bytes) {
    const auto b = static_cast<std::uint8_t>(c);
    if (alt_keys_ && esc_in_this_read && state_ == State::kEsc && b >= 0x20 && b < 0x7F &&
        b != '[' && b != 'O') {
      const bool drop = drop_held_;
      Reset();
      after_cr_ = false;
      if (auto k = AltKey(b); k && !drop) Push(*k);
      esc_in_this_read = false;
      continue;
    }
    Feed(b);
    esc_in_this_read = state_ == State::kEsc;
  }
}

void KeyDecoder::Feed(std::uint8_t byte) {
  if (state_ != State::kGround) after_cr_ = false;
  switch (state_) {
    case State::kGround: Ground(byte); break;
    case State::kEsc:
      if (byte == '[') {
        held_ += '[';
        state_ = State::kCsi;
      } else if (byte == 'O') {
        held_ += 'O';
        state_ = State::kSs3;
      } else {
        GiveBack();
        Ground(byte);
      }
      break;
    case State::kCsi: Csi(byte); break;
    case State::kCsiLinux:
      if (byte >= 'A' && byte <= 'E') {
        Settle(Key::Extended(kF1 + (byte - 'A')));
      } else {
        GiveBack();
        Ground(byte);
      }
      break;
    case State::kSs3: Ss3(byte); break;
    case State::kMouse:
      // Report bytes are 32 and up; a control byte is a new key, never part of a report.
      if (byte < 0x20) {
        Reset();
        Ground(byte);
      } else if (--left_ == 0) {
        Settle(std::nullopt);
      }
      break;
    case State::kSkip: Skip(byte); break;
    case State::kUtf8: Utf8(byte); break;
  }
}

void KeyDecoder::Ground(std::uint8_t byte) {
  const bool cr_before = after_cr_;
  after_cr_ = byte == '\r';
  if (byte == kEsc) {
    held_.assign(1, kEsc);
    state_ = State::kEsc;
  } else if (byte == 0x03) {
    Push(Key::Break());
  } else if (byte == '\r') {
    Push(Key::Char(13));
  } else if (byte == '\n') {
    // Scripts end lines with LF alone; some terminals send CR LF for one Enter.
    if (!cr_before) Push(Key::Char(13));
  } else if (byte == 0x08 || byte == 0x7F) {
    Push(Key::Char(8));
  } else if (byte == 0x00) {
    // Ctrl-@ is dropped: a 0 character would make the next key read as a scan code.
  } else if (byte < 0x80) {
    Push(Key::Char(byte));
  } else if (charset_ == Charset::Cp437) {
    Push(Key::Char(byte));
  } else if (charset_ == Charset::Latin1) {
    // 0x80-0x9F are the C1 controls there, never typed characters.
    if (byte >= 0xA0)
      if (const std::optional<std::uint8_t> b = UnicodeToCp437(byte)) Push(Key::Char(*b));
  } else {
    if (byte >= 0xC2 && byte <= 0xDF) {
      left_ = 1;
    } else if (byte >= 0xE0 && byte <= 0xEF) {
      left_ = 2;
    } else if (byte >= 0xF0 && byte <= 0xF4) {
      left_ = 3;
    } else {
      return;  // not a UTF-8 lead byte
    }
    held_.assign(1, static_cast<char>(byte));
    state_ = State::kUtf8;
  }
}

void KeyDecoder::Utf8(std::uint8_t byte) {
  std::uint8_t lo = 0x80;
  std::uint8_t hi = 0xBF;
  if (held_.size() == 1) {
    // Second-byte limits that rule out overlong forms, surrogates and code points past U+10FFFF.
    switch (static_cast<std::uint8_t>(held_[0])) {
      case 0xE0: lo = 0xA0; break;
      case 0xED: hi = 0x9F; break;
      case 0xF0: lo = 0x90; break;
      case 0xF4: hi = 0x8F; break;
      default: break;
    }
  }
  if (byte < lo || byte > hi) {
    Reset();
    Ground(byte);
    return;
  }
  held_ += static_cast<char>(byte);
  if (--left_ > 0) return;
  const auto lead = static_cast<std::uint8_t>(held_[0]);
  char32_t cp = held_.size() == 2 ? lead & 0x1F : held_.size() == 3 ? lead & 0x0F : lead & 0x07;
  for (std::size_t i = 1; i < held_.size(); ++i)
    cp = (cp << 6) | (static_cast<std::uint8_t>(held_[i]) & 0x3F);
  const std::optional<std::uint8_t> b = UnicodeToCp437(cp);
  Settle(b ? std::optional<Key>(Key::Char(*b)) : std::nullopt);
}

void KeyDecoder::Hold(std::uint8_t byte) {
  if (held_.size() < kMaxHeld) {
    held_ += static_cast<char>(byte);
    return;
  }
  Reset();
  state_ = State::kSkip;
}

void KeyDecoder::Csi(std::uint8_t byte) {
  const std::string_view params = std::string_view(held_).substr(2);
  const bool has_intermediate =
      std::any_of(params.begin(), params.end(), [](char c) { return IsIntermediate(c); });
  if (params.empty() && byte == '[') {
    held_ += '[';
    state_ = State::kCsiLinux;
  } else if (IsParam(byte) && !has_intermediate) {
    Hold(byte);
  } else if (byte == '$' && !params.empty() &&
             std::all_of(params.begin(), params.end(),
                         [](char c) { return c >= '0' && c <= '9'; })) {
    CsiDone(byte);  // rxvt's Shift forms: ESC [ 2 $
  } else if (IsIntermediate(byte)) {
    Hold(byte);
  } else if (IsFinal(byte)) {
    if (params.empty() && byte == 'M') {
      state_ = State::kMouse;  // X10 mouse report: three bytes follow
      left_ = 3;
    } else {
      CsiDone(byte);
    }
  } else {
    GiveBack();
    Ground(byte);
  }
}

void KeyDecoder::CsiDone(std::uint8_t final_byte) {
  const std::string_view params = std::string_view(held_).substr(2);
  // Private markers (< = > ?) and intermediates belong to reports and mouse events, not keys.
  const bool foreign = std::any_of(params.begin(), params.end(), [](char c) {
    return IsIntermediate(c) || c == '<' || c == '=' || c == '>' || c == '?';
  });
  int n = 0;
  bool has_n = false;
  for (char c : params) {
    if (c < '0' || c > '9') break;
    n = std::min(n * 10 + (c - '0'), 10000);
    has_n = true;
  }
  std::optional<Key> key;
  if (!foreign) {
    if (final_byte == '~' || final_byte == '^' || final_byte == '@' || final_byte == '$') {
      key = Numbered(n);
    } else if (final_byte >= 'P' && final_byte <= 'S') {
      // Modified F1-F4 come as ESC [ 1 ; m P; a first number other than 1 is a cursor report.
      if (!has_n || n == 1) key = Arrow(final_byte);
    } else {
      key = Arrow(final_byte);
    }
  }
  Settle(key);
}

void KeyDecoder::Ss3(std::uint8_t byte) {
  if (IsParam(byte)) {
    Hold(byte);  // xterm's modifier, as in ESC O 2 P
  } else if (IsFinal(byte)) {
    Ss3Done(byte);
  } else {
    GiveBack();
    Ground(byte);
  }
}

void KeyDecoder::Ss3Done(std::uint8_t final_byte) {
  std::optional<Key> key = Arrow(final_byte);
  if (!key) key = Keypad(final_byte);
  Settle(key);
}

void KeyDecoder::Skip(std::uint8_t byte) {
  if (IsParam(byte) || IsIntermediate(byte)) return;
  Reset();
  if (!IsFinal(byte)) Ground(byte);
}

// What was held was no sequence after all, so it was typed: Esc, then the rest as characters
// (ESC [ cut short gives Esc and '['). Only bytes that can continue a sequence are ever held
// after the ESC, and all of them are printable.
void KeyDecoder::GiveBack() {
  const bool drop = drop_held_;
  const std::string rest = held_.substr(1);
  Reset();
  if (drop) return;
  Push(Key::Char(kEsc));
  for (char c : rest) Push(Key::Char(static_cast<std::uint8_t>(c)));
}

void KeyDecoder::Settle(std::optional<Key> key) {
  const bool drop = drop_held_;
  Reset();
  if (key && !drop) Push(*key);
}

void KeyDecoder::Reset() {
  held_.clear();
  state_ = State::kGround;
  left_ = 0;
  drop_held_ = false;
}

void KeyDecoder::Flush() {
  switch (state_) {
    case State::kGround: break;
    case State::kEsc:
    case State::kCsi:
    case State::kCsiLinux:
    case State::kSs3: GiveBack(); break;
    case State::kMouse:
    case State::kSkip:
    case State::kUtf8: Reset(); break;  // half a character or a report: nothing typed
  }
}

bool KeyDecoder::Partial() const {
  return state_ != State::kGround;
}

std::optional<Key> KeyDecoder::Next() {
  if (keys_.empty()) return std::nullopt;
  const Key k = keys_.front();
  keys_.pop_front();
  if (k.kind == Key::Kind::Break) --breaks_;
  return k;
}

void KeyDecoder::Clear() {
  keys_.clear();
  breaks_ = 0;
  // The rest of a held sequence is still to come; it is consumed, but its key is dropped too.
  if (state_ != State::kGround) drop_held_ = true;
}

}  // namespace platform
