#pragma once
// A small file read whole, with plain system calls: /proc entries and the like, where
// streams would bring their locale machinery into a program that is otherwise without it.

#include <cstddef>
#include <string>

namespace platform {

// At most `limit` bytes of the file; empty when it cannot be read.
std::string ReadWholeFile(const std::string& path, std::size_t limit = 1 << 20);

}  // namespace platform
