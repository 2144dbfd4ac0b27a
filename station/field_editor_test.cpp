// The field editor driven key by key on the headless host.
#include <gtest/gtest.h>

#include "radio/scripted_radio.h"
#include "station/station.h"

namespace {

// `mode` is the number of a FieldMode, 0 to 3. `last` is the column at which the cursor ends the
// field, so 35 to 41 takes six characters: after the sixth, p is 7 and its column is 41.
struct FieldCase {
  const char* what;
  int mode, first, last;
  const char* script;  // keys for the headless host
  std::string expected;
};

// Runs the editor until it finishes or the keys run out.
bool run_editor(const FieldCase& c) {
  set_host(make_script_host(c.script));
  set_mode(ScreenMode::text);
  field.field_row = 4;
  field.field_first_column = static_cast<int16_t>(c.first);
  field.field_last_column = static_cast<int16_t>(c.last);
  field.field_mode = static_cast<FieldMode>(c.mode);
  try {
    field_editor();
    return true;
  } catch (const EndProgram&) {
    // The end of the script arrives as EndProgram. field_editor stores field_text only after its
    // loop, so the field still holds the text from before this run.
    return false;
  }
}

}  // namespace

TEST(FieldEditor, ReturnsWhatTheCallersConvert) {
  const std::string blanks29(29, ' ');
  // In the first case the digits take columns 42 and 43; at 44 with_separators writes the dash and
  // p becomes 4, so column 45, one past the last, ends the field without Enter. Signed fields
  // start as eight blanks, so "-58" comes back with five behind it.
  const FieldCase cases[] = {
      {"date field ends by itself with its dash", 1, 42, 44, "type 12\n", "12-" + blanks29.substr(3)},
      {"one digit and Enter", 1, 42, 44, "type 9\nkey Enter\n", "9" + blanks29.substr(1)},
      {"Enter at once in mode 2", 2, 48, 50, "key Enter\n", ""},
      {"sixth character ends a locator field", 0, 35, 41, "type jo40mm\n", "jo40mm"},
      {"declination field", 3, 29, 34, "type -58\nkey Enter\n", "-58     "},
      {"letters refused in mode 2", 2, 29, 32, "type 1a2\nkey Enter\n", "12"},
      {"letters refused in mode 3", 3, 29, 34, "type x-5\nkey Enter\n", "-5      "},
      {"letters refused in mode 1", 1, 42, 44, "type a7\nkey Enter\n", "7" + blanks29.substr(1)},
      {"right arrow over blanks reaches the dash", 1, 42, 44, "key Right\nkey Right\n",
       "  -" + blanks29.substr(3)},
      {"extended keys are dropped", 0, 35, 41, "key F1\ntype ab\nkey Enter\n", "ab"},
      {"backspace removes left of the cursor", 0, 35, 41, "type abc\nkey Backspace\nkey Enter\n", "ab"},
      {"backspace on a lone first character leaves a blank", 0, 35, 41,
       "type a\nkey Left\nkey Backspace\nkey Enter\n", " "},
      {"delete removes at the cursor", 0, 35, 41, "type abc\nkey Home\nkey Delete\nkey Enter\n", "bc"},
      {"typing overwrites", 0, 35, 41, "type abc\nkey Home\ntype X\nkey Enter\n", "Xbc"},
      {"end goes past the text", 0, 35, 41, "type ab\nkey Home\nkey End\ntype c\nkey Enter\n", "abc"},
      {"insert only beeps", 0, 35, 41, "type a\nkey Insert\ntype b\nkey Enter\n", "ab"},
  };
  for (const FieldCase& c : cases) {
    // Has to stop the test, because field_text would otherwise be compared while it holds an
    // earlier case's result.
    ASSERT_TRUE(run_editor(c)) << c.what << ": the editor did not finish";
    EXPECT_EQ(field.field_text, c.expected) << c.what;
  }
  EXPECT_EQ(number_value("12-" + blanks29.substr(3)), 12);
}

TEST(FieldEditor, ShowsTheTextAndTheBlockCursor) {
  FieldCase c{"", 0, 35, 41, "type ab\n", ""};
  EXPECT_FALSE(run_editor(c));  // still waiting for more
  // Column 35 is offset 34. \xDB is code 219, the block that show_cursor draws where the buffer
  // has a blank or has ended.
  EXPECT_EQ(screen_row_text(4).substr(34, 3), "ab\xDB");
  EXPECT_EQ(cell_at(4, 37).foreground, 15);
  EXPECT_EQ(cell_at(4, 35).foreground, 7);
}

