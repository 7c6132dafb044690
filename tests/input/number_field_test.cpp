/*
 * Runs EditNumber over scripted keys and checks the number returned together with the cells,
 * colours and cursor it leaves. Digits alone give their value, or 0 when it is above 2147483647;
 * blank text gives 0, and other text, such as "-5" or "4a", gives the default back. The fixture's
 * row of dots shows where the field's writing stops.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "field_fixture.h"
#include "harness/key_script.h"
#include "input/text_field.h"

namespace {

using platform::CursorLook;
using testing_support::Cells;

constexpr int kCol = testing_support::kFieldCol, kRow = testing_support::kFieldRow;
using testing_support::FieldFixture;

struct NumberCase {
  const char* name;
  std::int32_t default_value;
  int width;
  const char* keys;
  std::int32_t result;
  const char* shown;  // the closed field, from its first cell up to its trailing blanks
};

// The limit is on the value, not on the count of digits: 0000000042 gives 42, while 2147483648,
// just as long, gives 0. In "Left and Backspace" the cursor goes to 3, then back to 2, and the
// digit before it is removed, so 123 becomes 13.
const NumberCase kNumbers[] = {
    {"Enter keeps the default", 2, 5, "<Enter>", 2, "2"},
    {"typed digits", 2, 5, "42<Enter>", 42, "42"},
    {"a letter after digits", 2, 5, "4a<Enter>", 2, "4a"},
    {"a letter alone", 2, 5, "a<Enter>", 2, "a"},
    {"a minus sign", 2, 5, "-5<Enter>", 2, "-5"},
    {"a plus sign", 2, 5, "+5<Enter>", 2, "+5"},
    {"a blank inside", 2, 5, "1 2<Enter>", 2, "1 2"},
    {"a leading blank", 2, 5, "<BS> 7<Enter>", 2, " 7"},
    {"leading zeros are digits", 2, 5, "007<Enter>", 7, "007"},
    {"emptied by Backspace", 2, 5, "<End><BS><Enter>", 0, "0"},
    {"emptied by a first Backspace", 25, 5, "<BS><Enter>", 0, "0"},
    {"blanks only", 2, 5, " <Enter>", 0, "0"},
    {"the largest value", 2, 10, "2147483647<Enter>", 2147483647, "2147483647"},
    {"one more is 0", 2, 10, "2147483648<Enter>", 0, "2147483648"},
    {"ten nines are 0", 2, 10, "9999999999<Enter>", 0, "9999999999"},
    {"ten digits with zeros in front", 2, 10, "0000000042<Enter>", 42, "0000000042"},
    {"too large and then a letter", 2, 12, "99999999999x<Enter>", 2, "99999999999x"},
    {"a wide default is cut", 100, 2, "<Enter>", 10, "10"},
    {"a wide default comes back whole on Esc", 100, 2, "<Esc>", 100, "100"},
    {"Esc after typing", 2, 5, "99<Esc>", 2, "2"},
    {"a negative default is kept", -5, 5, "<Enter>", -5, "-5"},
    {"End moves as in the text field", 123, 5, "<End>4<Enter>", 1234, "1234"},
    {"Page Down moves as End", 123, 5, "<PgDn>4<Enter>", 1234, "1234"},
    {"Page Up moves as Home", 123, 5, "<End><PgUp>9<Enter>", 9123, "9123"},
    {"Home, Delete", 123, 5, "<Right><Home><Del><Enter>", 23, "23"},
    {"Left and Backspace", 123, 5, "<End><Left><BS><Enter>", 13, "13"},
    {"Insert for overwrite", 123, 5, "<Ins><Right>9<Enter>", 193, "193"},
    {"other extended keys do nothing", 123, 5, "<Up><F1>9<Enter>", 9123, "9123"},
    {"a colour code is shown as typed", 2, 5, "`@5<Enter>", 2, "`@5"},
};

TEST(EditNumber, KeyByKey) {
  for (const NumberCase& c : kNumbers) {
    SCOPED_TRACE(c.name);
    // A new fixture for each case, since the insert mode that <Ins> flips would otherwise carry
    // over to the next one.
    FieldFixture f;
    testing_support::AddKeys(f.keys, c.keys);
    EXPECT_EQ(f.fields.EditNumber(kCol, kRow, c.width, 1, 15, c.default_value), c.result);

    // Closed: the text as shown, blanks through the cell after the field (none when the text
    // is wider), white on the entry background, the cursor hidden after it all.
    std::string shown = c.shown;
    int len = static_cast<int>(shown.size());
    // The first column past what closing writes. For "42" in width 5 it is 5 + max(2, 6) = 11,
    // with four blanks after the text; for "100" in width 2 it is 5 + max(3, 3) = 8, with none.
    int end = kCol + std::max(len, c.width + 1);
    const platform::Screen& s = f.con.Model();
    EXPECT_EQ(Cells(s, kCol, kRow, end - kCol), shown + std::string(end - kCol - len, ' '));
    EXPECT_EQ(s.at(end, kRow).ch, '.');
    for (int x = kCol; x < end; ++x) EXPECT_EQ(s.at(x, kRow).attr, 0x0F) << x;
    EXPECT_EQ(f.con.CursorX(), end);
    EXPECT_EQ(s.look, CursorLook::Hidden);
  }
}

TEST(EditNumber, OpensOnTheDefaultsDecimalText) {
  FieldFixture f;
  testing_support::AddKeys(f.keys, "<Enter>");
  f.fields.EditNumber(kCol, kRow, 4, 1, 15, -42);
  const platform::Screen& open = f.Shots().front();
  EXPECT_EQ(Cells(open, kCol - 1, kRow, 7), ".-42  .");
  // Background 1 and text colour 15 make 0x1F. Width 4 colours five cells, columns 5 to 9, because
  // the cursor needs a place after the last digit of a full field.
  for (int x = kCol; x <= kCol + 4; ++x) EXPECT_EQ(open.at(x, kRow).attr, 0x1F) << x;
  EXPECT_EQ(open.cursor_x, kCol);
  EXPECT_EQ(open.look, CursorLook::Underline);
}

TEST(EditNumber, ThePlanetPromptsTwoCellsTakeTheLastDigitInTheLastCell) {
  // Two cells at the cursor, as the planet prompt asks: a third digit replaces the second.
  FieldFixture f;
  f.con.MoveCursor(30, 10);
  testing_support::AddKeys(f.keys, "123<Enter>");
  EXPECT_EQ(f.fields.EditNumber(0, 0, 2, 1, 15, 2), 13);
  EXPECT_EQ(Cells(f.con.Model(), 30, 10, 3), "13 ");
}

}  // namespace
