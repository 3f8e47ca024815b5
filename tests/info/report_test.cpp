/*
 * Feeds gather_report and report_job with a fake facts source, a command runner that returns
 * prepared output and an address probe that gives a fixed address or fails, so the ping command is
 * never really run. The table of cases compares the whole report, line by line, with a fixed head
 * followed by the lines each case expects. The single tests then cover the cut of the ping
 * excerpt, the command and time-out handed to the runner, and what the job shows and posts.
 */
#include "info/report.h"

#include "common/text.h"
#include "fake_facts.h"
#include "support/test_env.h"

#include <gtest/gtest.h>

using namespace ndf;
using test::FakeFacts;

namespace {

// The title has to match the one in settings(). The date and the user come from the defaults of
// FakeFacts, which the table never changes, so a new default there needs a change here too.
const QStringList kHead = {
    "Norvane Diduviz Free 2.2.2", "Rapport diagnostic", "07/03/2024 09:05:04",
    "--------------------------------------------------", "Utilisateur : alice"};

ReportSettings settings() {
    return {"Norvane Diduviz Free 2.2.2", {"ping", "-c", "2", "127.0.0.1"}, 10};
}

// The command and the time-out are ignored, and the first field stays 0 even when only the error
// text is filled. The texts are captured by value because the runner outlives this call.
CommandRunner answering(QString out, QString err = {}) {
    return [out, err](const QStringList&, int) { return CommandResult{0, out, err}; };
}

} // namespace

// after_head holds what follows the five lines of kHead, blank lines included. When probe_ok is
// false it has no "IP locale" line at all: the report drops that line, while the sheet prints "non
// disponible".
struct ReportCase {
    const char* name;
    bool windows;
    bool probe_ok;
    QString out, err;
    QStringList after_head;
};

// Named in test listings by the case name, not by its bytes.
void PrintTo(const ReportCase& c, std::ostream* os) {
    *os << c.name;
}

class ReportTest : public ::testing::TestWithParam<ReportCase> {};

TEST_P(ReportTest, Elements) {
    const ReportCase& c = GetParam();
    FakeFacts facts;
    facts.windows = c.windows;
    if (c.windows) facts.version = "major=10, minor=0, build=19045, platform=2, service_pack=";
    const auto report = gather_report(
        facts, answering(c.out, c.err),
        c.probe_ok ? test::probe_giving("192.168.1.20") : test::failing_probe(), settings());
    ASSERT_TRUE(report.has_value());
    // split keeps empty parts, so the blank line before the ping header counts, and a report
    // ending in a line end gives a last empty element, as EmptyOutput expects.
    EXPECT_EQ(report->split('\n'), kHead + c.after_head);
}

INSTANTIATE_TEST_SUITE_P(
    Report, ReportTest,
    ::testing::Values(
        ReportCase{
            "Linux",
            false,
            true,
            "PING ok\n2 received",
            "",
            {"linux", "IP locale : 192.168.1.20", "", "Ping Google :", "PING ok", "2 received"}},
        ReportCase{"Windows",
                   true,
                   true,
                   "Réponse de 8.8.8.8",
                   "",
                   {"Windows : major=10, minor=0, build=19045, platform=2, service_pack=",
                    "IP locale : 192.168.1.20", "", "Ping Google :", "Réponse de 8.8.8.8"}},
        ReportCase{"NoRoute",
                   false,
                   false,
                   "",
                   "connect: Network is unreachable",
                   {"linux", "", "Ping Google :", "connect: Network is unreachable"}},
        // Both streams empty: the excerpt is an empty last line.
        ReportCase{"EmptyOutput",
                   false,
                   true,
                   "",
                   "",
                   {"linux", "IP locale : 192.168.1.20", "", "Ping Google :", ""}},
        ReportCase{"StdoutWinsOverStderr",
                   false,
                   true,
                   "out",
                   "err",
                   {"linux", "IP locale : 192.168.1.20", "", "Ping Google :", "out"}}),
    [](const auto& info) { return std::string(info.param.name); });

