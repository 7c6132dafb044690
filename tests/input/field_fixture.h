#pragma once
// A field editor over a console whose every shown screen is kept. Row kRow holds dots in
// columns 1 to 40, so a test sees what the editor writes outside its field.

#include <string>

#include "harness/snapshot_backend.h"
#include "input/text_field.h"

namespace testing_support {

inline constexpr int kFieldCol = 5, kFieldRow = 3;

struct FieldFixture : SnapshotFixture {
  input::Fields fields{out};

  FieldFixture() {
    con.MoveCursor(1, kFieldRow);
    con.PutText(std::string(40, '.'));
    con.MoveCursor(1, 1);
  }
  // The screen shown while the last key was awaited: the field as the closing key found it.
  const platform::Screen& Open() const { return Shots().back(); }
};

}  // namespace testing_support
