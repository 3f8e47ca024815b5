// The vault's report (reveal, digest and estimate of every entry) and the form's check of one
// typed password, on a vault of 10,000 entries of generated passwords; and how many of
// 100,000 generated passwords zxcvbn calls « Excellent ». Run through scripts/sandbox:
//   scripts/sandbox build/bench/vault/vault_report_bench
// For whole-process figures (hyperfine, /usr/bin/time), one step per run:
//   vault_report_bench fill DIR     makes DIR/passwords.db (keys in DIR/keys)
//   vault_report_bench read DIR     reads its rows
//   vault_report_bench report DIR   reads its rows and works out the report
// Under Wine with the Windows build's own DPAPI: bench/vault/run-wine.sh.
#include "vault/digest.h"
#include "vault/generator.h"
#include "vault/protect.h"
#include "vault/store.h"
#include "vault/strength.h"
#include "vault/vault_report.h"
#include "vault_rows.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace ndf;

namespace {

// Builds one vault of generated passwords and times the work done on it, either one step per
// process or everything in a single run. fill writes the database and its keys, read_export_rows
// brings the rows into memory, and the timed lambdas work from that list, so reading the database
// stays out of the in-process figures. The first three timings are nested (reveal, reveal and
// digest, whole report), so the cost of a part is a difference between two of them. The report in
// slices, the check of a typed text, a list of slow passwords and the strength of fresh ones
// follow.
constexpr int ENTRIES = 10000;
// Odd, so that median picks a true middle value: index 3 of 0 to 6.
constexpr int RUNS = 7;
constexpr int GENERATED = 100000;

QString key_dir(const QString& dir) {
    return dir + QStringLiteral("/keys");
}
QString db_of(const QString& dir) {
    return dir + QStringLiteral("/passwords.db");
}

// 10,000 entries of 2,500 services, one in 50 reusing an earlier password, a fifth of them
// older than a year.
void fill(const QString& dir) {
    // A second fill of the same directory starts from an empty vault instead of adding to the old
    // rows.
    QFile::remove(db_of(dir));
    // RowWriter creates no table and prepares its INSERT in its constructor, so the table must
    // exist before `rows` is declared.
    init_db(db_of(dir));
    Protection protection(key_dir(dir));
    QStringList held;
    // The transaction is committed by the destructor: the rows can be read through another
    // connection once fill has returned, not before.
    bench::RowWriter rows(db_of(dir));
    QStringList passwords;
    for (int i = 0; i < ENTRIES; ++i) {
        // i / 2 is below i, so the password looked up is already in the list. Entry 49 takes that
        // of entry 24, and entry 99 that of entry 49, so 24, 49 and 99 share one password.
        const QString pw = i % 50 == 49 ? passwords[i / 2] : generate_password();
        passwords.append(pw);
        const QByteArray stored = protection.protect_password(pw, held).toUtf8();
        // One stored value is enough to hand to the later protect_password calls; the list is
        // empty for the first entry and stays at one afterwards, so it does not grow with the
        // vault.
        if (held.isEmpty()) held.append(QString::fromUtf8(stored));
        // Entries 0, 5, 10 and so on get the older date. Both dates are fixed while the report is
        // given the current time, so ages depend on the day of the run.
        const QByteArray date = i % 5 ? QByteArray("2026-09-04 05:06:07") : "2024-03-04 05:06:07";
        rows.add(bench::service_of(i), bench::user_of(i), stored, date);
    }
}

VaultHealth report_of(const QList<ExportRow>& rows, const QString& dir) {
    VaultReport report(rows, key_dir(dir), QDateTime::currentDateTime());
    // With the latest possible deadline, time does not cut a step short; the loop still goes by
    // the returned value, as step answers true once the report is done.
    while (!report.step(VaultReport::Clock::time_point::max())) {
    }
    return report.health();
}

// What `run` builds for itself, such as a Protection or a VaultReport, is part of the time. The
// result is sorted, and the callers rely on it: front() is the minimum, back() the maximum.
template <typename F> std::vector<double> times_ms(int runs, F&& run) {
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer t;
        t.start();
        run();
        times.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    std::sort(times.begin(), times.end());
    return times;
}

// Needs a sorted list with at least one value. For an even count it takes the upper of the two
// middle ones: index 10 of 20.
double median(const std::vector<double>& sorted) {
    return sorted[sorted.size() / 2];
}

// Returns the exit code of the process. `read` and `report` load the rows in the same way, so the
// difference between their whole-process figures is the cost of the report.
int whole_process_step(const QString& what, const QString& dir) {
    if (what == QLatin1String("fill")) {
        QDir().mkpath(dir);
        fill(dir);
        return 0;
    }
    const QList<ExportRow> rows = read_export_rows(db_of(dir));
    if (what == QLatin1String("read")) {
        std::printf("%lld rows\n", (long long)rows.size());
        return 0;
    }
    if (what == QLatin1String("report")) {
        std::printf("%s\n", qPrintable(report_line(report_of(rows, dir))));
        return 0;
    }
    std::fprintf(stderr, "usage: vault_report_bench [fill|read|report DIR]\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc == 3) {
        const int rc =
            whole_process_step(QString::fromLocal8Bit(argv[1]), QString::fromLocal8Bit(argv[2]));
        // std::_Exit runs no destructors and need not write out stdio's buffers, so a line sent to
        // a pipe could be lost without this. The rows of a fill are already committed, since its
        // RowWriter ended with the call.
        std::fflush(stdout);
        std::_Exit(rc);
    }
    QTemporaryDir tmp;
    const QString dir = tmp.path();
    fill(dir);
    const QList<ExportRow> rows = read_export_rows(db_of(dir));

    // The report's parts, each over every entry.
    const std::vector<double> reveal = times_ms(RUNS, [&] {
        Protection p(key_dir(dir));
        SecretBytes b;
        for (const ExportRow& r : rows)
            p.reveal_secret(r.password, b);
    });
    const std::vector<double> digest = times_ms(RUNS, [&] {
        // The reveal is repeated here because the digest needs the clear bytes; subtracting the
        // previous figure leaves the digest alone.
        Protection p(key_dir(dir));
        SecretBytes b;
        for (const ExportRow& r : rows) {
            p.reveal_secret(r.password, b);
            (void)password_digest(b);
        }
    });
    const std::vector<double> whole = times_ms(RUNS, [&] { (void)report_of(rows, dir); });
    // A run outside the timings, kept for the report line printed below.
    const VaultHealth health = report_of(rows, dir);

    // As the page runs it: slices of 6 ms, the longest one measured.
    double longest = 0;
    int slices = 0;
    QElapsedTimer sliced_total;
    sliced_total.start();
    {
        // Built after sliced_total starts but outside the timer of a slice: its construction
        // counts in the total, not in the longest slice.
        VaultReport report(rows, key_dir(dir), QDateTime::currentDateTime());
        // The increment also runs after the step that finishes, so `slices` counts that last one
        // too.
        for (bool done = false; !done; ++slices) {
            QElapsedTimer t;
            t.start();
            // The deadline is taken afresh for each slice. The time measured around the call, not
            // the deadline, is what shows a slice that overran.
            done = report.step(VaultReport::Clock::now() + REPORT_SLICE);
            longest = std::max(longest, double(t.nsecsElapsed()) / 1e6);
        }
    }
    const double sliced_ms = double(sliced_total.nsecsElapsed()) / 1e6;

    // One keystroke: the estimate of the typed text, its digest and the reuse lookup.
    VaultReport done_report(rows, key_dir(dir), QDateTime::currentDateTime());
    // Finished before any keystroke is timed, so that the loop below measures lookups in a
    // complete report.
    while (!done_report.step(VaultReport::Clock::time_point::max())) {
    }
    // The generated texts are made once, here, so the 20 runs of a line check the same text and
    // making it is not timed.
    const struct {
        const char* what;
        QString typed;
    } typed[] = {
        {"20 generated characters", generate_password()},
        {"\"correct horse battery staple\"", QStringLiteral("correct horse battery staple")},
        {"256 generated characters", generate_password(256)},
        {"300 characters \"a\"", QString(300, QLatin1Char('a'))},
        {"300 characters \"azerty\" repeated", QStringLiteral("azerty").repeated(50)},
        {"300 characters of a date list", QStringLiteral("2024-03-04 ").repeated(28)},
        {"100,000 generated characters", generate_password(MAX_TYPED_LENGTH).repeated(98)},
        {"32 characters \"12\"", QStringLiteral("12").repeated(16)},
        {"120 characters \"12\"", QStringLiteral("12").repeated(60)},
    };
    std::printf("entries                              %d (%lld current)\n", ENTRIES,
                (long long)rows.size());
    std::printf("report line: %s\n\n", qPrintable(report_line(health)));
    std::printf("reveal every entry                   %8.2f ms  (min %.2f, max %.2f)\n",
                median(reveal), reveal.front(), reveal.back());
    std::printf("reveal + digest                      %8.2f ms  (min %.2f, max %.2f)\n",
                median(digest), digest.front(), digest.back());
    std::printf("reveal + digest + estimate (report)  %8.2f ms  (min %.2f, max %.2f)\n",
                median(whole), whole.front(), whole.back());
    std::printf("the same in slices of 6 ms           %8.2f ms  in %d slices, longest %.2f ms\n",
                sliced_ms, slices, longest);
    std::printf("\none keystroke's check as the page runs it (digest, reuse, the estimate waited "
                "for 2 ms at most),\nmedian / max of 20: time on the UI thread, time until the "
                "estimate is known\n");
    // The service and user name typed in the form. They match nothing that service_of or user_of
    // produces, so no entry of the vault is the one being edited.
    const QStringList words = {QStringLiteral("banque"), QStringLiteral("moi@exemple.fr")};
    for (const auto& t : typed) {
        std::vector<double> ui, known;
        for (int run = 0; run < 20; ++run) {
            // One clock gives both figures: `known` includes the time already counted in `ui`.
            QElapsedTimer clock;
            clock.start();
            SecretBytes b;
            utf8_into(t.typed, b);
            (void)done_report.reused_elsewhere(password_digest(b), words[0], words[1]);
            // A second copy, because the estimate takes ownership of its bytes through the move
            // while `b` served the digest.
            SecretBytes e;
            utf8_into(t.typed, e);
            PendingEstimate pending(std::move(e), words);
            const bool at_once =
                pending.wait_until(PendingEstimate::Clock::now() + KEYSTROKE_WAIT).has_value();
            // Taken before the unlimited wait below, which the UI thread would not spend blocked.
            ui.push_back(double(clock.nsecsElapsed()) / 1e6);
            // Otherwise the page polls for it later, the UI thread free meanwhile.
            if (!at_once) pending.wait_until(PendingEstimate::Clock::time_point::max());
            // `pending` is destroyed after this line, so its clean-up is in neither figure.
            known.push_back(double(clock.nsecsElapsed()) / 1e6);
        }
        // median and back() both need the order.
        std::sort(ui.begin(), ui.end());
        std::sort(known.begin(), known.end());
        std::printf("  %-34s %6.3f / %6.3f ms   %8.3f / %8.3f ms\n", t.what, median(ui), ui.back(),
                    median(known), known.back());
    }

    // Stored passwords zxcvbn takes long over: the slices stay short all the same.
    {
        Protection p(key_dir(dir));
        QList<ExportRow> slow;
        // i % 4 is 0 for 0, 4, up to 36: ten repeated "12" texts, spread among thirty generated
        // ones. The held value comes from the vault filled above, which uses the same key
        // directory.
        for (int i = 0; i < 40; ++i)
            slow.append(
                {QStringLiteral("s%1").arg(i), QString(),
                 p.protect_password(i % 4 ? generate_password() : QStringLiteral("12").repeated(60),
                                    {rows.front().password}),
                 QStringLiteral("2026-09-04 05:06:07")});
        double slow_longest = 0;
        int slow_slices = 0;
        QElapsedTimer total;
        total.start();
        VaultReport report(slow, key_dir(dir), QDateTime::currentDateTime());
        for (bool done = false; !done; ++slow_slices) {
            QElapsedTimer t;
            t.start();
            done = report.step(VaultReport::Clock::now() + REPORT_SLICE);
            slow_longest = std::max(slow_longest, double(t.nsecsElapsed()) / 1e6);
        }
        std::printf("\n40 entries, 10 of them 120 characters of \"12\": %.0f ms in %d slices, "
                    "longest %.2f ms\n",
                    double(total.nsecsElapsed()) / 1e6, slow_slices, slow_longest);
    }

    int excellent = 0, below80 = 0;
    // Above any estimate expected, so the first password replaces it.
    double lowest = 1e9;
    QElapsedTimer g;
    g.start();
    for (int i = 0; i < GENERATED; ++i) {
        // No words of context are given, unlike the keystroke check. Generating the password is
        // part of the time printed at the end.
        const double bits = estimate_bits(generate_password(), {});
        excellent += strength_level(bits) == StrengthLevel::Excellent;
        below80 += bits < 80;
        lowest = std::min(lowest, bits);
    }
    // 100.0 comes first so that the division is not an integer one; one password in 100,000 moves
    // the percentage by 0.001, hence three decimals.
    std::printf("\n%d default generated passwords: %d « Excellent » (%.3f %%), %d below 80 bits, "
                "lowest %.1f bits (%.0f ms)\n",
                GENERATED, excellent, 100.0 * excellent / GENERATED, below80, lowest,
                double(g.elapsed()));
    std::printf("median of %d runs each\n", RUNS);
    std::fflush(stdout);
    std::_Exit(0);
}
