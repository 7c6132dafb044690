#pragma once
// Everything under a directory as one text, to show that nothing there changed: each entry's
// relative path, type, mode and owner, with a file's bytes and a link's target. Links are
// not followed.

#include <string>

namespace testing_support {

std::string TreeSnapshot(const std::string& dir);

}  // namespace testing_support
