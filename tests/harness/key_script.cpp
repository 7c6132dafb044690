/*
 * Turns key scripts into key events and queues them in the in-memory console backend. Keys walks
 * the text once and hands each bracketed name to Named, which tries the table first and the
 * numbered forms second. The whole script is parsed before AddKeys queues its first key, so a bad
 * name throws with the queue unchanged.
 */
#include "harness/key_script.h"

#include <charconv>
#include <stdexcept>
#include <string>
#include <utility>

namespace testing_support {

namespace {

using platform::Key;

constexpr std::pair<std::string_view, Key> kNamed[] = {
    {"Enter", Key::Char(13)},     {"Esc", Key::Char(27)},      {"BS", Key::Char(8)},
    {"Tab", Key::Char(9)},        {"lt", Key::Char('<')},      {"Home", Key::Extended(71)},
    {"Up", Key::Extended(72)},    {"PgUp", Key::Extended(73)}, {"Left", Key::Extended(75)},
    {"Right", Key::Extended(77)}, {"End", Key::Extended(79)},  {"Down", Key::Extended(80)},
    {"PgDn", Key::Extended(81)},  {"Ins", Key::Extended(82)},  {"Del", Key::Extended(83)},
    {"F11", Key::Extended(133)},  {"F12", Key::Extended(134)},
};

Key Named(std::string_view name) {
  for (const auto& [n, k] : kNamed)
    if (n == name) return k;
  int code = 0;
  if (name.size() > 1 && (name[0] == '#' || name[0] == 'F')) {
    // The number must fill the rest of the name, so F1x falls through to the throw, as does #256
    // by its range.
    auto [p, ec] = std::from_chars(name.data() + 1, name.data() + name.size(), code);
    if (ec == std::errc() && p == name.data() + name.size()) {
      if (name[0] == '#' && code >= 0 && code <= 255)
        return Key::Char(static_cast<std::uint8_t>(code));
      // F1 to F10 have the consecutive codes 59 to 68: F3 gives 58 + 3 = 61.
      if (name[0] == 'F' && code >= 1 && code <= 10)
        return Key::Extended(static_cast<std::uint8_t>(58 + code));
    }
  }
  throw std::invalid_argument("unknown key name <" + std::string(name) + ">");
}

}  // namespace

std::vector<Key> Keys(std::string_view script) {
  std::vector<Key> keys;
  for (std::size_t i = 0; i < script.size(); ++i) {
    if (script[i] != '<') {
      keys.push_back(Key::Char(static_cast<std::uint8_t>(script[i])));
      continue;
    }
    std::size_t close = script.find('>', i);
    if (close == std::string_view::npos)
      throw std::invalid_argument("unclosed key name in " + std::string(script));
    keys.push_back(Named(script.substr(i + 1, close - i - 1)));
    // Leaves i on the closing bracket; the loop's own step moves past it.
    i = close;
  }
  return keys;
}

void AddKeys(platform::MemoryBackend& backend, std::string_view script) {
  for (const Key& k : Keys(script)) backend.AddKey(k);
}

}  // namespace testing_support
