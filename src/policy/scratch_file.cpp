#include "policy/scratch_file.h"

namespace policy {

ScratchFile::~ScratchFile() {
  if (committed_) return;
  // Also while the program ends: nothing may escape from here then.
  try {
    const std::uint16_t earlier = io_.Take();
    names_.Erase(name_.view());
    io_.Clear();
    if (earlier != 0) io_.Fail(earlier);
  } catch (...) {
  }
}

}  // namespace policy
