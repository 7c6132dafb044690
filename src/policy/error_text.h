#pragma once
// The texts of DOS, file-level, critical and run-time error codes.

#include <cstdint>

#include "base/str.h"

namespace policy {

// "Unknown Error" for a code without a text.
platform::Str255 ErrorText(std::int16_t code);

}  // namespace policy
