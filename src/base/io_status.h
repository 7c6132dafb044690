#pragma once
// The pending I/O result: a failed unchecked operation leaves its code here until it is
// read; a checked operation ends the program when one is pending.

#include <cstdint>

namespace platform {

class IoStatus {
 public:
  std::uint16_t Pending() const { return code_; }
  // Reading the result hands it back and clears it.
  std::uint16_t Take() {
    std::uint16_t c = code_;
    code_ = 0;
    return c;
  }
  // A later failure replaces an earlier one.
  void Fail(std::uint16_t code) { code_ = code; }
  void Clear() { code_ = 0; }

 private:
  std::uint16_t code_ = 0;
};

}  // namespace platform
