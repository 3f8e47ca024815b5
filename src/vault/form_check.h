#pragma once
// What the Tools page's form may store: one line per value, and no value cut on the way.
#include <QString>

namespace ndf {

// The longest service, identifier or password stored, in characters: far above any real
// value, and every longer one is refused rather than cut.
inline constexpr qsizetype FIELD_LIMIT = 100000;
// The entries' own limit, in UTF-16 units as QLineEdit counts: room for more than
// FIELD_LIMIT characters of any paste, so that an over-long value reaches the refusal.
inline constexpr int FIELD_MAX_UNITS = int(2 * FIELD_LIMIT + 2);

enum class FormProblem { None, Missing, LineBreak, ControlCharacter, TooLong };

// True when the text holds LF, CR, U+0085, U+2028 or U+2029.
bool has_line_break(const QString& text);

// True when the text holds a control character: U+0000 to U+001F and U+007F, a tab only when
// `tab_too` (a tab breaks the listing's columns, not a password).
bool has_control_character(const QString& text, bool tab_too);

// The first problem of the trimmed values, in the order the boxes are shown.
FormProblem check_form(const QString& service, const QString& username, const QString& password);

} // namespace ndf
