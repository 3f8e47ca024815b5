/*
 * Measures, trims, cuts and pads QStrings by code point, and formats numbers for messages. QString
 * indexes UTF-16 units, so counting and cutting step through code_point_at, which reports one or
 * two units per character; padding builds on that count and trimming on is_space. The functions
 * share no state.
 */
#include "common/text.h"

#include <charconv>
#include <system_error>

namespace ndf {

bool is_space(char32_t c) {
    if ((c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x20)) return true;
    switch (c) {
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
        return true;
    default:
        return c >= 0x2000 && c <= 0x200A;
    }
}

namespace {
// Code point starting at index i, and its length in UTF-16 units.
char32_t code_point_at(const QString& s, qsizetype i, int* units) {
    const QChar c = s.at(i);
    if (c.isHighSurrogate() && i + 1 < s.size() && s.at(i + 1).isLowSurrogate()) {
        *units = 2;
        return QChar::surrogateToUcs4(c, s.at(i + 1));
    }
    *units = 1;
    // A surrogate without its partner counts as one character of one unit, so the loops still
    // advance.
    return c.unicode();
}
} // namespace

QString trim(const QString& s) {
    qsizetype begin = 0, end = s.size();
    while (begin < end) {
        int n = 1;
        if (!is_space(code_point_at(s, begin, &n))) break;
        begin += n;
    }
    while (end > begin) {
        // Spaces are all in the BMP, so a trailing low surrogate is never one.
        if (!is_space(s.at(end - 1).unicode()) || s.at(end - 1).isLowSurrogate()) break;
        --end;
    }
    return s.mid(begin, end - begin);
}

qsizetype char_count(const QString& s) {
    qsizetype n = 0;
    for (qsizetype i = 0; i < s.size(); ++n) {
        int units = 1;
        code_point_at(s, i, &units);
        i += units;
    }
    return n;
}

QString cut_chars(const QString& s, qsizetype n) {
    qsizetype i = 0;
    for (qsizetype taken = 0; i < s.size() && taken < n; ++taken) {
        int units = 1;
        code_point_at(s, i, &units);
        i += units;
    }
    // For 'a', a surrogate pair and 'b' with n = 2, i goes 0, 1, 3, and left(3) keeps the pair
    // whole.
    return i >= s.size() ? s : s.left(i);
}

QString pad_right(const QString& s, qsizetype width) {
    const qsizetype n = char_count(s);
    return n >= width ? s : s + QString(width - n, QLatin1Char(' '));
}

QString fmt_fixed(double value, int precision) {
    // Room for the longest finite double: a sign, 309 digits and a point leave 89 decimals; a
    // longer result takes the QString::number path.
    char buf[400];
    auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, precision);
    if (r.ec != std::errc()) return QString::number(value, 'f', precision);
    return QString::fromLatin1(buf, r.ptr - buf);
}

QString counted_text(std::int64_t n, const QString& one, const QString& many) {
    // Negative counts also take the singular, since the test is n < 2.
    return QString::number(n) + QLatin1Char(' ') + (n < 2 ? one : many);
}

} // namespace ndf
