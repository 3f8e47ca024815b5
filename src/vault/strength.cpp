/*
 * Cuts a password to its first characters, has zxcvbn estimate it against the user's words, and
 * turns the bits into a level, a colour and the form's strength line. Both estimate_bits overloads
 * and PendingEstimate build the dictionary the same way and end in match(). A short password is
 * estimated in PendingEstimate's constructor; a longer one goes to a detached thread that hands
 * its result back through a shared, locked state, which wait_until reads.
 */
#include "vault/strength.h"

#include "common/text.h"
#include "vault/protect.h"

#include <zxcvbn.h>

#include <cmath>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace ndf {

namespace {

// UTF-16 units of the first `n` characters: a surrogate pair is never split.
qsizetype units_of_chars(QStringView text, qsizetype n) {
    // With an « a », an emoji outside the basic plane and a « b », two characters give 1 + 2 = 3
    // units. A lone surrogate counts as one character.
    qsizetype i = 0;
    for (qsizetype chars = 0; i < text.size() && chars < n; ++chars)
        i += (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) ? 2
                                                                                                : 1;
    return i;
}

// Bytes of the first `n` characters of UTF-8 text: up to the lead byte of the next one.
std::size_t bytes_of_chars(const unsigned char* p, std::size_t size, std::size_t n) {
    // Continuation bytes have the form 10xxxxxx and are not counted. For « é1 » (C3 A9 31) and n =
    // 1, C3 brings the count to 1, A9 is passed over and 31 stops the loop at 2, the length of « é
    // ».
    std::size_t chars = 0;
    for (std::size_t i = 0; i < size; ++i)
        if ((p[i] & 0xC0) != 0x80 && chars++ == n) return i;
    return size;
}

// Words longer than the estimated part could never match inside it.
std::vector<std::string> dictionary(const QStringList& user_words) {
    std::vector<std::string> words;
    for (const QString& w : user_words) {
        const QStringView v(w);
        if (!v.isEmpty())
            words.push_back(v.left(units_of_chars(v, ESTIMATED_CHARS)).toUtf8().toStdString());
    }
    return words;
}

// The array holds pointers into `words`, which must stay unchanged during the call, and ends with
// the null pointer zxcvbn looks for.
double match(const char* password, const std::vector<std::string>& words) {
    if (!*password) return 0.0;
    std::vector<const char*> dict;
    for (const std::string& w : words)
        dict.push_back(w.c_str());
    dict.push_back(nullptr);
    return ZxcvbnMatch(password, dict.data(), nullptr);
}

double match_bytes(const SecretBytes& utf8, const std::vector<std::string>& words) {
    const std::size_t cut = bytes_of_chars(utf8.data(), utf8.size(), ESTIMATED_CHARS);
    // zxcvbn reads up to the terminating zero and takes no length, so a cut needs a buffer of its
    // own; a password that fits is read in place.
    if (cut == utf8.size()) return match(utf8.c_str(), words);
    SecretBytes head;
    std::copy(utf8.data(), utf8.data() + cut, head.reset(cut));
    return match(head.c_str(), words);
}

} // namespace

double estimate_bits(const QString& password, const QStringList& user_words) {
    const QStringView v(password);
    SecretBytes utf8;
    // Written straight into a SecretBytes, so that no ordinary byte array holds the password on
    // the way.
    utf8_into(v.left(units_of_chars(v, ESTIMATED_CHARS)), utf8);
    return match(utf8.c_str(), dictionary(user_words));
}

double estimate_bits(const SecretBytes& utf8, const QStringList& user_words) {
    return match_bytes(utf8, dictionary(user_words));
}

// Owned jointly by the PendingEstimate and its thread, so whichever ends last frees it. `bits` is
// touched under the mutex once the thread runs.
struct PendingEstimate::Shared {
    std::mutex mutex;
    std::condition_variable ready;
    std::optional<double> bits;
};

PendingEstimate::PendingEstimate(SecretBytes utf8, const QStringList& user_words) {
    // Built before the thread starts, since `user_words` is a reference that may not outlive this
    // constructor.
    std::vector<std::string> words = dictionary(user_words);
    if (utf8.size() <= INLINE_ESTIMATE_BYTES) {
        bits_ = match_bytes(utf8, words);
        return;
    }
    shared_ = std::make_shared<Shared>();
    std::thread([shared = shared_, pw = std::move(utf8), words = std::move(words)]() mutable {
        const double bits = match_bytes(pw, words);
        // Cleared before the result is published: once a caller sees the bits, the thread's
        // password is already gone.
        pw.clear();
        const std::lock_guard lock(shared->mutex);
        shared->bits = bits;
        shared->ready.notify_all();
    }).detach();
}

// Can be called again after an empty answer. A deadline already past still picks up a finished
// result, and a result once seen is kept in `bits_`, so later calls take no lock.
std::optional<double> PendingEstimate::wait_until(Clock::time_point deadline) {
    if (!bits_ && shared_) {
        std::unique_lock lock(shared_->mutex);
        const auto known = [&] { return shared_->bits.has_value(); };
        // The largest time point means no limit. It gets the plain wait because converting it to
        // another clock, as a timed wait may do, could overflow.
        if (deadline == Clock::time_point::max())
            shared_->ready.wait(lock, known);
        else
            shared_->ready.wait_until(lock, deadline, known);
        bits_ = shared_->bits;
    }
    return bits_;
}

// The first limit above the value decides: 49.9 is Weak, 50 is Good.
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

// Both forms share one tail, escaped in the rich one alone. The level comes from the unrounded
// bits: 74.8 is « Bon » and shows as 74.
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
