#pragma once
// The texts of DOS, file-level, critical and run-time error codes.

#include <cstdint>

#include "platform/str.h"

namespace support {

// "Unknown Error" for a code without a text.
platform::Str255 ErrorText(std::int16_t code);

}  // namespace support
