#pragma once
// Random passwords: each character drawn exactly uniformly from the alphabet by rejection
// sampling, so that no character is favoured by a reduction modulo the alphabet's size.
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

namespace ndf {

inline constexpr int MIN_PASSWORD_LENGTH = 8;
// A length typed far beyond the field's range is brought down to this: a password of
// millions of characters would freeze the window and help nobody.
inline constexpr int MAX_TYPED_LENGTH = 1024;

// Uniform draws of `bits` bits each (1 to 32), in the low bits of the result.
struct RandomSource {
    std::function<std::uint32_t()> draw;
    int bits = 32;
};

// The cryptographically secure source of the system.
RandomSource system_random_source();

// The classes joined in order (upper, lower, digits, symbols); letters and digits when none.
QString password_alphabet(bool upper = true, bool lower = true, bool digits = true,
                          bool symbols = true);

// An index in [0, n) drawn exactly uniformly; n is at least 1 and at most 2^bits.
std::uint32_t uniform_index(std::uint32_t n, const RandomSource& source);

QString generate_password(int length = 20, bool upper = true, bool lower = true, bool digits = true,
                          bool symbols = true);
QString generate_password(const RandomSource& source, int length, bool upper = true,
                          bool lower = true, bool digits = true, bool symbols = true);

// A typed whole number: decimal digits, or a number with a fraction cut to its whole part;
// nothing when the text is not a finite number. Spaces around it are ignored.
std::optional<double> whole_number(const QString& text);

// The length typed in the form: a whole number, a fraction cut to its whole part; nothing
// when the text is not a number. The result lies in [MIN_PASSWORD_LENGTH, MAX_TYPED_LENGTH].
std::optional<int> typed_length(const QString& text);

} // namespace ndf