// field_editor puts the buffer's character back in the cursor's cell before it applies a key;
// without that, the old block would stay at column 38 in the first case. In the other two the
// cursor stands on a character, which is shown itself instead of the block.
TEST(FieldEditor, OneCursorAfterEditingKeys) {
  const struct {
    const char* what;
    const char* script;
    const char* shown;  // columns 35-41
  } cases[] = {
      {"backspace at the end", "type JO4\nkey Backspace\n", "JO\xDB    "},
      {"backspace inside", "type JO4\nkey Left\nkey Backspace\n", "J4     "},
      {"delete", "type JO4\nkey Home\nkey Delete\n", "O4     "},
  };
  for (const auto& c : cases) {
    FieldCase field_case{c.what, 0, 35, 41, c.script, ""};
    EXPECT_FALSE(run_editor(field_case)) << c.what;
    EXPECT_EQ(screen_row_text(4).substr(34, 7), c.shown) << c.what;
  }
}

// The keys alone, without a screen, under both editors' rules.
TEST(LineEdit, NextTakesEachKeyAsBothEditorsDo) {
  const EditRules field_rules{};
  const EditRules schedule_rules{EditAccepts::any, true, true, true};
  struct Case {
    const char* what;
    const char* text_before;
    int p_before;
    Text key;
    EditRules rules;
    Text buffer;
    int p;
    EditEnd end;
    EditShown shown;
  };
  // p counts from 1 and Backspace takes the character before it: "abc" with p 3 loses the b and
  // leaves p at 2.
  const Case cases[] = {
      {"typing overwrites", "abc", 2, "X", field_rules, "aXc", 3, EditEnd::none, EditShown::typed},
      {"typing past the end appends", "ab", 3, "c", field_rules, "abc", 4, EditEnd::none, EditShown::typed},
      {"a quote goes in a field", "", 1, "\"", field_rules, "\"", 2, EditEnd::none, EditShown::typed},
      {"a quote beeps in a schedule", "", 1, "\"", schedule_rules, "", 1, EditEnd::none, EditShown::beep},
      {"Tab is no key in a field", "a", 2, "\t", field_rules, "a", 2, EditEnd::none, EditShown::nothing},
      {"Tab ends a schedule entry", "a", 2, "\t", schedule_rules, "a", 2, EditEnd::tab, EditShown::nothing},
      {"Esc abandons where allowed", "a", 2, "\x1b", schedule_rules, "a", 2, EditEnd::cancelled, EditShown::nothing},
      {"Backspace on a lone character leaves a blank", "a", 1, "\b", field_rules, " ", 1, EditEnd::none, EditShown::cleared},
      {"Backspace at the start otherwise does nothing", "ab", 1, "\b", field_rules, "ab", 1, EditEnd::none, EditShown::nothing},
      {"Backspace removes left of the cursor", "abc", 3, "\b", field_rules, "ac", 2, EditEnd::none, EditShown::rest_redrawn},
      {"Delete past the end does nothing", "ab", 3, extended_key(scan::del), field_rules, "ab", 3, EditEnd::none, EditShown::nothing},
      {"Right stops past the end", "ab", 3, extended_key(scan::right), field_rules, "ab", 3, EditEnd::none, EditShown::nothing},
  };
  for (const Case& c : cases) {
    // Only the buffer and p are given; `end` and `shown` start as none and nothing, so other
    // values afterwards come from this key.
    EditState after = next({c.text_before, c.p_before}, c.key, c.rules);
    EXPECT_EQ(after.buffer, c.buffer) << c.what;
    EXPECT_EQ(after.p, c.p) << c.what;
    EXPECT_EQ(after.end, c.end) << c.what;
    EXPECT_EQ(after.shown, c.shown) << c.what;
  }
  // 90 is longest_line_text. On shorter text End goes one past the last character, which here
  // would be position 91.
  EditState full_note{Text(90, 'n'), 1};
  EXPECT_EQ(next(full_note, extended_key(scan::end), schedule_rules).p, 90)
      << "End of a full note stays on its last character";
  EditState too_long{Text(91, 'n'), 92};
  EXPECT_EQ(next(too_long, "x", field_rules).end, EditEnd::line_full);
  EditState digits_only = next({"", 1}, "a", {EditAccepts::digits});
  EXPECT_EQ(digits_only.buffer, "");
  // A slash is taken in a signed number, beside the minus, the point and the digits.
  EXPECT_EQ(next({"", 1}, "/", {EditAccepts::signed_number}).buffer, "/");
}
