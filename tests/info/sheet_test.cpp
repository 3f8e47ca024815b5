/*
 * Builds the PC information sheet from a fake facts source that each case alters before the call,
 * then compares the lines with a fixed head and the expected tail. The cases cover missing memory
 * or disk facts, a failing address probe and the rounding of sizes and percentages. The single
 * tests deal with the user and version lines, a disk whose reading throws, and the job that shows
 * the sheet and posts it.
 */
#include "info/sheet.h"

#include "fake_facts.h"
#include "support/test_env.h"

#include <gtest/gtest.h>

using namespace ndf;
using test::FakeFacts;

namespace {

// Tests below pick lines from the sheet by position, the user at index 2 and the version at index
// 5, so a line added or moved here changes those too.
const QStringList kHead = {
    "=== Informations générales PC ===",
    "Date : 07/03/2024 09:05:04",
    "Utilisateur : alice",
    "Machine : poste-01",
    "Système : Linux 6.1.0 #1 SMP",
    "Version Windows : linux",
    "Processeur : AMD EPYC",
    "Architecture : x86_64",
};

// Empty parts are kept, so a stray blank line or a line end after the last line shows up as an
// extra element.
QStringList lines_of(const QString& sheet) {
    return sheet.split('\n');
}

} // namespace

struct SheetCase {
    const char* name;
    std::function<void(FakeFacts&)> change;
    QStringList after_head; // the lines after line 8, the "IP locale" line included
    bool probe_ok = true;
};

// Named in test listings by the case name, not by its bytes.
void PrintTo(const SheetCase& c, std::ostream* os) {
    *os << c.name;
}

class SheetTest : public ::testing::TestWithParam<SheetCase> {};

TEST_P(SheetTest, LinesInOrder) {
    const SheetCase& c = GetParam();
    FakeFacts facts;
    // AllFacts gives no change, and calling an empty std::function would throw.
    if (c.change) c.change(facts);
    const QString sheet = gather_sheet(facts, c.probe_ok ? test::probe_giving("192.168.1.20")
                                                         : test::failing_probe());
    EXPECT_EQ(lines_of(sheet), kHead + c.after_head);
    EXPECT_FALSE(sheet.endsWith('\n'));
}

