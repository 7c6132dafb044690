#include "input/hot_key.h"

#include "base/ascii.h"

namespace input {

namespace {
using platform::ascii::Upper;
}  // namespace

void AskKey(platform::Console& con, char& answer, const platform::Str255& allowed) {
  for (;;) {
    char key = Upper(static_cast<char>(con.ReadKey()));
    // With nothing allowed there is no default either, so Enter keeps waiting too.
    if (key == 13 && !allowed.empty()) {
      answer = Upper(allowed[0]);
      return;
    }
    for (char a : allowed.view()) {
      if (Upper(a) == key) {
        answer = key;
        return;
      }
    }
  }
}

}  // namespace input
