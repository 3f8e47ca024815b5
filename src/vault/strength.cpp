#include "vault/strength.h"

#include "common/text.h"
#include "vault/protect.h"

#include <zxcvbn.h>

#include <cmath>
#include <string>
#include <vector>

namespace ndf {

namespace {

// UTF-16 units of the first `n` characters: a surrogate pair is never split.
qsizetype units_of_chars(QStringView text, qsizetype n) {
    qsizetype i = 0;
    for (qsizetype chars = 0; i < text.size() && chars < n; ++chars)
        i += (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) ? 2
                                                                                                : 1;
    return i;
}

// Bytes of the first `n` characters of UTF-8 text: up to the lead byte of the next one.
std::size_t bytes_of_chars(const unsigned char* p, std::size_t size, std::size_t n) {
    std::size_t chars = 0;
    for (std::size_t i = 0; i < size; ++i)
        if ((p[i] & 0xC0) != 0x80 && chars++ == n) return i;
    return size;
}

double match(const char* password, const QStringList& user_words) {
    if (!*password) return 0.0;
    // Words longer than the estimated part could never match inside it.
    std::vector<std::string> words;
    for (const QString& w : user_words) {
        const QStringView v(w);
        if (!v.isEmpty())
            words.push_back(v.left(units_of_chars(v, ESTIMATED_CHARS)).toUtf8().toStdString());
    }
    std::vector<const char*> dict;
    for (const std::string& w : words)
        dict.push_back(w.c_str());
    dict.push_back(nullptr);
    return ZxcvbnMatch(password, dict.data(), nullptr);
}

} // namespace

double estimate_bits(const QString& password, const QStringList& user_words) {
    const QStringView v(password);
    SecretBytes utf8;
    utf8_into(v.left(units_of_chars(v, ESTIMATED_CHARS)), utf8);
    return match(utf8.c_str(), user_words);
}

double estimate_bits(const SecretBytes& utf8, const QStringList& user_words) {
    const std::size_t cut = bytes_of_chars(utf8.data(), utf8.size(), ESTIMATED_CHARS);
    if (cut == utf8.size()) return match(utf8.c_str(), user_words);
    SecretBytes head;
    std::copy(utf8.data(), utf8.data() + cut, head.reset(cut));
    return match(head.c_str(), user_words);
}

StrengthLevel strength_level(double bits) {
    if (bits < 30) return StrengthLevel::VeryWeak;
    if (bits < 50) return StrengthLevel::Weak;
    if (bits < 75) return StrengthLevel::Good;
    return StrengthLevel::Excellent;
}

QString level_word(StrengthLevel level) {
    switch (level) {
    case StrengthLevel::VeryWeak:
        return QStringLiteral("Très faible");
    case StrengthLevel::Weak:
        return QStringLiteral("Faible");
    case StrengthLevel::Good:
        return QStringLiteral("Bon");
    case StrengthLevel::Excellent:
        break;
    }
    return QStringLiteral("Excellent");
}

QString level_colour(StrengthLevel level) {
    // Contrast on the card: 5.6, 7.1, 10.6 and 7.6 to 1.
    switch (level) {
    case StrengthLevel::VeryWeak:
        return QStringLiteral("#ff5c5c");
    case StrengthLevel::Weak:
        return QStringLiteral("#ff8a00");
    case StrengthLevel::Good:
        return QStringLiteral("#f2c94c");
    case StrengthLevel::Excellent:
        break;
    }
    return QStringLiteral("#16c784");
}

StrengthLine strength_line(bool empty, double bits, int reused_services) {
    if (empty) return {};
    const StrengthLevel level = strength_level(bits);
    // Whole bits rounded down, so that the figure never reads 75 beside « Bon ».
    const QString tail =
        QStringLiteral(" (≈ %1 bits)").arg(fmt_fixed(std::floor(std::max(bits, 0.0)), 0)) +
        (reused_services > 0
             ? QStringLiteral(" · déjà enregistré pour %1 service(s)").arg(reused_services)
             : QString());
    const QString head = QStringLiteral("Robustesse : ");
    return {head + level_word(level) + tail,
            head +
                QStringLiteral("<span style=\"color: %1;\">%2</span>")
                    .arg(level_colour(level), level_word(level)) +
                tail.toHtmlEscaped()};
}

} // namespace ndf
