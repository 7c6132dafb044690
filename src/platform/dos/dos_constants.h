#pragma once
// The DOS values this layer speaks in, named once: open-mode bytes, attributes and the
// end-of-text mark.

#include <cstdint>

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

inline constexpr std::uint8_t kCompatRead = 0x00;
inline constexpr std::uint8_t kCompatReadWrite = 0x02;
inline constexpr std::uint8_t kDenyAllRead = 0x10;

// File attribute bits of a create.
inline constexpr std::uint8_t kNormalAttributes = 0x00;
inline constexpr std::uint8_t kReadOnlyAttribute = 0x01;

// An editor's end-of-text mark.
inline constexpr char kCtrlZ = 26;

}  // namespace platform::dos
