#include "vault/strength.h"

#include "vault/generator.h"
#include "vault/protect.h"

#include <gtest/gtest.h>

#include "vault_test_util.h" // also gives every test file the same printer of Qt texts

#include <cmath>

using namespace ndf;

namespace {

QString random_text(int n) {
    return generate_password(n);
}

} // namespace

// The form's cases, with zxcvbn-c 2.5's figures: the level is decided on the unrounded
// estimate, the figure shown is the whole bits below it.
TEST(Strength, LevelsOfKnownPasswords) {
    const QString fixed20 = "k7#Qm2!vRz9@pL4$wX8&"; // 20 characters of the generator's alphabet
    ASSERT_EQ(fixed20.size(), 20);
    for (QChar c : fixed20)
        ASSERT_TRUE(password_alphabet().contains(c));
    const struct {
        QString password;
        QString service;
        double bits; // < 0: only the level is checked
        QString line;
    } cases[] = {
        {"123456", "", 1.0, "Robustesse : Très faible (≈ 1 bits)"},
        {"motdepasse", "", 24.4, "Robustesse : Très faible (≈ 24 bits)"},
        {"Soleil2024!", "", 24.3, "Robustesse : Très faible (≈ 24 bits)"},
        // The service is a word of the user's: without it the same text scores 23.3.
        {"Banque2024", "banque", 9.2, "Robustesse : Très faible (≈ 9 bits)"},
        {"correct horse battery staple", "", 70.3, "Robustesse : Bon (≈ 70 bits)"},
        {fixed20, "", -1, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.password.toStdString());
        const double bits = estimate_bits(c.password, {c.service, QString()});
        if (c.bits >= 0) {
            EXPECT_NEAR(bits, c.bits, 0.05);
            EXPECT_EQ(strength_line(false, bits, 0).plain, c.line);
        } else {
            EXPECT_EQ(strength_level(bits), StrengthLevel::Excellent) << bits;
        }
        EXPECT_FALSE(strength_line(false, bits, 0).plain.contains(c.password));
        EXPECT_FALSE(strength_line(false, bits, 0).rich.contains(c.password));
    }
    EXPECT_LT(estimate_bits("Banque2024", {"banque", ""}), estimate_bits("Banque2024", {}));
    EXPECT_EQ(estimate_bits("", {"banque"}), 0.0);
    EXPECT_EQ(strength_line(true, 0, 0).plain, "");
    EXPECT_EQ(strength_line(true, 0, 0).rich, "");
}

// Over 256 characters only the first 256 are estimated, counted as characters: a character
// outside the BMP is one, never cut in half.
TEST(Strength, OnlyTheFirst256CharactersAreEstimated) {
    const QString long_text = random_text(300);
    const double bits = estimate_bits(long_text, {});
    EXPECT_EQ(strength_level(bits), StrengthLevel::Excellent);
    EXPECT_EQ(bits, estimate_bits(long_text.left(256), {}));
    EXPECT_NE(bits, estimate_bits(long_text.left(255), {}));

    QString emoji;
    for (int i = 0; i < 300; ++i)
        emoji += QString::fromUcs4(i % 2 ? U"🔑" : U"é");
    const double cut = estimate_bits(emoji.left(256 + 128), {}); // 256 characters
    EXPECT_EQ(estimate_bits(emoji, {}), cut);
    EXPECT_NE(estimate_bits(emoji.left(256 + 127), {}), cut);

    // The bytes of a revealed value give the same estimates as the text.
    for (const QString& text : {long_text, emoji, QString("Soleil2024!")}) {
        SecretBytes utf8;
        utf8_into(text, utf8);
        EXPECT_EQ(estimate_bits(utf8, {"banque"}), estimate_bits(text, {"banque"}));
    }
}

TEST(Strength, LevelBoundariesAndColours) {
    const struct {
        double bits;
        StrengthLevel level;
        QString word;
    } cases[] = {
        {0, StrengthLevel::VeryWeak, "Très faible"},
        {29.99, StrengthLevel::VeryWeak, "Très faible"},
        {30, StrengthLevel::Weak, "Faible"},
        {49.99, StrengthLevel::Weak, "Faible"},
        {50, StrengthLevel::Good, "Bon"},
        {74.99, StrengthLevel::Good, "Bon"},
        {75, StrengthLevel::Excellent, "Excellent"},
        {560, StrengthLevel::Excellent, "Excellent"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(strength_level(c.bits), c.level) << c.bits;
        EXPECT_EQ(level_word(c.level), c.word);
    }
    // 74.99 reads 74, never 75 beside « Bon ».
    EXPECT_EQ(strength_line(false, 74.99, 0).plain, "Robustesse : Bon (≈ 74 bits)");
    EXPECT_EQ(strength_line(false, 119.5, 2).plain,
              "Robustesse : Excellent (≈ 119 bits) · déjà enregistré pour 2 service(s)");
    EXPECT_EQ(strength_line(false, 10, 1).rich,
              "Robustesse : <span style=\"color: #ff5c5c;\">Très faible</span> (≈ 10 bits) · "
              "déjà enregistré pour 1 service(s)");

    // WCAG contrast of each level's colour on the card.
    auto luminance = [](const QString& hex) {
        double l[3];
        for (int i = 0; i < 3; ++i) {
            const double c = hex.mid(1 + 2 * i, 2).toInt(nullptr, 16) / 255.0;
            l[i] = c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
        }
        return 0.2126 * l[0] + 0.7152 * l[1] + 0.0722 * l[2];
    };
    const double card = luminance("#111d33");
    for (StrengthLevel level : {StrengthLevel::VeryWeak, StrengthLevel::Weak, StrengthLevel::Good,
                                StrengthLevel::Excellent}) {
        const double ratio = (luminance(level_colour(level)) + 0.05) / (card + 0.05);
        EXPECT_GE(ratio, 4.5) << level_colour(level).toStdString();
    }
}

// What the generator makes by default is « Excellent »: about one in 10,000 falls just below
// 75 bits (bench/vault counts 100,000).
TEST(Strength, GeneratedPasswordsAreExcellent) {
    int excellent = 0;
    for (int i = 0; i < 2000; ++i)
        excellent +=
            strength_level(estimate_bits(generate_password(), {})) == StrengthLevel::Excellent;
    EXPECT_GE(excellent, 1990);
}

// Long texts are estimated on a thread of their own, with the same result; a wait that ends
// before the estimate does leaves it under way.
TEST(Strength, LongEstimatesGoOnTheirOwnThread) {
    const QString slow = QString("12").repeated(24); // zxcvbn-c takes tens of ms on it
    const QString texts[] = {"Soleil2024!", slow, "correct horse battery staple",
                             generate_password(200)};
    for (const QString& text : texts) {
        SecretBytes utf8;
        utf8_into(text, utf8);
        PendingEstimate pending(std::move(utf8), {"banque"});
        EXPECT_EQ(utf8.size(), 0u) << "the password moved, not copied";
        (void)pending.wait_until(PendingEstimate::Clock::now()); // may or may not be known yet
        const std::optional<double> bits =
            pending.wait_until(PendingEstimate::Clock::time_point::max());
        ASSERT_TRUE(bits.has_value());
        EXPECT_EQ(*bits, estimate_bits(text, {"banque"})) << text.toStdString();
    }
    // Short ones are known at once, without waiting.
    SecretBytes short_text;
    utf8_into(QStringLiteral("123456"), short_text);
    PendingEstimate known(std::move(short_text), {});
    EXPECT_NEAR(
        known.wait_until(PendingEstimate::Clock::now() - std::chrono::hours(1)).value_or(-1), 1.0,
        0.05);
}
