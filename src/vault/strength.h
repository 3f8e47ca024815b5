#pragma once
// How strong a password is: zxcvbn's estimate in bits, with the built-in dictionaries and the
// entry's own service and identifier as words of the user's, so that « Banque2024 » for the
// service « banque » scores low.
#include "vault/secret_bytes.h"

#include <QString>
#include <QStringList>

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>

namespace ndf {

// Only this many characters are estimated: zxcvbn's time grows with the length, and no
// longer password is any weaker.
inline constexpr int ESTIMATED_CHARS = 256;
// Below this a stored password counts as weak in the vault's report.
inline constexpr double WEAK_BITS = 40.0;

// The estimate of `password` (its first ESTIMATED_CHARS characters), with `user_words` (the
// service and the identifier; empty ones are left out) as the user's dictionary. 0 for an
// empty password.
double estimate_bits(const QString& password, const QStringList& user_words);
// The same on UTF-8 bytes, a revealed stored value: cut to ESTIMATED_CHARS characters as
// well, no copy of it made.
double estimate_bits(const SecretBytes& utf8, const QStringList& user_words);

// zxcvbn-c's time grows steeply with long keyboard patterns that turn at every key: 100
// characters of "1212…" take about a second, 24 bytes of any text 1 ms at most. Longer texts
// are estimated on a thread of their own, so that the window never waits on one.
inline constexpr std::size_t INLINE_ESTIMATE_BYTES = 24;

// How long the form waits for a long estimate before it shows it pending and looks again.
inline constexpr std::chrono::milliseconds KEYSTROKE_WAIT{2};

// One estimate under way: done at once when short, else on its own thread, which wipes the
// password once estimated and ends on its own even when this object is gone first.
class PendingEstimate {
public:
    using Clock = std::chrono::steady_clock;
    PendingEstimate(SecretBytes utf8, const QStringList& user_words);
    // The bits once known, waiting for them until `deadline` at most.
    std::optional<double> wait_until(Clock::time_point deadline);

private:
    struct Shared;
    std::shared_ptr<Shared> shared_;
    std::optional<double> bits_;
};

enum class StrengthLevel { VeryWeak, Weak, Good, Excellent };

// On the unrounded estimate: below 30, below 50, below 75, and 75 and more.
StrengthLevel strength_level(double bits);
// « Très faible », « Faible », « Bon », « Excellent ».
QString level_word(StrengthLevel level);
// Each readable at 4.5:1 or more on the card ("#111d33").
QString level_colour(StrengthLevel level);

// The form's strength line: « Robustesse : {niveau} (≈ {bits} bits) », then
// « · déjà enregistré pour {n} service(s) » when other entries hold the same password.
// Empty for an empty password. Never the password itself.
struct StrengthLine {
    QString plain;
    QString rich; // the level's word in its colour
};
StrengthLine strength_line(bool empty, double bits, int reused_services);

} // namespace ndf
