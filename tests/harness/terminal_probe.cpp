/*
 * Feeds bytes to a private libvterm terminal and counts what its callbacks report. The constructor
 * hands `this` to both callback tables, so the free functions below can raise the probe's public
 * counters. Nothing drawn is kept for the caller.
 */
#include "harness/terminal_probe.h"

#include <vterm.h>

namespace testing_support {

namespace {

int OnProp(VTermProp prop, VTermValue*, void* user) {
  if (prop == VTERM_PROP_TITLE || prop == VTERM_PROP_ICONNAME)
    ++static_cast<TerminalProbe*>(user)->titles;
  return 1;
}

int OnString(const char*, size_t, void* user) {
  ++static_cast<TerminalProbe*>(user)->strings;
  return 1;
}

const VTermScreenCallbacks kCallbacks = {
    .damage = nullptr,
    .moverect = nullptr,
    .movecursor = nullptr,
    .settermprop = OnProp,
    .bell = nullptr,
    .resize = nullptr,
    .sb_pushline = nullptr,
    .sb_popline = nullptr,
};

// Of the sequences libvterm does not recognise, OSC and DCS strings are counted; the other kinds
// have no handler here.
const VTermParserCallbacks kFallbacks = {
    .text = nullptr,
    .control = nullptr,
    .escape = nullptr,
    .csi = nullptr,
    .osc = OnString,
    .dcs = OnString,
    .resize = nullptr,
};

}  // namespace

TerminalProbe::TerminalProbe() : vt_(vterm_new(25, 80)) {
  vterm_set_utf8(vt_, 1);
  VTermScreen* screen = vterm_obtain_screen(vt_);
  vterm_screen_set_callbacks(screen, &kCallbacks, this);
  vterm_screen_set_unrecognised_fallbacks(screen, &kFallbacks, this);
  vterm_screen_reset(screen, 1);
}

TerminalProbe::~TerminalProbe() {
  vterm_free(vt_);
}

void TerminalProbe::Feed(std::string_view bytes) {
  vterm_input_write(vt_, bytes.data(), bytes.size());
}

bool TerminalProbe::PasteBracketed() {
  vterm_keyboard_start_paste(vt_);
  char buf[32];
  bool wrapped = vterm_output_read(vt_, buf, sizeof buf) > 0;
  vterm_keyboard_end_paste(vt_);
  // Takes out the closing marker too, which would otherwise be left in the output buffer and make
  // the next call answer true.
  vterm_output_read(vt_, buf, sizeof buf);
  return wrapped;
}

}  // namespace testing_support
