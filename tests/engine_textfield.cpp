// Editing a text field: whole characters, the caret, the limit in UTF-16
// code units, and what typed or pasted text may hold.
#include <gtest/gtest.h>

#include "engine/engine.h"

namespace {

using eng::TextEdit;

// Each table row focuses a fresh field, applies its edits as one batch and compares the resulting
// text and caret; a second test checks what apply returns. Focusing selects the whole starting
// text, so the first edit acts on that selection unless a key such as Home or End clears it first.
TextEdit key(TextEdit::Kind k) { return {k, {}}; }
TextEdit ins(const std::string& s) { return {TextEdit::Insert, s}; }

struct Case {
  const char* what;
  std::optional<std::string> start;
  int max_chars;
  std::vector<TextEdit> edits;
  std::string want;
  // A byte offset into the UTF-8 text: after an emoji and "ab" it is 4 + 2 = 6, though the limit
  // counts the same text as 2 + 1 + 1 = 4 units.
  size_t caret;
};

TEST(TextField, Edits) {
  const std::string emoji = "\xF0\x9F\x98\x80", e_acute = "\xC3\xA9";
  // With "abc" and a limit of 4, one unit is left and the emoji needs two, so it is refused whole,
  // and the "d" after it is not taken either.
  const Case cases[] = {
      {"typing replaces the selected text", "Player 1", 0, {ins("Ana")}, "Ana", 3},
      {"backspace takes a whole character", "ab" + emoji, 0, {key(TextEdit::End), key(TextEdit::Backspace)}, "ab", 2},
      {"delete after the caret", "a" + e_acute + "b", 0, {key(TextEdit::Home), key(TextEdit::Right), key(TextEdit::Delete)},
       "ab", 1},
      {"insert at the caret", "ac", 0, {key(TextEdit::End), key(TextEdit::Left), ins("b")}, "abc", 2},
      {"left of a selection goes to the start", "xy", 0, {key(TextEdit::Left), ins("w")}, "wxy", 1},
      {"an emoji never splits at the limit", "abc", 4, {key(TextEdit::End), ins(emoji + "d")}, "abc", 3},
      {"the limit counts units", "", 4, {ins(emoji + "ab")}, emoji + "ab", 6},
      {"control characters and broken bytes are dropped", std::nullopt, 0,
       {ins("a\n\tb\x7F\xC3(c\xC2\x85")}, "ab(c", 4},
      {"backspace on an empty field", "", 0, {key(TextEdit::Backspace), key(TextEdit::Left)}, "", 0},
  };
  for (const Case& c : cases) {
    eng::UiElement u;
    u.kind = eng::UiKind::Input;
    u.value = c.start;
    u.max_chars = c.max_chars;
    eng::text_field::on_focus(u);
    eng::text_field::apply(u, c.edits);
    EXPECT_EQ(u.value.value_or(""), c.want) << c.what;
    EXPECT_EQ(u.caret, c.caret) << c.what;
  }
}

TEST(TextField, ChangesOnlyWhenTheTextChanges) {
  eng::UiElement u;
  u.value = "abc";
  eng::text_field::on_focus(u);
  EXPECT_FALSE(eng::text_field::apply(u, {key(TextEdit::Home), key(TextEdit::Right)}));
  EXPECT_TRUE(eng::text_field::apply(u, {ins("x")}));
  EXPECT_EQ(*u.value, "axbc");
  // The insertion left the caret at 2, so this also tries a caret beyond the end of a missing
  // text.
  u.value.reset();
  EXPECT_FALSE(eng::text_field::apply(u, {key(TextEdit::Backspace)}));
  EXPECT_FALSE(u.value.has_value());  // still "no text value", not ""
}

}  // namespace
