/*
 * Plays the terminal for a test: bytes go into libvterm through Feed(), and the resulting cells,
 * colours and cursor are read back. Properties, bells and scrolled lines arrive through callbacks
 * during Feed() and are stored in the object's public members. Cells and the cursor are asked of
 * libvterm at each call. Columns and rows count from 1 here and from 0 in libvterm, so the
 * accessors convert.
 */
#include "harness/vterm_screen.h"

#include <vterm.h>

namespace testing_support {

namespace {

int OnSetTermProp(VTermProp prop, VTermValue* val, void* user) {
  // The pointer is the `this` that the constructor registered with the callbacks.
  auto* s = static_cast<VtermScreen*>(user);
  switch (prop) {
    case VTERM_PROP_CURSORVISIBLE: s->cursor_visible = val->boolean != 0; break;
    case VTERM_PROP_CURSORBLINK: s->cursor_blink = val->boolean != 0; break;
    case VTERM_PROP_CURSORSHAPE: s->cursor_shape = val->number; break;
    case VTERM_PROP_ALTSCREEN: s->alt_screen = val->boolean != 0; break;
    default: break;
  }
  return 1;
}

int OnBell(void* user) {
  ++static_cast<VtermScreen*>(user)->bells;
  return 1;
}

int OnPushLine(int, const VTermScreenCell*, void* user) {
  ++static_cast<VtermScreen*>(user)->lines_scrolled_off;
  return 1;
}

const VTermScreenCallbacks kCallbacks = {
    .damage = nullptr,
    .moverect = nullptr,
    .movecursor = nullptr,
    .settermprop = OnSetTermProp,
    .bell = OnBell,
    .resize = nullptr,
    .sb_pushline = OnPushLine,
    .sb_popline = nullptr,
};

int ColourIndex(const VTermColor& c, bool fg) {
  // The default test comes first because libvterm keeps that flag beside the colour's type, so a
  // default colour can also pass as indexed or RGB.
  if (fg ? VTERM_COLOR_IS_DEFAULT_FG(&c) : VTERM_COLOR_IS_DEFAULT_BG(&c)) return -1;
  if (VTERM_COLOR_IS_INDEXED(&c)) return c.indexed.idx;
  return -2;  // an RGB colour: never sent by us
}

// Each branch puts the high bits in the lead byte and six bits in each byte after it: U+2588 takes
// the third branch and becomes E2 96 88.
void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

}  // namespace

VtermScreen::VtermScreen(int cols, int rows) : vt_(vterm_new(rows, cols)) {
  vterm_set_utf8(vt_, 1);
  screen_ = vterm_obtain_screen(vt_);
  // Without this libvterm has no alternate buffer, and a program's switch to it would not take
  // effect.
  vterm_screen_enable_altscreen(screen_, 1);
  // Registered before the reset, so the state the reset reports reaches the members.
  vterm_screen_set_callbacks(screen_, &kCallbacks, this);
  vterm_screen_reset(screen_, 1);
  // What the reset itself announced is the terminal's own default, not something we sent.
  cursor_shape = 0;
  cursor_blink = false;
}

VtermScreen::~VtermScreen() {
  vterm_free(vt_);
}

void VtermScreen::Feed(std::string_view bytes) {
  vterm_input_write(vt_, bytes.data(), bytes.size());
  vterm_screen_flush_damage(screen_);
}

void VtermScreen::Resize(int cols, int rows) {
  vterm_set_size(vt_, rows, cols);
}

VtermCell VtermScreen::At(int col, int row) const {
  VTermScreenCell c{};
  vterm_screen_get_cell(screen_, VTermPos{row - 1, col - 1}, &c);
  VtermCell out;
  // An empty cell holds 0 and is read as a blank. Only the first code point is kept, so combining
  // marks are dropped.
  out.ch = c.chars[0] == 0 ? U' ' : static_cast<char32_t>(c.chars[0]);
  out.fg = ColourIndex(c.fg, true);
  out.bg = ColourIndex(c.bg, false);
  out.blink = c.attrs.blink != 0;
  out.bold = c.attrs.bold != 0;
  return out;
}

std::string VtermScreen::RowText(int row) const {
  int rows = 0, cols = 0;
  vterm_get_size(vt_, &rows, &cols);
  std::string out;
  for (int col = 1; col <= cols; ++col) AppendUtf8(out, At(col, row).ch);
  // On a blank row find_last_not_of gives npos, and adding 1 wraps it to 0, so the whole string is
  // erased. For "ab  " it gives 1, and erasing starts at 2.
  out.erase(out.find_last_not_of(' ') + 1);
  return out;
}

int VtermScreen::CursorCol() const {
  VTermPos pos{};
  vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
  // Counted from 1, so the result can be passed straight to At().
  return pos.col + 1;
}

int VtermScreen::CursorRow() const {
  VTermPos pos{};
  vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
  return pos.row + 1;
}

}  // namespace testing_support
