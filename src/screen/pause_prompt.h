#pragma once
// The "[MORE]" pause after a dialogue's result: shows the prompt, waits for one key and
// erases the prompt again, leaving the cursor where the prompt began.

#include "screen/coded_writer.h"

namespace screen {

void PauseMore(CodedWriter& out);

}  // namespace screen
