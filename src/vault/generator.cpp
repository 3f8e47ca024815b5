/*
 * Generates passwords and reads the length typed for them. generate_password joins the chosen
 * character classes into one alphabet, then asks uniform_index for one position per character,
 * drawing from the given RandomSource or the system's. Typed text goes through whole_number, and
 * typed_length clamps the result.
 */
#include "vault/generator.h"

#include "common/text.h"

#include <QRandomGenerator>

#include <algorithm>
#include <cmath>

namespace ndf {

namespace {

constexpr char UPPER[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
constexpr char LOWER[] = "abcdefghijklmnopqrstuvwxyz";
constexpr char DIGITS[] = "0123456789";
constexpr char SYMBOLS[] = "!@#$%&*?-_+=.";

} // namespace

RandomSource system_random_source() {
    return {[] { return QRandomGenerator::system()->generate(); }, 32};
}

QString password_alphabet(bool upper, bool lower, bool digits, bool symbols) {
    QString a;
    if (upper) a += QLatin1String(UPPER);
    if (lower) a += QLatin1String(LOWER);
    if (digits) a += QLatin1String(DIGITS);
    if (symbols) a += QLatin1String(SYMBOLS);
    // The call enables three classes, so the recursion ends after one step.
    if (a.isEmpty()) return password_alphabet(true, true, true, false);
    return a;
}

std::uint32_t uniform_index(std::uint32_t n, const RandomSource& source) {
    // Held in 64 bits because 2^32 does not fit in 32.
    const std::uint64_t range = std::uint64_t(1) << source.bits;
    const std::uint64_t mask = range - 1;
    // The largest multiple of n that fits: draws at or above it are thrown away.
    const std::uint64_t limit = range - range % n;
    // With 8 bits and n = 75, range is 256 and limit 225: draws 225 to 255 are repeated, and each
    // index keeps exactly three draws. An n above range would make limit 0 and loop forever.
    for (;;) {
        const std::uint64_t v = source.draw() & mask;
        if (v < limit) return std::uint32_t(v % n);
    }
}

QString generate_password(int length, bool upper, bool lower, bool digits, bool symbols) {
    return generate_password(system_random_source(), length, upper, lower, digits, symbols);
}

QString generate_password(const RandomSource& source, int length, bool upper, bool lower,
                          bool digits, bool symbols) {
    const QString alphabet = password_alphabet(upper, lower, digits, symbols);
    const int n = std::max(length, MIN_PASSWORD_LENGTH);
    QString out;
    out.reserve(n);
    for (int i = 0; i < n; ++i)
        out += alphabet[uniform_index(std::uint32_t(alphabet.size()), source)];
    return out;
}

std::optional<double> whole_number(const QString& text) {
    const QString t = trim(text);
    bool ok = false;
    const qlonglong whole = t.toLongLong(&ok, 10);
    if (ok) return double(whole);
    const double value = t.toDouble(&ok);
    if (!ok || !std::isfinite(value)) return std::nullopt;
    return std::trunc(value);
}

std::optional<int> typed_length(const QString& text) {
    const auto value = whole_number(text);
    if (!value) return std::nullopt;
    // Clamped while still a double, since converting a value such as 1e300 to int is undefined.
    return int(std::clamp(*value, double(MIN_PASSWORD_LENGTH), double(MAX_TYPED_LENGTH)));
}

} // namespace ndf
