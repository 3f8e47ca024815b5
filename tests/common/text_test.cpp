/*
 * Pins down the text helpers at their edges: rounding of binary fractions, the set of trimmed
 * characters, and lengths counted in code points.
 */
#include "common/text.h"

#include <gtest/gtest.h>

using namespace ndf;

TEST(FmtFixed, RoundsTheExactBinaryValueHalfToEven) {
    // 0.25 and 0.75 are exact in binary, so they are true ties and go to the even digit, 0.2 and
    // 0.8. A value such as 1.05 only looks like a tie.
    struct Case {
        double value;
        int precision;
        const char* expected;
    } cases[] = {
        {0.25, 1, "0.2"},
        {0.75, 1, "0.8"},
        {1.5, 1, "1.5"},
        {2.5, 0, "2"},
        {900.5, 0, "900"},
        {899.7, 0, "900"},
        {0.9, 2, "0.90"},
        {3.5, 0, "4"},
        {0.0, 1, "0.0"},
        {1.05, 1, "1.1"}, // 1.05 is 1.0500000000000000444 in binary
        {1e12, 0, "1000000000000"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(fmt_fixed(c.value, c.precision), QString::fromLatin1(c.expected))
            << c.value << " at ." << c.precision;
}

TEST(Trim, UsesTheFullWhiteSpaceSet) {
    const QString ws = QStringLiteral("\t\n\v\f\r\x1c\x1d\x1e\x1f \u00a0\u0085\u2003\u3000");
    EXPECT_EQ(trim(ws + QStringLiteral("a b\nc") + ws), QStringLiteral("a b\nc"));
    EXPECT_EQ(trim(ws), QString());
    EXPECT_EQ(trim(QString()), QString());
    // Not white space: zero-width space and a letter outside the BMP at the edge.
    EXPECT_EQ(trim(QStringLiteral("\u200b x")), QStringLiteral("\u200b x"));
    // The emoji is a surrogate pair, which trimming must not split.
    EXPECT_EQ(trim(QStringLiteral(" 😀 ")), QStringLiteral("😀"));
}

TEST(CutAndPad, CountCodePointsNotUtf16Units) {
    const QString s = QStringLiteral("😀é😀abc");
    // The string has 8 UTF-16 units, because each emoji takes two, but 6 code points.
    EXPECT_EQ(char_count(s), 6);
    EXPECT_EQ(cut_chars(s, 1), QStringLiteral("😀"));
    EXPECT_EQ(cut_chars(s, 3), QStringLiteral("😀é😀"));
    EXPECT_EQ(cut_chars(s, 6), s);
    EXPECT_EQ(cut_chars(s, 100), s);
    EXPECT_EQ(cut_chars(s, 0), QString());
    EXPECT_EQ(pad_right(QStringLiteral("😀"), 3), QStringLiteral("😀  "));
    // Text already longer than the width comes back uncut.
    EXPECT_EQ(pad_right(QStringLiteral("abcd"), 3), QStringLiteral("abcd"));
}
