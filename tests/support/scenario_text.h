#pragma once
// Small text helpers for scenario tests.

#include <string>

namespace testing_support {

// a to z become A to Z, as the installer upper-cases a typed directory.
inline std::string Upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

inline bool Holds(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

}  // namespace testing_support
