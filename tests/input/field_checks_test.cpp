// What a field must do before and besides editing: report an I/O code left pending at its
// first write, and ignore the Alt keys a terminal sends.

#include <gtest/gtest.h>

#include <string>

#include "base/program_end.h"
#include "console/key_decoder.h"
#include "field_fixture.h"
#include "harness/key_script.h"
#include "input/hot_key.h"
#include "input/text_field.h"

namespace {

using platform::Str255;
using testing_support::FieldFixture;

// Keys as the terminal backend decodes them from one read of these bytes.
void AddTyped(platform::MemoryBackend& keys, std::string_view bytes) {
  platform::KeyDecoder d(true);
  d.FeedRead(bytes);
  d.Flush();
  while (auto k = d.Next()) keys.AddKey(*k);
}

TEST(FieldChecks, APendingCodeIsReportedAtTheFirstWriteBeforeAnyKey) {
  for (bool number : {false, true}) {
    SCOPED_TRACE(number ? "EditNumber" : "EditText");
    FieldFixture f;
    testing_support::AddKeys(f.keys, "12<Enter>");
    f.io.Fail(101);
    int code = -1;
    try {
      if (number)
        f.fields.EditNumber(0, 0, 5, 1, 15, 7);
      else
        f.fields.EditText(0, 0, 20, 1, 15, Str255("C:\\GAME\\"));
    } catch (const platform::ProgramEnd& end) {
      code = end.code;
    }
    EXPECT_EQ(code, 101);
    EXPECT_EQ(f.keys.KeysLeft(), 3u) << "the field took keys before the report";
    EXPECT_EQ(testing_support::Cells(f.con.Model(), 1, 1, 32), "Runtime error 101 at WriteCoded.");
  }
}

// Alt+letter is the PC's Alt key (0 and its scan code), which a field ignores: it neither
// closes the field (as Esc would) nor types the letter.
TEST(FieldChecks, AltKeysInAFieldAreIgnored) {
  FieldFixture f;
  AddTyped(f.keys,
           "\x1bq\x1bX\x1b"
           "1");
  testing_support::AddKeys(f.keys, "<End>!<Enter>");
  Str255 got = f.fields.EditText(testing_support::kFieldCol, testing_support::kFieldRow, 20, 1, 15,
                                 Str255("GAME"));
  EXPECT_EQ(got.view(), "GAME!");
}

TEST(FieldChecks, AltKeysAtAHotKeyChoiceAreIgnored) {
  FieldFixture f;
  AddTyped(f.keys, "\x1bq\x1bi\x1bQ");
  testing_support::AddKeys(f.keys, "u");
  char answer = 0;
  input::AskKey(f.con, answer, Str255("IUQ"));
  EXPECT_EQ(answer, 'U');
  EXPECT_EQ(f.keys.KeysLeft(), 0u);
}

}  // namespace
