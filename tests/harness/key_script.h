#pragma once
// Keys written as text for tests. Characters stand for themselves; a name in angle brackets
// stands for a key that has none: <Enter> <Esc> <BS> <Tab> <lt> (a "<"), <#N> (character
// code N), and the extended keys <Home> <End> <PgUp> <PgDn> <Left> <Right> <Up> <Down> <Ins>
// <Del> <F1> .. <F12>.

#include <string_view>
#include <vector>

#include "console/backend.h"
#include "console/memory_backend.h"

namespace testing_support {

// Throws std::invalid_argument for an unknown name, so a typo fails the test loudly.
std::vector<platform::Key> Keys(std::string_view script);
void AddKeys(platform::MemoryBackend& backend, std::string_view script);

}  // namespace testing_support
