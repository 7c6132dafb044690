#pragma once
// Small text helpers for scenario tests.

#include <initializer_list>
#include <string>
#include <string_view>

#include "base/ascii.h"

namespace testing_support {

// a to z become A to Z, as the installer upper-cases a typed directory.
using platform::ascii::Upper;

// The parts one after another. (Appending, where "literal" + text inserts at the front,
// which GCC 12 misreads at -O3 as an overlapping copy.)
inline std::string Cat(std::initializer_list<std::string_view> parts) {
  std::string s;
  for (std::string_view p : parts) s += p;
  return s;
}

inline bool Holds(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

}  // namespace testing_support
