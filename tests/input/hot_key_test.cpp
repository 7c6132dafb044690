/*
 * Feeds scripted keys to AskKey and checks the answer, the keys left unread and that row 1 stays
 * blank. A key that matches the allowed list ends the wait with its upper-case form, Enter picks
 * the list's first entry, and other keys are dropped.
 */
#include "input/hot_key.h"

#include <gtest/gtest.h>

#include "harness/console_fixture.h"

namespace {

using testing_support::ConsoleFixture;

struct KeyIn {
  bool extended;
  std::uint8_t code;
};

TEST(AskKey, AnswersInUpperCaseAndDropsTheRest) {
  const struct {
    const char* allowed;
    std::vector<KeyIn> keys;
    char answer;
    // The call returns at the first match and leaves later keys for its caller: "N" then "y"
    // answers N with 1 key left.
    std::size_t keys_left;
  } cases[] = {
      {"IUQ", {{false, 'i'}}, 'I', 0},
      {"IUQ", {{false, 'I'}}, 'I', 0},
      {"IUQ", {{false, 13}}, 'I', 0},
      {"IUQ", {{false, 'u'}}, 'U', 0},
      {"IUQ", {{false, 'x'}, {false, 27}, {false, 8}, {false, '1'}, {false, 'q'}}, 'Q', 0},
      {"yn", {{false, 'y'}}, 'Y', 0},
      {"yn", {{false, 13}}, 'Y', 0},
      {"yn", {{false, 'N'}, {false, 'y'}}, 'N', 1},
      {"IUQ", {{true, 73}}, 'I', 0},                        // Page Up's scan code is the code of I
      {"IUQ", {{true, 81}}, 'Q', 0},                        // Page Down: Q
      {"YDN", {{true, 68}}, 'D', 0},                        // F10: D
      {"IUQ", {{true, 72}, {false, 'u'}}, 'U', 0},          // Up (72, H) matches nothing
      {"1?", {{false, '!'}, {false, '?'}}, '?', 0},         // punctuation compared exactly
      {"\xe9", {{false, 0xC9}, {false, 0xE9}}, '\xe9', 0},  // only a-z change case
  };
  for (const auto& c : cases) {
    ConsoleFixture f;
    for (const KeyIn& k : c.keys) {
      if (k.extended)
        f.keys.AddExtended(k.code);
      else
        f.keys.AddKey(platform::Key::Char(k.code));
    }
    char answer = 0;
    input::AskKey(f.con, answer, c.allowed);
    EXPECT_EQ(answer, c.answer) << c.allowed;
    EXPECT_EQ(f.keys.KeysLeft(), c.keys_left) << c.allowed;
    EXPECT_EQ(f.RowText(1), "") << "nothing is echoed";
  }
}

TEST(AskKey, EmptyListMatchesNothingNotEvenEnter) {
  ConsoleFixture f;
  f.keys.AddChars("\rab");
  // A starting value outside the keys sent shows that the answer is written only on a match. With
  // no first entry to pick, Enter is dropped like a and b.
  char answer = '?';
  EXPECT_EQ(f.ExitCode([&] { input::AskKey(f.con, answer, ""); }), 255);  // keys ran out
  EXPECT_EQ(answer, '?');
}

}  // namespace
