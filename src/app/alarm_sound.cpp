/*
 * Sweeps a pitch from one random value towards another, sounding each tone for 10 ms.
 */
#include "app/alarm_sound.h"

namespace app {

void AlarmSound(platform::Console& con) {
  int pitch = 50 + static_cast<int>(con.RandomBelow(2000));
  const int target = 50 + static_cast<int>(con.RandomBelow(2000));
  const int step = 2 + static_cast<int>(con.RandomBelow(30));
  const int count = 20 + static_cast<int>(con.RandomBelow(20));
  for (int i = 0; i <= count; ++i) {
    con.SoundHz(pitch);
    // At the target the pitch steps down, then hovers around it.
    pitch += pitch < target ? step : -step;
    con.DelayMs(10);
    con.SoundOff();
  }
}

}  // namespace app
