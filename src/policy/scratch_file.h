#pragma once
// A file a dialogue's step writes before it takes the place of another (the memo's new text,
// a list's copy): erased when the step ends otherwise, a run-time error on the way included,
// so that no half-written copy stays behind. Committed once it has taken that place, or once
// the step has erased it itself.

#include "base/io_status.h"
#include "base/str.h"
#include "dos/dos_parts.h"

namespace policy {

class ScratchFile {
 public:
  ScratchFile(platform::DosNames& names, platform::IoStatus& io, const platform::Str255& name)
      : names_(names), io_(io), name_(name) {}
  // The erase's own result is nobody's: a code pending before it stays as it was.
  ~ScratchFile();
  ScratchFile(const ScratchFile&) = delete;
  ScratchFile& operator=(const ScratchFile&) = delete;

  void Commit() { committed_ = true; }

 private:
  platform::DosNames& names_;
  platform::IoStatus& io_;
  platform::Str255 name_;
  bool committed_ = false;
};

}  // namespace policy
