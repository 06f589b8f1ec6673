// Editing of a focused text field: typed text, paste, backspace and delete
// by whole characters, the caret keys, and the field's limit in UTF-16 code
// units. Pure functions on the field, so the rules test without a window.
#pragma once

#include <string>
#include <vector>

namespace eng {

struct UiElement;

struct TextEdit {
  enum Kind { Insert, Backspace, Delete, Left, Right, Home, End } kind = Insert;
  std::string text;  // Insert only
};

namespace text_field {

// UTF-16 code units of a UTF-8 text (a character beyond the BMP counts 2).
int utf16_units(const std::string& s);

// Valid UTF-8 with every control character removed (what a name field keeps
// of typed or pasted text).
std::string clean(const std::string& s);

// The field gains the focus: its whole text is selected and the caret sits
// at the end.
void on_focus(UiElement& u);

// Applies the edits in order. Returns true when the value changed.
bool apply(UiElement& u, const std::vector<TextEdit>& edits);

}  // namespace text_field
}  // namespace eng
