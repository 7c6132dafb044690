#pragma once
// I/O result codes by name: the DOS codes that the file services give, and the file-level
// codes of the text and record machinery.

#include <cstdint>

namespace platform::io_codes {

inline constexpr std::uint16_t kInvalidFunction = 1;
inline constexpr std::uint16_t kFileNotFound = 2;
inline constexpr std::uint16_t kPathNotFound = 3;
inline constexpr std::uint16_t kTooManyOpenFiles = 4;
inline constexpr std::uint16_t kAccessDenied = 5;
inline constexpr std::uint16_t kInvalidHandle = 6;
inline constexpr std::uint16_t kInsufficientMemory = 8;
inline constexpr std::uint16_t kInvalidAccessCode = 12;
inline constexpr std::uint16_t kInvalidDrive = 15;
inline constexpr std::uint16_t kNotSameDevice = 17;
inline constexpr std::uint16_t kFileExists = 80;

inline constexpr std::uint16_t kDiskReadError = 100;  // also a record read that came up short
inline constexpr std::uint16_t kDiskWriteError = 101;
inline constexpr std::uint16_t kFileNotAssigned = 102;
inline constexpr std::uint16_t kFileNotOpen = 103;
inline constexpr std::uint16_t kNotOpenForInput = 104;
inline constexpr std::uint16_t kNotOpenForOutput = 105;
inline constexpr std::uint16_t kInvalidNumber = 106;
inline constexpr std::uint16_t kSeekError = 156;

}  // namespace platform::io_codes
