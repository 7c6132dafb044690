#pragma once
// The emulators' sharing schemes as the DOS layer's second claim.

#include <map>
#include <memory>

#include "dosbase/claim_hook.h"
#include "emulators/emulator_settings.h"
#include "emulators/emulator_share.h"

namespace platform::dos {

class EmulatorHook : public ClaimHook {
 public:
  explicit EmulatorHook(EmulatorSettings settings) : share_(std::move(settings)) {}

  std::uint16_t Take(const ClaimTarget& target) override;
  void Release(const ClaimTarget& target) override;
  // An open's test looks at the emulators' locks without making any where it can.
  std::uint16_t Test(const ClaimTarget& target) override;

 private:
  EmulatorShare share_;
  std::map<int, EmulatorClaim> opens_;  // by the open's descriptor
  std::map<int, EmulatorChange> moves_;
};

// The hook for `settings`; none at all when DUSK_SHARE turned both schemes off.
std::unique_ptr<ClaimHook> MakeEmulatorHook(EmulatorSettings settings);

}  // namespace platform::dos
