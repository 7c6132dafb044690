/*
 * Holds a text inside the object itself, as a count byte and a fixed array, with no terminator.
 * Constructors that take text go through assign, and the growing methods clamp to the room left,
 * so len_ stays at or below N; the subtractions N - len_ rely on that. Shortening lowers len_
 * without wiping the bytes behind it, which is why comparing goes through view(). That view points
 * into the object and must not outlive it.
 */
#pragma once
// Bounded single-byte texts: a length and at most N characters (code page 437).
// Growing past the capacity cuts; nothing here throws or allocates.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

template <std::size_t N>
class Str {
  static_assert(N >= 1 && N <= 255, "a length byte holds at most 255");

 public:
  static constexpr std::size_t kCapacity = N;

  constexpr Str() = default;
  constexpr Str(std::string_view s) { assign(s); }            // NOLINT: texts convert freely
  constexpr Str(const char* s) : Str(std::string_view(s)) {}  // NOLINT
  // Takes a text of another capacity, cut to this one: "hello" from a Str<5> becomes "hel" in a
  // Str<3>.
  template <std::size_t M>
  constexpr Str(const Str<M>& other) : Str(other.view()) {}  // NOLINT

  constexpr std::size_t size() const { return std::min<std::size_t>(len_, N); }
  constexpr bool empty() const { return len_ == 0; }
  constexpr bool full() const { return len_ == N; }

  // 0-based; the caller keeps i below size().
  constexpr char operator[](std::size_t i) const { return data_[i]; }
  constexpr char& operator[](std::size_t i) { return data_[i]; }
  // char may be signed; the cast gives codes above 127 as 128 to 255, not as negative numbers.
  constexpr std::uint8_t byte(std::size_t i) const { return static_cast<std::uint8_t>(data_[i]); }
  // Needs a text that is not empty: at length 0 the index falls outside the array.
  constexpr char back() const { return data_[len_ - 1]; }

  constexpr std::string_view view() const { return {data_.data(), len_}; }
  std::string str() const { return std::string(view()); }
  constexpr operator std::string_view() const { return view(); }  // NOLINT

  constexpr void clear() { len_ = 0; }
  constexpr void assign(std::string_view s) {
    len_ = static_cast<std::uint8_t>(std::min(s.size(), N));
    std::copy_n(s.data(), len_, data_.begin());
  }
  constexpr Str& push_back(char c) {
    if (len_ < N) data_[len_++] = c;
    return *this;
  }
  constexpr Str& append(std::string_view s) {
    std::size_t n = std::min(s.size(), N - len_);
    std::copy_n(s.data(), n, data_.begin() + len_);
    len_ = static_cast<std::uint8_t>(len_ + n);
    return *this;
  }
  constexpr Str& append(std::size_t count, char c) {
    std::size_t n = std::min(count, N - len_);
    std::fill_n(data_.begin() + len_, n, c);
    len_ = static_cast<std::uint8_t>(len_ + n);
    return *this;
  }
  constexpr Str& operator+=(std::string_view s) { return append(s); }
  constexpr Str& operator+=(char c) { return push_back(c); }

  // Inserts c before position pos (0..size()); at a full text the last character drops off.
  constexpr void insert(std::size_t pos, char c) {
    if (pos > len_) return;
    // In a full text the shift starts at the last slot: 'x' put at 1 in a Str<4> "abcd" gives end
    // 3 and "axbc".
    std::size_t end = std::min<std::size_t>(len_, N - 1);
    for (std::size_t i = end; i > pos; --i) data_[i] = data_[i - 1];
    if (pos < N) data_[pos] = c;
    if (len_ < N) ++len_;
  }
  constexpr void erase(std::size_t pos, std::size_t count = 1) {
    const std::size_t len = size();  // bounded by N, which the optimiser cannot see in len_
    if (pos >= len) return;
    // Clamped first, so i + count cannot overflow for a huge count. Erasing 2 at 1 from "abcdef"
    // leaves "adef".
    count = std::min(count, len - pos);
    for (std::size_t i = pos; i + count < len; ++i) data_[i] = data_[i + count];
    len_ = static_cast<std::uint8_t>(len - count);
  }
  constexpr void truncate(std::size_t n) {
    if (n < len_) len_ = static_cast<std::uint8_t>(n);
  }
  constexpr void pop_back() {
    if (len_ > 0) --len_;
  }

  template <std::size_t M>
  constexpr bool operator==(const Str<M>& o) const {
    return view() == o.view();
  }
  constexpr bool operator==(std::string_view o) const { return view() == o; }
  constexpr bool operator==(const char* o) const { return view() == std::string_view(o); }

 private:
  std::uint8_t len_ = 0;
  std::array<char, N> data_{};
};

// The left operand is copied and its capacity bounds the result: Str<5>("abc") + "defg" gives
// "abcde".
template <std::size_t N>
constexpr Str<N> operator+(Str<N> a, std::string_view b) {
  a.append(b);
  return a;
}

using Str255 = Str<255>;
using Str30 = Str<30>;

}  // namespace platform
