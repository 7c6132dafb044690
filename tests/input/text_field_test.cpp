/*
 * Drives EditText with scripted keys and looks at two moments: the field while open, from the
 * saved screens, and the console after it has closed. A printable key or Backspace pressed first
 * clears the default, while a movement key pressed first keeps it for editing. Enter returns the
 * edited text and Esc the default, both trimmed on the right. The insert mode belongs to the
 * Fields object, so it outlasts a call; the cursor shows it, as an underline for insert and a
 * block for overwrite.
 */
#include "input/text_field.h"

#include <gtest/gtest.h>

#include <string>

#include "base/program_end.h"
#include "field_fixture.h"
#include "harness/key_script.h"

namespace {

using platform::CursorLook;
using platform::Str255;
using testing_support::Cells;

constexpr int kCol = testing_support::kFieldCol, kRow = testing_support::kFieldRow;
using testing_support::FieldFixture;

// For a string of blanks only, or an empty one, the search gives npos, and npos + 1 wraps to 0, so
// the erase takes everything and the result is empty.
std::string TrimmedRight(std::string s) {
  s.erase(s.find_last_not_of(' ') + 1);
  return s;
}

struct EditCase {
  const char* name;
  const char* initial;
  int width;
  bool insert;  // mode at entry
  const char* keys;
  const char* shown;  // the field's cells while open, trailing blanks dropped
  // Runs from 0 to width. At width the cursor stands just past the last cell, as after "abe" in a
  // field of 3.
  int cursor;         // column while open, counted from the field's first cell
  bool insert_after;
  const char* result;
};

// In "last cell, insert" the c fills the third cell and leaves the cursor at 3; d and then e
// replace that cell, so "ab" ends as "abe". A first printable key also leaves blanks up to the
// width that count as text: after x in width 10, End goes to 10, yet the result is trimmed to "x".
const EditCase kEdits[] = {
    {"first printable key replaces", "abc", 10, true, "x<Enter>", "x", 1, true, "x"},
    {"first key replaces in overwrite mode too", "abc", 10, false, "xy<Enter>", "xy", 2, false,
     "xy"},
    {"blanks after the first key count for End", "abc", 10, true, "x<End><Enter>", "x", 10, true,
     "x"},
    {"and Right walks over them", "abc", 10, true, "x<Right><Right>y<Enter>", "x  y", 4, true,
     "x  y"},
    {"arrow first keeps the default", "abc", 10, true, "<Right>z<Enter>", "azbc", 2, true, "azbc"},
    {"arrow first, then overwrite", "abc", 10, false, "<Right>z<Enter>", "azc", 2, false, "azc"},
    {"unknown extended keys are ignored", "abc", 10, true, "<Up><F1><Down><F12>z<Enter>", "zabc", 1,
     true, "zabc"},
    {"Enter first gives the default, trimmed", "ab  ", 10, true, "<Enter>", "ab", 0, true, "ab"},
    {"Esc gives the default back", "abc", 10, true, "xyz<Esc>", "xyz", 3, true, "abc"},
    {"Backspace at the first cell", "abc", 10, true, "<Home><BS><Enter>", "abc", 0, true, "abc"},
    {"Backspace first clears the field", "abc", 10, true, "<BS><Enter>", "", 0, true, ""},
    {"typing after a first Backspace", "abc", 10, true, "<BS>xy<Enter>", "xy", 2, true, "xy"},
    {"Backspace deletes before the cursor", "abc", 10, true, "<End><Left><BS><Enter>", "ac", 1,
     true, "ac"},
    {"Delete under the cursor", "abc", 10, true, "<Home><Del><Enter>", "bc", 0, true, "bc"},
    {"Delete past the end", "abc", 10, true, "<End><Del><Enter>", "abc", 3, true, "abc"},
    {"End over trailing blanks", "ab  ", 10, true, "<End><Enter>", "ab", 4, true, "ab"},
    {"Page Down as End", "ab  ", 10, true, "<PgDn><Enter>", "ab", 4, true, "ab"},
    {"Home", "abc", 10, true, "<End><Home><Enter>", "abc", 0, true, "abc"},
    {"Page Up as Home", "abc", 10, true, "<End><PgUp><Enter>", "abc", 0, true, "abc"},
    {"Left stops at the first cell", "abc", 10, true, "<Left><Enter>", "abc", 0, true, "abc"},
    {"Right stops after the text", "abc", 10, true, "<End><Right><Enter>", "abc", 3, true, "abc"},
    {"Insert flips to overwrite", "abc", 10, true, "<Ins>Z<Enter>", "Zbc", 1, false, "Zbc"},
    {"Insert flips back to insert", "abc", 10, false, "<Ins>Z<Enter>", "Zabc", 1, true, "Zabc"},
    {"overwrite appends at the end", "abc", 10, false, "<End>d<Enter>", "abcd", 4, false, "abcd"},
    {"full field, insert pushes the last out", "abc", 3, true, "<Home>x<Enter>", "xab", 1, true,
     "xab"},
    {"full field, overwrite replaces", "abc", 3, false, "<Home>x<Enter>", "xbc", 1, false, "xbc"},
    {"last cell, insert", "ab", 3, true, "<End>cde<Enter>", "abe", 3, true, "abe"},
    {"last cell, overwrite", "ab", 3, false, "<End>cde<Enter>", "abe", 3, false, "abe"},
    {"a one-cell field", "", 1, true, "abc<Enter>", "c", 1, true, "c"},
    {"long default, Enter cuts it", "abcdef", 3, true, "<Enter>", "abc", 0, true, "abc"},
    {"long default, Esc gives it whole", "abcdef", 3, true, "<End><BS><Esc>", "ab", 2, true,
     "abcdef"},
    {"typed trailing blanks are trimmed", "abc", 10, true, "<End>  <Enter>", "abc", 5, true, "abc"},
    {"control characters are entered", "abc", 10, true, "<Home><#1><Enter>",
     "\x01"
     "abc",
     1, true,
     "\x01"
     "abc"},
};

TEST(EditText, KeyByKey) {
  for (const EditCase& c : kEdits) {
    SCOPED_TRACE(c.name);
    FieldFixture f;
    // Set before the call, because the field opens in whatever mode it finds here.
    f.fields.insert_mode = c.insert;
    testing_support::AddKeys(f.keys, c.keys);
    Str255 result = f.fields.EditText(kCol, kRow, c.width, 1, 15, c.initial);

    EXPECT_EQ(result, c.result);
    EXPECT_EQ(f.fields.insert_mode, c.insert_after);
    const platform::Screen& open = f.Open();
    // Reads one cell more than the width, so text running past the field's end would show up in
    // the comparison.
    EXPECT_EQ(TrimmedRight(Cells(open, kCol, kRow, c.width + 1)), c.shown);
    EXPECT_EQ(open.cursor_x - kCol, c.cursor);
    EXPECT_EQ(open.cursor_y, kRow);
    EXPECT_EQ(open.look, c.insert_after ? CursorLook::Underline : CursorLook::Block);
    EXPECT_EQ(f.keys.KeysLeft(), 0u);
  }
}

TEST(EditText, DrawsTheFieldInItsColoursAndClosesOnTheEntryBackground) {
  FieldFixture f;
  f.con.SetTextAttr(0x07);
  testing_support::AddKeys(f.keys, "<Enter>");
  Str255 result = f.fields.EditText(kCol, kRow, 5, 1, 15, "abc");
  EXPECT_EQ(result, "abc");

  // The first saved screen, taken while Enter was awaited, so the default is seen before any key
  // acts on it.
  const platform::Screen& open = f.Shots().front();
  EXPECT_EQ(Cells(open, 1, kRow, 12), "....abc   ..");
  for (int x = kCol; x <= kCol + 5; ++x) EXPECT_EQ(open.at(x, kRow).attr, 0x1F) << x;
  EXPECT_EQ(open.at(kCol - 1, kRow).attr, 0x07);
  EXPECT_EQ(open.at(kCol + 6, kRow).attr, 0x07);
  EXPECT_EQ(open.cursor_x, kCol);
  EXPECT_EQ(open.look, CursorLook::Underline);

  // Closed: the text, then blanks through the cell after the field, white on black.
  const platform::Screen& s = f.con.Model();
  EXPECT_EQ(Cells(s, 1, kRow, 12), "....abc   ..");
  for (int x = kCol; x <= kCol + 5; ++x) EXPECT_EQ(s.at(x, kRow).attr, 0x0F) << x;
  EXPECT_EQ(s.at(kCol + 6, kRow).attr, 0x07);
  EXPECT_EQ(f.con.CursorX(), kCol + 6);
  // The 0x07 set before the call does not come back: the console keeps the closing colours, and
  // what is written next appears in them.
  EXPECT_EQ(f.con.TextAttr(), 0x0F);
  EXPECT_EQ(s.look, CursorLook::Hidden);
}

TEST(EditText, BackgroundZeroKeepsTheColoursAndTheCursorPlace) {
  FieldFixture f;
  f.con.MoveCursor(8, kRow);
  f.con.SetTextAttr(0x2E);
  testing_support::AddKeys(f.keys, "x<Enter>");
  // With background 0 the text colour 15 has no effect either, and the field stays in 0x2E both
  // open and closed. Width 4 from column 8 takes columns 8 to 12, which leaves the cursor on 13.
  EXPECT_EQ(f.fields.EditText(0, 0, 4, 0, 15, "abc"), "x");

  const platform::Screen& open = f.Open();
  EXPECT_EQ(Cells(open, 1, kRow, 14), ".......x    ..");
  for (int x = 8; x <= 12; ++x) EXPECT_EQ(open.at(x, kRow).attr, 0x2E) << x;
  for (int x = 8; x <= 12; ++x) EXPECT_EQ(f.con.Model().at(x, kRow).attr, 0x2E) << x;
  EXPECT_EQ(f.con.CursorX(), 13);
}

TEST(EditText, AColumnWithoutARowOpensAtTheCursor) {
  FieldFixture f;
  f.con.MoveCursor(20, 7);
  testing_support::AddKeys(f.keys, "<Enter>");
  // A row of 0 makes the column count for nothing too, so the field opens at column 20, row 7, and
  // the dot in column 5 of the fixture's row stays.
  f.fields.EditText(kCol, 0, 3, 1, 15, "ab");
  EXPECT_EQ(Cells(f.con.Model(), 20, 7, 2), "ab");
  EXPECT_EQ(f.con.Model().at(kCol, kRow).ch, '.');
}

TEST(EditText, AColourCodeShowsPlainWhileOpenAndTakesEffectOnClosing) {
  FieldFixture f;
  f.con.SetTextAttr(0x07);
  testing_support::AddKeys(f.keys, "`@hi<Enter>");
  Str255 result = f.fields.EditText(kCol, kRow, 10, 1, 15, "");
  // The code stays in the returned text and counts as two typed characters; closing changes only
  // how it is displayed.
  EXPECT_EQ(result, "`@hi");

  const platform::Screen& open = f.Open();
  EXPECT_EQ(Cells(open, kCol, kRow, 4), "`@hi");
  EXPECT_EQ(open.at(kCol, kRow).attr, 0x1F);

  // "hi" in light red, then 10 - 2 + 1 blanks: the fill goes by the visible length.
  const platform::Screen& s = f.con.Model();
  EXPECT_EQ(Cells(s, kCol, kRow, 12), "hi         .");
  // "hi" and nine blanks take 11 cells, columns 5 to 15. The blanks are light red too, since the
  // code's colour stays in force for the fill.
  for (int x = kCol; x < kCol + 11; ++x) EXPECT_EQ(s.at(x, kRow).attr, 0x0C) << x;
  EXPECT_EQ(f.con.CursorX(), kCol + 11);
}

TEST(EditText, EscWritesALongDefaultWholeWithNoBlanksAfter) {
  FieldFixture f;
  testing_support::AddKeys(f.keys, "x<Esc>");
  // Esc writes the default back trimmed but not cut to the width: six characters from column 5
  // reach column 10, two beyond the cells the open field used, and the cursor stops on 11.
  EXPECT_EQ(f.fields.EditText(kCol, kRow, 3, 1, 15, "abcdef  "), "abcdef");
  EXPECT_EQ(Cells(f.Open(), 1, kRow, 12), "....x   ....");
  EXPECT_EQ(Cells(f.con.Model(), 1, kRow, 12), "....abcdef..");
  EXPECT_EQ(f.con.CursorX(), kCol + 6);
}

TEST(EditText, InsertModeCarriesOverToTheNextField) {
  FieldFixture f;
  // One script serves four fields. Ins and Enter turn insert off in the first, Enter closes the
  // second, Ins and Enter turn it on again in the number field, and Enter closes the last. The
  // first flip gives false, so a new Fields starts in insert mode.
  testing_support::AddKeys(f.keys, "<Ins><Enter><Enter><Ins><Enter><Enter>");
  f.fields.EditText(kCol, kRow, 5, 1, 15, "a");
  EXPECT_FALSE(f.fields.insert_mode);
  // The count of screens so far is the index of the next field's opening screen, the one shown
  // before it gets a key.
  std::size_t before = f.Shots().size();
  f.fields.EditText(kCol, kRow, 5, 1, 15, "a");
  EXPECT_EQ(f.Shots()[before].look, CursorLook::Block);  // opens in overwrite mode
  f.fields.EditNumber(kCol, kRow, 5, 1, 15, 1);
  EXPECT_TRUE(f.fields.insert_mode);
  before = f.Shots().size();
  f.fields.EditText(kCol, kRow, 5, 1, 15, "a");
  EXPECT_EQ(f.Shots()[before].look, CursorLook::Underline);
}

TEST(EditText, CtrlBreakWhileOpenEndsTheProgram) {
  FieldFixture f;
  // No closing key follows, so the field asks for a third key when the script is empty, and that
  // is what ends the program with 255.
  testing_support::AddKeys(f.keys, "ab");
  // A value no expected ending gives, so the check also fails if the field returns without
  // throwing.
  int code = -1;
  try {
    f.fields.EditText(kCol, kRow, 5, 1, 15, "");
  } catch (const platform::ProgramEnd& e) {
    code = e.code;
  }
  EXPECT_EQ(code, 255);
}

TEST(TrimRightAndPadTo, Basics) {
  // Control characters go along with the blanks: character 1 and the tab are taken off the end as
  // well.
  Str255 t = "ab \x01\t  ";
  input::TrimRight(t);
  EXPECT_EQ(t, "ab");
  Str255 blanks = "   ";
  input::TrimRight(blanks);
  EXPECT_EQ(blanks, "");
  Str255 inner = "a b!";
  input::TrimRight(inner);
  EXPECT_EQ(inner, "a b!");

  Str255 p = "ab";
  input::PadTo(p, 5);
  EXPECT_EQ(p, "ab   ");
  // PadTo only lengthens. A target below the present 5, even a negative one, leaves the string as
  // it is.
  input::PadTo(p, 2);
  EXPECT_EQ(p, "ab   ");
  input::PadTo(p, -1);
  EXPECT_EQ(p, "ab   ");
  input::PadTo(p, 255);
  EXPECT_EQ(p.size(), 255u);
}

}  // namespace