// Nothing is trimmed from the end: an empty excerpt still leaves the line end that follows the
// header.
TEST(Report, EndsWithPingHeaderAndNewlineWhenOutputIsEmpty) {
    FakeFacts facts;
    const auto report = gather_report(facts, answering(""), test::failing_probe(), settings());
    ASSERT_TRUE(report);
    EXPECT_TRUE(report->endsWith("linux\n\nPing Google :\n"));
}

TEST(Report, ExcerptIsCutAtExactlyAThousandCharacters) {
    // Characters outside the BMP take two UTF-16 units each: the cut counts characters.
    const QString emoji = QString::fromUcs4(U"\U0001F600");
    struct Case {
        QString out;
        QString excerpt;
    };
    // The third text has 1005 characters in 1015 units, and 10 + 990 characters are kept, which is
    // 1010 units. In the fourth, a cut at 1000 units would fall inside the first emoji, after 999
    // letters and half a pair; counting characters keeps it whole and drops the second.
    const Case cases[] = {
        {QString(1000, 'x'), QString(1000, 'x')},
        {QString(1001, 'x'), QString(1000, 'x')},
        {emoji.repeated(10) + QString(995, 'y'), emoji.repeated(10) + QString(990, 'y')},
        {QString(999, 'z') + emoji + emoji, QString(999, 'z') + emoji},
        {"ligne 1\nligne 2", "ligne 1\nligne 2"},
    };
    FakeFacts facts;
    for (const Case& c : cases) {
        const auto report =
            gather_report(facts, answering(c.out), test::failing_probe(), settings());
        ASSERT_TRUE(report);
        // 14 is the length of the header with its line end, so the excerpt is everything after it
        // and any text added behind it would fail the comparison.
        const QString excerpt = report->mid(report->indexOf("Ping Google :\n") + 14);
        EXPECT_EQ(excerpt, c.excerpt);
        EXPECT_LE(char_count(excerpt), 1000);
    }
}

TEST(Report, RunsThePingItWasGivenWithTenSeconds) {
    FakeFacts facts;
    QList<QPair<QStringList, int>> calls;
    // The result has a non-zero first field and only error text, yet the report must still be
    // made.
    const CommandRunner run = [&](const QStringList& cmd, int timeout) {
        calls.append({cmd, timeout});
        return CommandResult{1, {}, "introuvable"};
    };
    ASSERT_TRUE(gather_report(facts, run, test::failing_probe(), settings()));
    ASSERT_EQ(calls.size(), 1);
    EXPECT_EQ(calls[0].first, settings().ping_cmd);
    EXPECT_EQ(calls[0].second, 10);
}

TEST(Report, JobShowsTheReportAndPointsToTheTab) {
    FakeFacts facts;
    test::RecordingReporter rep;
    QStringList shown;
    report_job(rep, facts, answering("pong"), test::probe_giving("10.1.2.3"), settings(),
               [&](const QString& t) { shown << t; });
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(shown[0].startsWith("Norvane Diduviz Free 2.2.2\nRapport diagnostic\n"));
    // The reporter gets only this pointer to the tab; the report itself goes to the callback.
    EXPECT_EQ(rep.lines(), QStringList{"\nRapport généré dans l’onglet Rapport."});
    EXPECT_TRUE(rep.sounds().isEmpty());
}

TEST(Report, WithoutALoginNameNothingIsShownOrPostedAndNothingRuns) {
    FakeFacts facts;
    facts.login.reset();
    test::RecordingReporter rep;
    int shown = 0, ran = 0;
    const CommandRunner run = [&](const QStringList&, int) {
        ++ran;
        return CommandResult{};
    };
    report_job(rep, facts, run, test::probe_giving("10.1.2.3"), settings(),
               [&](const QString&) { ++shown; });
    EXPECT_EQ(shown, 0);
    // Zero runs means the missing login name is noticed before the ping starts, not when the
    // report is put together.
    EXPECT_EQ(ran, 0);
    EXPECT_TRUE(rep.events().isEmpty());
}