// Without memory facts, one fallback line stands for both RAM and disks. When only the partition
// listing fails, the RAM line stays and the fallback follows it. An empty listing is no failure:
// it gives neither disk lines nor the fallback.
INSTANTIATE_TEST_SUITE_P(
    Sheet, SheetTest,
    ::testing::Values(
        SheetCase{"AllFacts",
                  {},
                  {"RAM : 16.0 Go total - 25.0% utilisé", "Disque / : 100.0 Go - libre 25.0 Go",
                   "Disque /home : 1024.0 Go - libre 1.5 Go", "IP locale : 192.168.1.20"}},
        SheetCase{"FacilityMissing",
                  [](FakeFacts& f) { f.mem.reset(); },
                  {"RAM / disques : /proc non disponible", "IP locale : 192.168.1.20"}},
        SheetCase{"PartitionListingFails",
                  [](FakeFacts& f) { f.parts.reset(); },
                  {"RAM : 16.0 Go total - 25.0% utilisé", "RAM / disques : /proc non disponible",
                   "IP locale : 192.168.1.20"}},
        SheetCase{"UnreadablePartitionLeftOut",
                  [](FakeFacts& f) {
                      // The two drives without figures come before and after the readable one, so
                      // skipping the first must not end the loop.
                      f.parts = QStringList{"D:\\", "/", "E:\\"};
                  },
                  {"RAM : 16.0 Go total - 25.0% utilisé", "Disque / : 100.0 Go - libre 25.0 Go",
                   "IP locale : 192.168.1.20"}},
        SheetCase{"NoPartitions",
                  [](FakeFacts& f) { f.parts = QStringList{}; },
                  {"RAM : 16.0 Go total - 25.0% utilisé", "IP locale : 192.168.1.20"}},
        SheetCase{"ProbeFails",
                  [](FakeFacts& f) { f.parts = QStringList{}; },
                  {"RAM : 16.0 Go total - 25.0% utilisé", "IP locale : non disponible"},
                  false},
        // 1 byte used of 400: exactly 0.25 %, printed half to even.
        SheetCase{"PercentHalfToEven",
                  [](FakeFacts& f) {
                      // The fields are total, then available: 400 - 399 leaves 1 byte used.
                      // Rounding half up would print 0.3.
                      f.mem = MemoryFacts{400, 399};
                      f.parts = QStringList{};
                  },
                  {"RAM : 0.0 Go total - 0.2% utilisé", "IP locale : 192.168.1.20"}},
        // 0.25 Go and 1.25 Go are exact in binary: ties, rounded half to even.
        SheetCase{"SizesRoundHalfToEven",
                  [](FakeFacts& f) {
                      // 2^28 bytes out of 2^30 is 0.25 Go, printed 0.2, and with everything
                      // available the use is 0.0%.
                      f.mem = MemoryFacts{1ull << 28, 1ull << 28};
                      f.parts = QStringList{"/"};
                      // Total, then free: 5 × 2^28 bytes is 1.25 Go, printed 1.2, where rounding
                      // half up would give 1.3.
                      f.disks["/"] = {5ull << 28, 1ull << 28};
                  },
                  {"RAM : 0.2 Go total - 0.0% utilisé", "Disque / : 1.2 Go - libre 0.2 Go",
                   "IP locale : 192.168.1.20"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Sheet, UserComesFromUsernameThenUser) {
    struct Case {
        QHash<QString, QString> vars;
        QString line;
    };
    const Case cases[] = {
        {{{"USERNAME", "alice"}, {"USER", "bob"}}, "Utilisateur : alice"},
        {{{"USER", "bob"}}, "Utilisateur : bob"},
        {{{"USERNAME", ""}, {"USER", "bob"}}, "Utilisateur : "}, // set but empty still wins
        {{}, "Utilisateur : "},
    };
    for (const Case& c : cases) {
        FakeFacts facts;
        // This replaces the whole set of variables, so the fake's own user name cannot slip into a
        // case that sets none.
        facts.vars = c.vars;
        // value() gives an empty string when the sheet has too few lines, so a short sheet fails
        // the comparison instead of reading out of range.
        EXPECT_EQ(lines_of(gather_sheet(facts, test::failing_probe())).value(2), c.line);
    }
}

// The label is the same on both systems, unlike in the report, where the Linux version stands
// alone on its line.
TEST(Sheet, VersionLineKeepsItsLabelOnWindows) {
    FakeFacts facts;
    facts.windows = true;
    facts.version = "major=10, minor=0, build=19045, platform=2, service_pack=";
    EXPECT_EQ(lines_of(gather_sheet(facts, test::failing_probe())).value(5),
              "Version Windows : major=10, minor=0, build=19045, platform=2, service_pack=");
}

TEST(Sheet, PartitionWhoseUsageThrowsIsLeftOutWithoutTheFallback) {
    // Everything but usage() and is_windows() passes on what the fake holds, so the expected head
    // is still kHead.
    struct Throwing final : FactsSource {
        FakeFacts base;
        QDateTime now() const override { return base.now(); }
        std::optional<QString> env(const QString& n) const override { return base.env(n); }
        std::optional<QString> login_name() const override { return base.login; }
        QString host_name() const override { return base.host; }
        QString system_description() const override { return base.system; }
        QString version_text() const override { return base.version; }
        bool is_windows() const override { return false; }
        QString processor() const override { return base.cpu; }
        QString architecture() const override { return base.arch; }
        QString facility_name() const override { return base.facility; }
        std::optional<MemoryFacts> memory() const override { return base.mem; }
        std::optional<QStringList> partitions() const override { return base.parts; }
        std::optional<DiskFacts> usage(const QString& mp) const override {
            // Only /home throws. The exception must be caught around this one disk: if it ended
            // the whole listing, the fallback line would follow the line already written for /.
            if (mp == "/home") throw std::runtime_error("EIO");
            return base.usage(mp);
        }
    } facts;
    // A failure reading one partition skips it; no disk line may precede the fallback line.
    const QStringList tail = {"RAM : 16.0 Go total - 25.0% utilisé",
                              "Disque / : 100.0 Go - libre 25.0 Go", "IP locale : 10.0.0.2"};
    EXPECT_EQ(lines_of(gather_sheet(facts, test::probe_giving("10.0.0.2"))), kHead + tail);
}

TEST(Sheet, JobShowsThenPostsTheWholeSheetOnceWithoutSound) {
    FakeFacts facts;
    test::RecordingReporter rep;
    QStringList shown;
    pc_info_job(rep, facts, test::probe_giving("10.0.0.2"), [&](const QString& t) { shown << t; });
    ASSERT_EQ(shown.size(), 1);
    // The posted text is the very text shown, with a line end put before it.
    EXPECT_EQ(rep.lines(), QStringList{"\n" + shown.first()});
    EXPECT_TRUE(shown.first().startsWith("=== Informations générales PC ===\n"));
    EXPECT_TRUE(rep.sounds().isEmpty());
}
