#pragma once
// ASCII by name: the control characters the program gives a meaning to, and the case
// change of a to z alone (every other byte, code page 437's letters above 127 among them,
// stays as it is, whatever the locale says).

#include <string>
#include <string_view>

namespace platform::ascii {

inline constexpr char kBackspace = 8;
inline constexpr char kTab = 9;
inline constexpr char kLf = 10;
inline constexpr char kFormFeed = 12;
inline constexpr char kCr = 13;
inline constexpr char kShiftOut = 14;
// Ctrl-Z: an editor's end-of-text mark in a file, the suspend key at a terminal.
inline constexpr char kCtrlZ = 26;
inline constexpr char kEsc = 27;

constexpr char Upper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}
constexpr char Lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

inline std::string Upper(std::string_view s) {
  std::string u(s);
  for (char& c : u) c = Upper(c);
  return u;
}
inline std::string Lower(std::string_view s) {
  std::string l(s);
  for (char& c : l) c = Lower(c);
  return l;
}

}  // namespace platform::ascii
