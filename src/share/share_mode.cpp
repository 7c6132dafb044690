#include "share/share_mode.h"

namespace share {

namespace {

// By kind: access and sharing.
constexpr std::uint8_t kModes[] = {
    0x20,  // ShareReadDenyWrite
    0x11,  // ShareWriteDenyAll
    0x02,  // ShareReadWrite
    0x40,  // ShareReadDenyNone
    0x41,  // ShareWriteDenyNone
};

}  // namespace

void SetShareMode(platform::HandleCalls& dos, std::uint8_t kind) {
  if (kind >= std::size(kModes)) return;
  dos.SetOpenMode(kModes[kind]);
}

}  // namespace share
