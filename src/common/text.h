#pragma once
// Text helpers shared by every job: trimming, cutting and padding by characters
// (code points, not UTF-16 units), and number formatting as the messages print it.
#include <QString>

#include <cstdint>

namespace ndf {

// Python's str.isspace set: tab, LF, VT, FF, CR, U+001C-U+001F, space, U+0085, U+00A0 and
// the other Unicode spaces. QString::trimmed() misses U+001C-U+001F.
bool is_space(char32_t c);

// White space removed at both ends.
QString trim(const QString& s);

// Number of characters (code points).
qsizetype char_count(const QString& s);

// The first n characters; a surrogate pair is never split.
QString cut_chars(const QString& s, qsizetype n);

// Spaces appended until the text has at least `width` characters.
QString pad_right(const QString& s, qsizetype width);

// Fixed-point text with `precision` digits, rounding the exact binary value half to even,
// as {x:.1f} prints it ("0.2" for 0.25, "2" for 2.5 at precision 0).
QString fmt_fixed(double value, int precision);

// « 1 fichier », « 3 fichiers »: French takes the singular for 0 and 1.
QString counted_text(std::int64_t n, const QString& one, const QString& many);

} // namespace ndf
