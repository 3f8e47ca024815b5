#include "vault/generator.h"

#include <QSet>
#include <gtest/gtest.h>

#include "vault_test_util.h" // also gives every test file the same printer of Qt texts

#include <map>

using namespace ndf;

namespace {

// Walks every value of its width once, in order, then starts again.
RandomSource walking_source(int bits, std::uint64_t* calls) {
    return {[bits, calls, next = std::uint64_t(0)]() mutable {
                ++*calls;
                const std::uint32_t v = std::uint32_t(next);
                next = (next + 1) % (std::uint64_t(1) << bits);
                return v;
            },
            bits};
}

} // namespace

TEST(Generator, AlphabetJoinsTheClassesInOrder) {
    const QString upper = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    const QString lower = "abcdefghijklmnopqrstuvwxyz";
    const QString digits = "0123456789";
    const QString symbols = "!@#$%&*?-_+=.";
    EXPECT_EQ(password_alphabet(), upper + lower + digits + symbols);
    EXPECT_EQ(password_alphabet().size(), 75);
    EXPECT_EQ(password_alphabet(false, true, false, true), lower + symbols);
    EXPECT_EQ(password_alphabet(false, false, true, false), digits);
    // No class switched on: letters and digits.
    EXPECT_EQ(password_alphabet(false, false, false, false), upper + lower + digits);
}

// A source that walks its whole range once must give every character exactly
// range / n times (the rest of the range rejected), whatever width is drawn.
TEST(Generator, RejectionSamplingIsExactlyUniform) {
    struct Case {
        int bits;
        int alphabet_size;
    };
    const Case cases[] = {{8, 75}, {16, 75}, {8, 62}, {7, 75}, {8, 13}, {12, 10}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bits << " bits, " << c.alphabet_size);
        std::uint64_t calls = 0;
        const RandomSource src = walking_source(c.bits, &calls);
        const std::uint64_t range = std::uint64_t(1) << c.bits;
        const std::uint64_t per_char = range / c.alphabet_size;
        std::map<std::uint32_t, std::uint64_t> seen;
        for (std::uint64_t i = 0; i < per_char * c.alphabet_size; ++i)
            ++seen[uniform_index(std::uint32_t(c.alphabet_size), src)];
        ASSERT_EQ(seen.size(), std::size_t(c.alphabet_size));
        for (const auto& [index, count] : seen)
            EXPECT_EQ(count, per_char) << "index " << index;
        EXPECT_EQ(calls, per_char * c.alphabet_size);
        // The values above the last multiple are thrown away: the next draw starts again at 0.
        EXPECT_EQ(uniform_index(std::uint32_t(c.alphabet_size), src), 0u);
        EXPECT_EQ(calls, range + 1);
    }
}

TEST(Generator, EightBitWalkGivesEachCharacterThreeTimes) {
    std::uint64_t calls = 0;
    const QString pw = generate_password(walking_source(8, &calls), 225);
    EXPECT_EQ(pw.size(), 225);
    EXPECT_EQ(calls, 225u) << "no rejection below 225";
    for (QChar ch : password_alphabet())
        EXPECT_EQ(pw.count(ch), 3) << QString(ch).toStdString();
    // 225-255 are thrown away: the next character comes from 0 again.
    std::uint64_t calls2 = 0;
    const RandomSource src = walking_source(8, &calls2);
    for (int i = 0; i < 225; ++i)
        uniform_index(75, src);
    EXPECT_EQ(uniform_index(75, src), 0u);
    EXPECT_EQ(calls2, 225u + 31u + 1u);
}

TEST(Generator, LengthIsRaisedToEightAndOtherwiseKept) {
    std::uint64_t calls = 0;
    const RandomSource src = walking_source(16, &calls);
    const struct {
        int asked, got;
    } cases[] = {{20, 20}, {8, 8}, {7, 8}, {0, 8}, {-3, 8}, {100, 100}, {5000, 5000}};
    for (const auto& c : cases)
        EXPECT_EQ(generate_password(src, c.asked).size(), c.got) << c.asked;
    EXPECT_EQ(generate_password().size(), 20);
}

TEST(Generator, SystemSourceStaysInsideTheAlphabetAndReachesAllOfIt) {
    const QString alphabet = password_alphabet();
    QSet<QChar> seen;
    for (int i = 0; i < 100; ++i) {
        const QString pw = generate_password(64);
        ASSERT_EQ(pw.size(), 64);
        for (QChar ch : pw) {
            ASSERT_TRUE(alphabet.contains(ch)) << QString(ch).toStdString();
            seen.insert(ch);
        }
    }
    // 6400 draws over 75 characters: missing one would be a 1-in-10^35 event.
    EXPECT_EQ(seen.size(), 75);
    const QString fallback = password_alphabet(false, false, false, false);
    for (QChar ch : generate_password(200, false, false, false, false))
        EXPECT_TRUE(fallback.contains(ch));
}
