#include "share/share_mode.h"

namespace share {

namespace {

struct ModeBytes {
  std::uint8_t dos2;
  std::uint8_t dos3;
};

// By kind: the access alone for DOS 2, access and sharing from DOS 3 on.
constexpr ModeBytes kModes[] = {
    {0x00, 0x20},  // ShareReadDenyWrite
    {0x01, 0x11},  // ShareWriteDenyAll
    {0x02, 0x02},  // ShareReadWrite
    {0x00, 0x40},  // ShareReadDenyNone
    {0x01, 0x41},  // ShareWriteDenyNone
};

}  // namespace

void SetShareMode(platform::Dos& dos, std::uint8_t kind) {
  // Asked on every call: the answer decides the byte.
  const platform::DosVersion version = dos.Version();
  if (kind >= std::size(kModes)) return;
  dos.SetOpenMode(version.major >= 3 ? kModes[kind].dos3 : kModes[kind].dos2);
}

}  // namespace share
