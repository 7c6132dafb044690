#pragma once
// The DOS values this layer speaks in, named once: open-mode bytes, seek origins and
// attributes.

#include <cstdint>
#include <optional>

namespace platform::dos {

// Open-mode byte: access in bits 0-2, sharing in bits 4-6.
inline constexpr std::uint8_t kAccessMask = 0x07;
inline constexpr unsigned kSharingShift = 4;
inline constexpr std::uint8_t kSharingMask = 0x07;
inline constexpr std::uint8_t kAccessRead = 0;
inline constexpr std::uint8_t kAccessWrite = 1;
inline constexpr std::uint8_t kAccessReadWrite = 2;
inline constexpr std::uint8_t kSharingCompat = 0;
inline constexpr std::uint8_t kSharingDenyAll = 1;
inline constexpr std::uint8_t kSharingDenyWrite = 2;
inline constexpr std::uint8_t kSharingDenyRead = 3;
inline constexpr std::uint8_t kSharingDenyNone = 4;

// An open-mode byte taken apart.
struct OpenModeParts {
  std::uint8_t access = kAccessRead;
  std::uint8_t sharing = kSharingCompat;

  constexpr bool reads() const { return access != kAccessWrite; }
  constexpr bool writes() const { return access != kAccessRead; }
  constexpr bool denies_read() const {
    return sharing == kSharingDenyAll || sharing == kSharingDenyRead;
  }
  constexpr bool denies_write() const {
    return sharing == kSharingDenyAll || sharing == kSharingDenyWrite;
  }
};

// Empty for a byte DOS refuses: an access above read-write, or a sharing above deny-none.
constexpr std::optional<OpenModeParts> DecodeOpenMode(std::uint8_t mode) {
  const OpenModeParts parts{static_cast<std::uint8_t>(mode & kAccessMask),
                            static_cast<std::uint8_t>((mode >> kSharingShift) & kSharingMask)};
  if (parts.access > kAccessReadWrite || parts.sharing > kSharingDenyNone) return std::nullopt;
  return parts;
}

inline constexpr std::uint8_t kCompatRead = 0x00;
inline constexpr std::uint8_t kCompatReadWrite = 0x02;
inline constexpr std::uint8_t kDenyAllRead = 0x10;

// Where a seek counts from.
inline constexpr std::uint8_t kSeekFromStart = 0;
inline constexpr std::uint8_t kSeekFromHere = 1;
inline constexpr std::uint8_t kSeekFromEnd = 2;

// File attribute bits of a create.
inline constexpr std::uint8_t kNormalAttributes = 0x00;
inline constexpr std::uint8_t kReadOnlyAttribute = 0x01;

}  // namespace platform::dos
