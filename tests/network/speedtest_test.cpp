// The speed-test job with fake probes and a fake measurement: exact lines, sounds, order of
// collection, the pool's limits and the collecting deadline.
#include "common/text.h"
#include "network/speedtest.h"
#include "support/test_env.h"

#include <gtest/gtest.h>

#include <QMap>
#include <QSet>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <variant>

using namespace ndf;
using namespace std::chrono_literals;

namespace {

// One log for the job's lines and sounds and the fake measurement's own events, so that
// their relative order can be checked.
class Transcript final : public Reporter {
public:
    // Lines and sounds go into the one list, told apart only by their prefix; lines() and sounds()
    // strip it again, and events() keeps it for tests that compare order across kinds.
    void post(const QString& text) override { add(QStringLiteral("post:") + text); }
    void sound(const QString& name) override { add(QStringLiteral("sound:") + name); }
    // Public, beyond what Reporter asks for, so that FakeMeasure and a progress callback can write
    // their own events into the same sequence as the job's lines.
    void add(const QString& e) {
        // The job posts its lines while measurements on pool threads log their start and end, so
        // the append is locked; the order in the list is the order in which the lock was taken.
        std::lock_guard lock(mutex_);
        events_.append(e);
    }
    // Hands back a copy taken under the lock. lines() and sounds() walk that copy with the mutex
    // free, which they need: std::mutex is not recursive, so calling this while holding it would
    // deadlock.
    QStringList events() const {
        std::lock_guard lock(mutex_);
        return events_;
    }
    // One entry per post, not per displayed line: a text that begins with a newline, such as
    // HEADER, stays a single entry. The 5 characters dropped are "post:".
    QStringList lines() const {
        QStringList out;
        for (const QString& e : events())
            if (e.startsWith(QStringLiteral("post:"))) out.append(e.mid(5));
        return out;
    }
    // Same filter as lines(), with the 6 characters of "sound:" dropped. Comparing the whole list
    // also proves that no second sound was played.
    QStringList sounds() const {
        QStringList out;
        for (const QString& e : events())
            if (e.startsWith(QStringLiteral("sound:"))) out.append(e.mid(6));
        return out;
    }

private:
    // Mutable because the const readers have to lock it as well.
    mutable std::mutex mutex_;
    QStringList events_;
};

// Its own type rather than a bare string, so that an Outcome says without doubt whether the
// measurement returns a figure or throws; operator() turns it into a std::runtime_error carrying
// this text.
struct Fail {
    std::string what;
};
using Outcome = std::variant<MeasureResult, Fail>;

// A measurement answering from a table keyed by URL; a URL given several outcomes answers
// them in turn, the last one again and again. With gating on, each measurement waits until
// the test releases its URL.
class FakeMeasure {
public:
    // Only a reference is kept, so the transcript has to be declared before the fake and outlive
    // it, as it does in these tests.
    explicit FakeMeasure(Transcript& log) : log_(log) {}

    // Replaces whatever the URL had by a one-element list, so the pass and a later lone
    // measurement of the same server give the same outcome. Call it before the job starts:
    // operator() reads this table without the lock.
    void set(const QString& url, Outcome o) { outcomes_[url] = {std::move(o)}; }
    // The pass's outcome, then the lone measurement's.
    void set(const QString& url, Outcome pass, Outcome lone) {
        // Index 0 answers the first call for the URL and index 1 the second and later ones. That
        // matches pass then lone, because the job measures a server once in the pass before it
        // measures it alone.
        outcomes_[url] = {std::move(pass), std::move(lone)};
    }
    // Set it before the job's thread starts, since the flag is read without the lock. It also
    // holds back lone measurements, but a URL released during the pass stays released, so its lone
    // measurement goes straight through.
    void gate_all() { gated_ = true; }
    void release(const QString& url) {
        // The insert is made under the mutex the waiters use, so a release cannot slip between a
        // waiter's check and its sleep. One made before the measurement even starts counts too,
        // since the set is never emptied.
        std::lock_guard lock(mutex_);
        released_.insert(url);
        // Wakes all waiters because each waits for its own URL: notify_one could wake a
        // measurement that is still held and leave the released one asleep.
        cv_.notify_all();
    }
    // The measurement of `url` takes at least `d` (it stands for a slow server).
    void hold(const QString& url, std::chrono::milliseconds d) { holds_[url] = d; }

    // `settle` shows in calls() after a third "|" when it is on: its earliest end.
    MeasureResult operator()(const QString& url, double seconds, int workers,
                             const SettleRule& settle) {
        // Which call for this URL this is, from 0. It is fixed at the start, so it does not depend
        // on what other measurements do while this one waits or sleeps.
        int nth;
        {
            // This block ends before the gate and the sleep below, so the mutex is free while a
            // measurement is held; otherwise a second one could not register and the pool would
            // look as if it ran one at a time.
            std::lock_guard lock(mutex_);
            started_.append(url);
            QString call = QStringLiteral("%1|%2|%3").arg(url).arg(seconds).arg(workers);
            // The pass runs with the rule off and gives "url|8|16"; a lone measurement whose rule
            // may end it from 3 s on gives "url|8|16|3". Tests tell the two kinds of call apart by
            // that last field.
            if (settle.on()) call += QStringLiteral("|%1").arg(settle.earliest);
            calls_.append(call);
            // Counts this measurement first, then keeps the peak. Measurements blocked at the gate
            // are included, which is what makes the pool's limit observable.
            max_running_ = std::max(max_running_, ++running_);
            // The URL was appended above, so its count is at least 1: the first call gives 1 - 1 =
            // 0, the lone measurement after the pass 2 - 1 = 1.
            nth = int(started_.count(url)) - 1;
        }
        // Logged before the gate, so a held measurement already shows as started.
        log_.add(QStringLiteral("start:") + url);
        if (gated_) {
            std::unique_lock lock(mutex_);
            // The predicate is checked before sleeping and after each wake-up, so an early release
            // is not missed and a release of another URL does not let this one through.
            cv_.wait(lock, [&] { return released_.contains(url); });
        }
        // Sleeps without the mutex, so a slow server delays nobody else. The table of holds needs
        // no lock because the tests fill it before the job starts.
        if (holds_.contains(url)) std::this_thread::sleep_for(holds_.value(url));
        // A URL for which no outcome was set answers a rate of 0 with "?" as its detail instead of
        // failing, so a forgotten set() shows up as an ignored server in the compared lines.
        const QList<Outcome> list =
            outcomes_.value(url, {Outcome{MeasureResult{0.0, QStringLiteral("?")}}});
        // Clamped to the last entry: with two outcomes, a third call has nth = 2 and still reads
        // index 1. The list is never empty here, since both forms of set() and the fallback put
        // something in it.
        const Outcome o = list.value(std::min<qsizetype>(nth, list.size() - 1));
        {
            // The count goes down before the throw below, so a failing measurement gives its place
            // back like any other and max_running() stays right.
            std::lock_guard lock(mutex_);
            --running_;
        }
        // Also logged for a measurement that is about to throw, so the number of "end:" events
        // equals the number of measurements that ran, failed ones included.
        log_.add(QStringLiteral("end:") + url);
        // Thrown last, once the bookkeeping and the "end:" event are done. Past this line the
        // outcome can only hold the first alternative, so the get<0> below cannot throw.
        if (auto* f = std::get_if<Fail>(&o)) throw std::runtime_error(f->what);
        return std::get<0>(o);
    }

    // URLs in the order the measurements began, the pass followed by the lone ones; a URL counted
    // twice here was therefore measured again alone.
    QStringList started() const {
        std::lock_guard lock(mutex_);
        return started_;
    }
    QStringList calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }
    int max_running() const {
        std::lock_guard lock(mutex_);
        return max_running_;
    }

private:
    Transcript& log_;
    QMap<QString, QList<Outcome>> outcomes_;
    bool gated_ = false;
    QMap<QString, std::chrono::milliseconds> holds_;
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    QSet<QString> released_;
    // Both grow together under the mutex, one entry per call at the same index: the bare URL in
    // one, the URL with its arguments in the other.
    QStringList started_, calls_;
    int running_ = 0, max_running_ = 0;
};

// Each label its own host (the fake measurement never resolves it).
QString url_of(const QString& label) {
    return QStringLiteral("http://") + label.toLower() + QStringLiteral(".test/file");
}

QList<SpeedTestServer> servers_named(const QStringList& labels) {
    QList<SpeedTestServer> out;
    for (const QString& l : labels)
        out.append({l, url_of(l)});
    return out;
}

const QStringList PROBES = {QStringLiteral("p1"), QStringLiteral("p2"), QStringLiteral("p3")};
// Succeeds whatever the URL, so the check of the connection is over at its first probe and the
// test goes on to the measurements.
const ProbeFn ONLINE = [](const QString&) { return true; };

// Posted as one text with its leading newline, hence a single entry at index 0 of lines().
const QString HEADER = QStringLiteral("\n=== Test Internet / débit multi-serveurs ===");
const QString SILENT =
    QStringLiteral("Test interne silencieux : aucune fenêtre noire ne doit apparaître.");
const QString MEASURING =
    QStringLiteral("Mesure du débit descendant en cours sur plusieurs serveurs...");
const QString NOTE = QStringLiteral("Note : test intégré indicatif. Le meilleur serveur est retenu "
                                    "pour éviter un débit mensonger.");
const QString NOT_MEASURED =
    QStringLiteral("Débit non mesuré : tous les serveurs de test ont refusé ou expiré.");
const QString BUT_ONLINE =
    QStringLiteral("Connexion Internet : OK, mais mesure impossible depuis ces serveurs.");
// Besides being a checked line, it marks the border in the transcript: what comes before belongs
// to the pass, what follows to the lone measurements.
const QString CONFIRMING = QStringLiteral("Confirmation des meilleurs serveurs, un par un...");

// The lines after the ping line (which holds a time and is checked on its own).
QStringList after_ping(const QStringList& lines) {
    // EXPECT rather than ASSERT, as the fatal form can only be used in a function returning void.
    // A short list does no harm: value(3) then gives an empty string and mid(4) an empty list.
    EXPECT_GE(lines.size(), 5);
    EXPECT_TRUE(lines.value(3).startsWith(QStringLiteral("Ping HTTP approximatif : ")));
    // Drops the header, the silent-test line, the status and the ping (indices 0 to 3), so index 0
    // of the result is MEASURING whenever the connection check succeeded.
    return lines.mid(4);
}

// With one measurement at a time, the order of completion is the list order, so whole transcripts
// can be compared exactly. The 30 s limit is far beyond what the instant fakes need.
SpeedTestLimits sequential() {
    SpeedTestLimits l;
    l.pool_size = 1;
    l.collect_limit = 30s;
    // The pause before lone measurements is taken out, or each test with a confirmation would sit
    // through it; the test of that pause sets its own value.
    l.lone_quiet = 0ms;
    return l;
}

TEST(SpeedTestProbes, FirstFailingSecondSucceedingCountsBoth) {
    Transcript log;
    QStringList tried;
    // Both the failing and the succeeding probe take at least 60 ms, which gives the ping line a
    // known lower bound.
    ProbeFn probe = [&](const QString& url) {
        tried.append(url);
        std::this_thread::sleep_for(60ms);
        return url == QStringLiteral("p2");
    };
    FakeMeasure measure(log);
    // FakeMeasure holds a mutex and cannot be copied, so it is passed by std::ref; the job then
    // works on the very object the test questions afterwards. The empty server list is fine here,
    // as only the opening lines are checked.
    speedtest_job(log, PROBES, {}, {probe, std::ref(measure)}, sequential());

    EXPECT_EQ(tried, (QStringList{"p1", "p2"})); // the third is not tried
    const QStringList lines = log.lines();
    // Fatal, because lines[3] and lines[4] below index without a bounds check.
    ASSERT_GE(lines.size(), 5);
    EXPECT_EQ(lines.mid(0, 3),
              (QStringList{HEADER, SILENT, QStringLiteral("Statut Internet : OK")}));
    const QString ping = lines[3];
    ASSERT_TRUE(ping.startsWith(QStringLiteral("Ping HTTP approximatif : "))) << ping.toStdString();
    ASSERT_TRUE(ping.endsWith(QStringLiteral(" ms")));
    bool ok = false;
    // The prefix is 25 characters and " ms" is 3, hence 28 in all: a line of 31 characters leaves
    // 3 digits. toInt sets ok to false if anything but a whole number stands there.
    const int ms = ping.mid(25, ping.size() - 28).toInt(&ok);
    EXPECT_TRUE(ok) << ping.toStdString();
    // Two probes of 60 ms each: the time covers the failed one as well as the one that answered.
    // There is no upper bound, since a sleep may last longer than asked.
    EXPECT_GE(ms, 120);
    EXPECT_EQ(lines[4], MEASURING);
}

TEST(SpeedTestProbes, AllFailingEndsWithProblemAndAlertOnly) {
    struct Case {
        const char* name;
        ProbeFn probe;
    };
    // A probe that throws has to count as one that answers no: the job must neither let the
    // exception out nor word its lines differently.
    const Case cases[] = {
        {"refusing", [](const QString&) { return false; }},
        {"throwing", [](const QString&) -> bool { throw std::runtime_error("boom"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Transcript log;
        FakeMeasure measure(log);
        speedtest_job(log, PROBES, servers_named({"A"}), {c.probe, std::ref(measure)},
                      sequential());
        // The full event list is compared, not just the lines, which proves in one go that the
        // alert comes last and that neither a ping line nor MEASURING was posted.
        EXPECT_EQ(log.events(), (QStringList{"post:" + HEADER, "post:" + SILENT,
                                             QStringLiteral("post:Statut Internet : PROBLÈME"),
                                             QStringLiteral("sound:alert.wav")}));
        EXPECT_TRUE(measure.started().isEmpty());
    }
}

// Seven servers covering the ways a measurement can end, in list order so that the pass lines are
// predictable. The three best of them are then confirmed from the highest rate down.
TEST(SpeedTestJob, WholeSuccessPathLineByLine) {
    Transcript log;
    FakeMeasure measure(log);
    measure.set(url_of("Alpha"), std::pair{500.0, QStringLiteral("500 Mo en 8.0s")});
    // Just under the 10 Mb/s that make a pass figure count, so its line shows the detail and not a
    // rate rounded to 10.
    measure.set(url_of("Beta"), std::pair{9.99, QStringLiteral("9.5 Mo en 8.0s")});
    // A measurement that throws gets no line of its own in the pass: the expected list goes from
    // Beta straight to Delta.
    measure.set(url_of("Gamma"), Fail{"connexion perdue"});
    measure.set(url_of("Delta"), std::pair{700.4, QStringLiteral("x")});
    measure.set(url_of("Epsilon"),
                std::pair{0.0, QStringLiteral("aucune donnée exploitable reçue")});
    measure.set(url_of("Zeta"), std::pair{300.0, QStringLiteral("y")});
    measure.set(url_of("Eta"), std::pair{100.0, QStringLiteral("z")});
    SpeedTestLimits limits = sequential();
    limits.seconds = 8.0;
    limits.workers = 16;
    speedtest_job(log, PROBES,
                  servers_named({"Alpha", "Beta", "Gamma", "Delta", "Epsilon", "Zeta", "Eta"}),
                  {ONLINE, std::ref(measure)}, limits);

    // The lone order is by pass rate (700.4, 500, 300), not list order. Eta counted too, but as
    // the fourth it is neither measured again nor part of the mean.
    EXPECT_EQ(after_ping(log.lines()),
              (QStringList{
                  MEASURING,
                  QStringLiteral("Serveur OK : Alpha -> 500 Mb/s"),
                  QStringLiteral("Serveur ignoré : Beta -> 9.5 Mo en 8.0s"),
                  QStringLiteral("Serveur OK : Delta -> 700 Mb/s"),
                  QStringLiteral("Serveur ignoré : Epsilon -> aucune donnée exploitable reçue"),
                  QStringLiteral("Serveur OK : Zeta -> 300 Mb/s"),
                  QStringLiteral("Serveur OK : Eta -> 100 Mb/s"),
                  CONFIRMING,
                  QStringLiteral("Mesure seule : Delta -> 700 Mb/s"),
                  QStringLiteral("Mesure seule : Alpha -> 500 Mb/s"),
                  QStringLiteral("Mesure seule : Zeta -> 300 Mb/s"),
                  QStringLiteral("\nRESULTAT DOWNLOAD : 700 Mb/s (0.70 Gb/s)"),
                  QStringLiteral("Serveur retenu : Delta"),
                  // (700.4 + 500 + 300) / 3 = 500.13
                  QStringLiteral("Moyenne des 3 meilleurs serveurs : 500 Mb/s"),
                  QStringLiteral("Statut final : Très bonne connexion"),
                  NOTE,
              }));
    // One sound for the whole run, whatever failed along the way, as long as a figure was
    // reported.
    EXPECT_EQ(log.sounds(), QStringList{"success.wav"});
    // Length and connections reach the measurement as set in the limits, and there is no third
    // field: the rule that ends a measurement early is off during the pass.
    EXPECT_EQ(measure.calls().value(0), url_of("Alpha") + "|8|16");
    // The pass, then the three best again with the same length and connections, each free to
    // end from 3 s on once its rate has settled.
    EXPECT_EQ(measure.calls().mid(7),
              (QStringList{url_of("Delta") + "|8|16|3", url_of("Alpha") + "|8|16|3",
                           url_of("Zeta") + "|8|16|3"}));
}

TEST(SpeedTestJob, VerdictAndFiguresOfOneServer) {
    struct Case {
        double mbps;
        const char* rate;
        const char* gbps;
        const char* verdict;
    };
    // The verdict is chosen on the exact rate and the text shows the rounded one, so the two may
    // seem to disagree: 1799.99 prints as 1800 yet stays below the 1800 step, and 899.7 prints as
    // 900 below the 900 step. 12.5 gives 12, half going to even.
    const Case cases[] = {
        {2500.0, "2500", "2.50", "Excellente connexion fibre très haut débit"},
        {1800.0, "1800", "1.80", "Excellente connexion fibre très haut débit"},
        {1799.99, "1800", "1.80", "Excellente connexion fibre"},
        {900.0, "900", "0.90", "Excellente connexion fibre"},
        {900.5, "900", "0.90", "Excellente connexion fibre"}, // half to even
        {899.7, "900", "0.90", "Très bonne connexion"},
        {300.0, "300", "0.30", "Très bonne connexion"},
        {299.99, "300", "0.30", "Bonne connexion"},
        {100.0, "100", "0.10", "Bonne connexion"},
        {99.9, "100", "0.10", "Connexion moyenne"},
        {10.0, "10", "0.01", "Connexion moyenne"},
        {12.5, "12", "0.01", "Connexion moyenne"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mbps);
        Transcript log;
        FakeMeasure measure(log);
        // One outcome for both calls, so the pass, the lone line, the result and the mean over a
        // single server all show the same rate.
        measure.set(url_of("Solo"), std::pair{c.mbps, QStringLiteral("d")});
        speedtest_job(log, PROBES, servers_named({"Solo"}), {ONLINE, std::ref(measure)},
                      sequential());
        const QString rate = QString::fromLatin1(c.rate);
        EXPECT_EQ(after_ping(log.lines()),
                  (QStringList{
                      MEASURING,
                      "Serveur OK : Solo -> " + rate + " Mb/s",
                      CONFIRMING,
                      "Mesure seule : Solo -> " + rate + " Mb/s",
                      "\nRESULTAT DOWNLOAD : " + rate + " Mb/s (" + c.gbps + " Gb/s)",
                      QStringLiteral("Serveur retenu : Solo"),
                      "Moyenne des 3 meilleurs serveurs : " + rate + " Mb/s",
                      QStringLiteral("Statut final : ") + QString::fromUtf8(c.verdict),
                      NOTE,
                  }));
        EXPECT_EQ(log.sounds(), QStringList{"success.wav"});
    }
}

// Below 10 Mb/s a pass figure does not count; measured alone, any usable figure does.
TEST(SpeedTestJob, BelowTenDoesNotCountInThePass) {
    const QString detail = QStringLiteral("9.5 Mo en 8.0s");
    struct Case {
        const char* what;
        Outcome lone;
        QStringList closing; // the lines after the lone measurement's
        const char* sound;
    };
    // The lone 9.99 counts although the same figure in the pass did not. When the lone measurement
    // brings nothing, the run ends as not measured, and the detail line quotes what the pass said,
    // not the lone failure.
    const Case cases[] = {
        {"a usable figure alone",
         std::pair{9.99, QStringLiteral("9.5 Mo en 8.0s")},
         {QStringLiteral("Mesure seule : Slow -> 10 Mb/s"),
          QStringLiteral("\nRESULTAT DOWNLOAD : 10 Mb/s (0.01 Gb/s)"),
          QStringLiteral("Serveur retenu : Slow"),
          QStringLiteral("Moyenne des 3 meilleurs serveurs : 10 Mb/s"),
          QStringLiteral("Statut final : Connexion moyenne"), NOTE},
         "success.wav"},
        {"nothing usable alone",
         std::pair{0.0, QStringLiteral("aucune donnée exploitable reçue")},
         {QStringLiteral("Mesure seule : Slow -> aucune donnée exploitable reçue"), NOT_MEASURED,
          BUT_ONLINE, "Détail : Slow : " + detail},
         "alert.wav"},
        {"failing alone",
         Fail{"refusé"},
         {QStringLiteral("Mesure seule : Slow -> échec : refusé"), NOT_MEASURED, BUT_ONLINE,
          "Détail : Slow : " + detail},
         "alert.wav"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Transcript log;
        FakeMeasure measure(log);
        // The pass outcome is the same in all cases; what varies is the lone one. An ignored
        // server that gave a figure is still put forward for confirmation.
        measure.set(url_of("Slow"), std::pair{9.99, detail}, c.lone);
        speedtest_job(log, PROBES, servers_named({"Slow"}), {ONLINE, std::ref(measure)},
                      sequential());
        EXPECT_EQ(
            after_ping(log.lines()),
            (QStringList{MEASURING, "Serveur ignoré : Slow -> " + detail, CONFIRMING} + c.closing));
        EXPECT_EQ(log.sounds(), QStringList{QString::fromLatin1(c.sound)});
    }
}

TEST(SpeedTestJob, AtMostSixDetailsEachCutByCharacters) {
    Transcript log;
    FakeMeasure measure(log);
    QStringList labels;
    for (int i = 1; i <= 8; ++i)
        labels.append(QStringLiteral("S%1").arg(i));
    // 300 characters, each two bytes in UTF-8 and one emoji (two UTF-16 units) astride 250.
    const QString long_text = QString(244, QChar(u'é')) + QStringLiteral("🚀🚀🚀") + QString(53, u'x');
    // S1 throws the long text and S2 returns it as its detail, so both ways of failing go through
    // the cut.
    measure.set(url_of("S1"), Fail{long_text.toStdString()});
    // Its "Serveur ignoré" line in the pass shows the text whole; the cut applies to the "Détail"
    // lines at the end.
    measure.set(url_of("S2"), std::pair{0.0, long_text});
    for (int i = 3; i <= 8; ++i)
        measure.set(url_of(labels[i - 1]), Fail{QStringLiteral("erreur %1").arg(i).toStdString()});
    speedtest_job(log, PROBES, servers_named(labels), {ONLINE, std::ref(measure)}, sequential());

    // The label takes part in the 250 characters: 5 for "S1 : ", 244 accented letters, then one
    // emoji makes 250. Cutting at 250 UTF-16 units instead would split that emoji in two.
    const QString cut = cut_chars(QStringLiteral("S1 : ") + long_text, 250);
    ASSERT_EQ(cut.size(), 251); // 5 + 244 + one emoji of two units
    // Eight servers failed but the details stop at S6. Only S2 has a line in the pass, since the
    // others threw, and with no figure from any server there is no confirmation either.
    EXPECT_EQ(after_ping(log.lines()),
              (QStringList{
                  MEASURING,
                  "Serveur ignoré : S2 -> " + long_text,
                  NOT_MEASURED,
                  BUT_ONLINE,
                  "Détail : " + cut,
                  "Détail : " + cut_chars(QStringLiteral("S2 : ") + long_text, 250),
                  QStringLiteral("Détail : S3 : erreur 3"),
                  QStringLiteral("Détail : S4 : erreur 4"),
                  QStringLiteral("Détail : S5 : erreur 5"),
                  QStringLiteral("Détail : S6 : erreur 6"),
              }));
    EXPECT_EQ(log.sounds(), QStringList{"alert.wav"});
}

TEST(SpeedTestJob, EqualRatesKeepTheFirstCollected) {
    // Released in the order given: that is the order of completion, hence of collection.
    struct Case {
        QStringList release;
        const char* retained;
    };
    // Same list and same rates, only the order of completion changes, so the retained server can
    // differ only by which one was collected first.
    const Case cases[] = {
        {{"First", "Second"}, "First"},
        {{"Second", "First"}, "Second"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.retained);
        Transcript log;
        FakeMeasure measure(log);
        measure.gate_all();
        measure.set(url_of("First"), std::pair{400.0, QStringLiteral("a")});
        measure.set(url_of("Second"), std::pair{400.0, QStringLiteral("b")});
        SpeedTestLimits limits = sequential();
        // Both measurements have to be under way at once, or the gate could not reverse their
        // order: with one slot, Second would not start before First had ended.
        limits.pool_size = 2;
        // speedtest_job blocks until the run is over, so it gets its own thread while the test
        // releases the measurements one by one.
        std::thread job([&] {
            speedtest_job(log, PROBES, servers_named({"First", "Second"}),
                          {ONLINE, std::ref(measure)}, limits);
        });
        int seen = 0;
        for (const QString& label : c.release) {
            measure.release(url_of(label));
            ++seen;
            // Waits until the job has posted the line of the server just released before releasing
            // the next one. Without that, both could finish together and be collected in either
            // order.
            ASSERT_TRUE(test::wait_until(
                [&] { return log.lines().filter(QStringLiteral("Serveur OK")).size() == seen; }));
        }
        // Everything after this reads a finished transcript. The lone measurements need no further
        // release, their URLs having been let through during the pass.
        job.join();
        EXPECT_TRUE(log.lines().contains(QStringLiteral("Serveur retenu : ") + c.retained));
        EXPECT_EQ(log.lines().filter(QStringLiteral("Serveur OK")),
                  (QStringList{"Serveur OK : " + c.release[0] + " -> 400 Mb/s",
                               "Serveur OK : " + c.release[1] + " -> 400 Mb/s"}));
    }
}

TEST(SpeedTestJob, PoolStartsInListOrderAtMostPoolSizeAtOnce) {
    Transcript log;
    FakeMeasure measure(log);
    measure.gate_all();
    const QStringList labels = {"A", "B", "C", "D", "E"};
    // Equal rates throughout, so the confirmation order depends on the order of collection alone.
    for (const QString& l : labels)
        measure.set(url_of(l), std::pair{50.0, l});
    SpeedTestLimits limits = sequential();
    limits.pool_size = 2;
    std::thread job([&] {
        speedtest_job(log, PROBES, servers_named(labels), {ONLINE, std::ref(measure)}, limits);
    });
    // Held measurements count as started, so this is reached with A and B both waiting at the gate
    // and C, D and E not yet begun.
    ASSERT_TRUE(test::wait_until([&] { return measure.started().size() == 2; }));
    // Completions out of list order: the next waiting one starts each time a slot frees.
    measure.release(url_of("B"));
    // B is the only one released, so the third start can only come from the slot it freed; the
    // same reasoning then holds for C and the fourth start.
    ASSERT_TRUE(test::wait_until([&] { return measure.started().size() == 3; }));
    measure.release(url_of("C"));
    ASSERT_TRUE(test::wait_until([&] { return measure.started().size() == 4; }));
    // Releasing B and C a second time changes nothing, as the released URLs form a set.
    for (const QString& l : labels)
        measure.release(url_of(l));
    job.join();
    // The first two are handed to two threads at once: which reaches the measurement first
    // is the scheduler's choice. Every later one starts alone as a slot frees, in list order.
    // Then the confirmation: the first collected again (equal rates keep collection order).
    const QStringList started = measure.started();
    // Five in the pass and three alone. Fatal, since the slices below rely on it.
    ASSERT_EQ(started.size(), 8);
    // The eighth start is left out on purpose: A, D and E were released together, so which of them
    // was collected third is not fixed.
    EXPECT_EQ(started.mid(5, 2), (QStringList{url_of("B"), url_of("C")}));
    EXPECT_EQ(QSet<QString>(started.begin(), started.begin() + 2),
              (QSet<QString>{url_of("A"), url_of("B")}));
    EXPECT_EQ(started.mid(2, 3), (QStringList{url_of("C"), url_of("D"), url_of("E")}));
    // Exactly 2, which checks both sides: the pool never went over its size, and it did use its
    // second slot.
    EXPECT_EQ(measure.max_running(), 2);
    const QStringList ok = log.lines().filter(QStringLiteral("Serveur OK"));
    ASSERT_EQ(ok.size(), 5);
    EXPECT_EQ(ok[0], QStringLiteral("Serveur OK : B -> 50 Mb/s"));
    EXPECT_EQ(ok[1], QStringLiteral("Serveur OK : C -> 50 Mb/s"));
}

TEST(SpeedTestJob, CollectingLimitRunningOutBeforeAnyMeasurementEnds) {
    Transcript log;
    FakeMeasure measure(log);
    const QStringList labels = {"A", "B", "C"};
    for (const QString& l : labels) {
        measure.set(url_of(l), std::pair{800.0, l});
        // With two slots, A and B end after about 400 ms and C only then begins, so at the 100 ms
        // limit two are running and one is still waiting.
        measure.hold(url_of(l), 400ms);
    }
    // Not built on sequential(): here the size of the pool and the short limit are the very
    // subject, and the quiet time is the one thing to switch off.
    SpeedTestLimits limits;
    limits.lone_quiet = 0ms;
    limits.pool_size = 2;
    limits.collect_limit = 100ms;
    speedtest_job(log, PROBES, servers_named(labels), {ONLINE, std::ref(measure)}, limits);

    // Every measurement ran, even the one that had not started at the limit, and all had
    // ended before the closing lines.
    const QStringList events = log.events();
    // indexOf gives -1 when the line is missing, hence the fatal check that follows before the
    // position is used to slice.
    const qsizetype closing = events.indexOf("post:" + NOT_MEASURED);
    ASSERT_GE(closing, 0);
    // Late measurements are left out of the result but not abandoned: the job waits for them, so
    // none is still running, and using the test's objects, when it returns.
    EXPECT_EQ(events.mid(0, closing).filter(QStringLiteral("end:")).size(), 3);
    EXPECT_EQ(measure.started().size(), 3);
    // The 800 Mb/s figures arrived too late to be used, so no server line appears. The limit is
    // written in seconds, 100 ms giving 0.1, and the one detail counts the servers still missing.
    EXPECT_EQ(after_ping(log.lines()),
              (QStringList{
                  MEASURING,
                  NOT_MEASURED,
                  BUT_ONLINE,
                  QStringLiteral("Détail : Délai de collecte de 0.1 s dépassé : 3 mesure(s) sur 3 "
                                 "non terminée(s)"),
              }));
    EXPECT_EQ(log.sounds(), QStringList{"alert.wav"});
}

TEST(SpeedTestJob, CollectedBeforeTheLimitStillCount) {
    Transcript log;
    FakeMeasure measure(log);
    measure.set(url_of("Fast"), std::pair{250.0, QStringLiteral("f")});
    // Faster than Fast, so if its late figure were taken into account it would show at once as the
    // retained server.
    measure.set(url_of("Late"), std::pair{950.0, QStringLiteral("l")});
    measure.hold(url_of("Late"), 600ms); // ends well after the limit: dropped
    SpeedTestLimits limits;
    limits.lone_quiet = 0ms;
    limits.pool_size = 2;
    limits.collect_limit = 150ms;
    speedtest_job(log, PROBES, servers_named({"Fast", "Late"}), {ONLINE, std::ref(measure)},
                  limits);
    const QStringList lines = log.lines();
    // The dropped server leaves no trace in the lines once another one counted: neither an ignored
    // line nor a detail about the limit.
    EXPECT_EQ(after_ping(lines), (QStringList{
                                     MEASURING,
                                     QStringLiteral("Serveur OK : Fast -> 250 Mb/s"),
                                     CONFIRMING,
                                     QStringLiteral("Mesure seule : Fast -> 250 Mb/s"),
                                     QStringLiteral("\nRESULTAT DOWNLOAD : 250 Mb/s (0.25 Gb/s)"),
                                     QStringLiteral("Serveur retenu : Fast"),
                                     QStringLiteral("Moyenne des 3 meilleurs serveurs : 250 Mb/s"),
                                     QStringLiteral("Statut final : Bonne connexion"),
                                     NOTE,
                                 }));
    // Fast, Late, then Fast alone.
    EXPECT_EQ(log.events().filter(QStringLiteral("end:")).size(), 3);
    EXPECT_EQ(log.sounds(), QStringList{"success.wav"});
}

// The confirmation pass: the best entries of distinct hosts, in the report's order, measured
// again one at a time once every measurement of the pass has ended.
TEST(SpeedTestConfirmation, BestOfDistinctHostsOneAtATimeAfterThePass) {
    Transcript log;
    FakeMeasure measure(log);
    // Server hosts are chosen to test the grouping: case and an explicit default port do not make
    // another host, a different port does.
    const QList<SpeedTestServer> servers = {
        {"Cloudflare", "https://cf.test/__down?bytes=700000000"},
        {"OVH 1Gb", "https://ovh.test/files/1Gb.dat"},
        {"OVH 100Mb", "https://OVH.test:443/files/100Mb.dat"}, // the same host as row 2
        {"Hetzner 1GB", "https://hz.test/1GB.bin"},
        {"Hetzner 100MB", "https://hz.test:8443/100MB.bin"}, // another port: another host
        {"Tele2 1GB", "http://tele2.test/1GB.zip"},
    };
    const auto figure = [](double r) { return Outcome{std::pair{r, QStringLiteral("d")}}; };
    measure.set(servers[0].url, figure(330), figure(150)); // lower alone: the pass figure stays
    measure.set(servers[1].url, figure(300), figure(990)); // its host's lesser file
    measure.set(servers[2].url, figure(350), figure(940)); // stands for its host
    measure.set(servers[3].url, figure(320), figure(380));
    measure.set(servers[4].url, figure(310), figure(999)); // fourth host: not measured again
    // A single outcome, as this is the lowest pass figure and is not expected to be measured
    // again.
    measure.set(servers[5].url, figure(100));
    const SpeedTestOutcome out =
        speedtest_job(log, PROBES, servers, {ONLINE, std::ref(measure)}, sequential());

    // The lone lines follow the pass rates of the hosts' best files: 350, 330, 320. The fourth
    // distinct host, at 310, is left out, and the 300 of servers[1] is passed over because its
    // host is already represented.
    EXPECT_EQ(after_ping(log.lines()),
              (QStringList{
                  MEASURING,
                  QStringLiteral("Serveur OK : Cloudflare -> 330 Mb/s"),
                  QStringLiteral("Serveur OK : OVH 1Gb -> 300 Mb/s"),
                  QStringLiteral("Serveur OK : OVH 100Mb -> 350 Mb/s"),
                  QStringLiteral("Serveur OK : Hetzner 1GB -> 320 Mb/s"),
                  QStringLiteral("Serveur OK : Hetzner 100MB -> 310 Mb/s"),
                  QStringLiteral("Serveur OK : Tele2 1GB -> 100 Mb/s"),
                  CONFIRMING,
                  QStringLiteral("Mesure seule : OVH 100Mb -> 940 Mb/s"),
                  QStringLiteral("Mesure seule : Cloudflare -> 150 Mb/s"),
                  QStringLiteral("Mesure seule : Hetzner 1GB -> 380 Mb/s"),
                  QStringLiteral("\nRESULTAT DOWNLOAD : 940 Mb/s (0.94 Gb/s)"),
                  QStringLiteral("Serveur retenu : OVH 100Mb"),
                  // (940 + 380 + 330) / 3
                  QStringLiteral("Moyenne des 3 meilleurs serveurs : 550 Mb/s"),
                  QStringLiteral("Statut final : Excellente connexion fibre"),
                  NOTE,
              }));
    // Every measurement of the pass had ended before the first lone one started, and each
    // lone one ended before the next started.
    const QStringList events = log.events();
    const qsizetype confirming = events.indexOf("post:" + CONFIRMING);
    ASSERT_GE(confirming, 0);
    // One "end:" per server before the border line, so the pass was entirely over when the
    // confirmation was announced.
    EXPECT_EQ(events.mid(0, confirming).filter(QStringLiteral("end:")).size(), 6);
    QStringList lone;
    for (const QString& e : events.mid(confirming))
        if (e.startsWith(QStringLiteral("start:")) || e.startsWith(QStringLiteral("end:")))
            lone.append(e);
    // Strict alternation of start and end: two lone measurements overlapping would put two starts
    // in a row.
    EXPECT_EQ(lone, (QStringList{"start:" + servers[2].url, "end:" + servers[2].url,
                                 "start:" + servers[0].url, "end:" + servers[0].url,
                                 "start:" + servers[3].url, "end:" + servers[3].url}));
    // Servers not measured alone keep their place through their pass figure, so the final order is
    // 940, 380, 330, 310, 300, 100.
    ASSERT_EQ(out.ranked.size(), 6u);
    EXPECT_EQ(out.ranked[0].label, QStringLiteral("OVH 100Mb"));
    EXPECT_EQ(out.ranked[0].pass, 350);
    EXPECT_EQ(out.ranked[0].lone, 940);
    EXPECT_EQ(out.ranked[2].label, QStringLiteral("Cloudflare"));
    // The larger of the two figures is kept for a server that counted in the pass, here 330
    // against 150 alone; both stay readable in the entry.
    EXPECT_EQ(out.ranked[2].mbps, 330);
    EXPECT_EQ(out.ranked[2].lone, 150);
    EXPECT_EQ(out.ranked[4].label, QStringLiteral("OVH 1Gb"));
    // -1 marks an entry that was not measured alone.
    EXPECT_EQ(out.ranked[4].lone, -1);
    EXPECT_EQ(log.sounds(), QStringList{"success.wav"});
}

// A line that five measurements at once split under 10 Mb/s each: nothing counts in the pass,
// and the servers that gave a figure there are measured alone, ranked by that figure, a host's
// better file standing for it; the pass lines stay as the pass measured them.
TEST(SpeedTestConfirmation, IgnoredPassFiguresAreMeasuredAlone) {
    Transcript log;
    FakeMeasure measure(log);
    const QList<SpeedTestServer> servers = {
        {"A big", "https://a.test/1G.iso"},   {"A small", "https://a.test/100M.iso"},
        {"B", "https://b.test/1G.iso"},       {"C", "https://c.test/1G.iso"},
        {"D", "https://d.test/1G.iso"},       {"Empty", "https://e.test/1G.iso"},
        {"Gone", "https://gone.test/1G.iso"},
    };
    const auto figure = [](double r, const char* d) {
        return Outcome{std::pair{r, QString::fromUtf8(d)}};
    };
    // The 99 given to this file and to D is a marker: neither should be measured alone, and if one
    // were, it would take over the result line.
    measure.set(servers[0].url, figure(6.1, "6.0 Mo en 8.0s"), figure(99, "x"));
    // Beats the 6.1 of its host's other file, so it stands for the host and leads the ranking:
    // 6.3, then C at 6.0 and B at 5.9. D, at 5.5, comes fourth and is left out.
    measure.set(servers[1].url, figure(6.3, "6.1 Mo en 8.0s"), figure(28.4, "27 Mo en 8.0s"));
    measure.set(servers[2].url, figure(5.9, "5.6 Mo en 8.0s"), figure(3.0, "2.9 Mo en 8.0s"));
    measure.set(servers[3].url, figure(6.0, "5.8 Mo en 8.0s"), figure(27.9, "26 Mo en 8.0s"));
    measure.set(servers[4].url, figure(5.5, "5.3 Mo en 8.0s"), figure(99, "x"));
    measure.set(servers[5].url, figure(0.0, "aucune donnée exploitable reçue"));
    measure.set(servers[6].url, Fail{"refusé"});
    const SpeedTestOutcome out =
        speedtest_job(log, PROBES, servers, {ONLINE, std::ref(measure)}, sequential());
    // Gone threw and has no line in the pass. 28.4 and 27.9 both print as 28, but the ranking uses
    // the exact values, so A small is retained.
    EXPECT_EQ(after_ping(log.lines()),
              (QStringList{
                  MEASURING,
                  QStringLiteral("Serveur ignoré : A big -> 6.0 Mo en 8.0s"),
                  QStringLiteral("Serveur ignoré : A small -> 6.1 Mo en 8.0s"),
                  QStringLiteral("Serveur ignoré : B -> 5.6 Mo en 8.0s"),
                  QStringLiteral("Serveur ignoré : C -> 5.8 Mo en 8.0s"),
                  QStringLiteral("Serveur ignoré : D -> 5.3 Mo en 8.0s"),
                  QStringLiteral("Serveur ignoré : Empty -> aucune donnée exploitable reçue"),
                  CONFIRMING,
                  QStringLiteral("Mesure seule : A small -> 28 Mb/s"),
                  QStringLiteral("Mesure seule : C -> 28 Mb/s"),
                  // Under 10 Mb/s alone still counts: 2,000,000 bytes make a figure.
                  QStringLiteral("Mesure seule : B -> 3 Mb/s"),
                  QStringLiteral("\nRESULTAT DOWNLOAD : 28 Mb/s (0.03 Gb/s)"),
                  QStringLiteral("Serveur retenu : A small"),
                  // (28.4 + 27.9 + 3.0) / 3
                  QStringLiteral("Moyenne des 3 meilleurs serveurs : 20 Mb/s"),
                  QStringLiteral("Statut final : Connexion moyenne"),
                  NOTE,
              }));
    // Three entries and not seven: an uncounted pass figure does not rank by itself, so only the
    // servers measured alone are present.
    ASSERT_EQ(out.ranked.size(), 3u);
    EXPECT_EQ(out.ranked[0].label, QStringLiteral("A small"));
    EXPECT_EQ(out.ranked[0].pass, 6.3);
    EXPECT_EQ(out.ranked[0].lone, 28.4);
    EXPECT_EQ(out.ranked[2].label, QStringLiteral("B"));
    // The lone 3.0 is kept although the pass gave 5.9: taking the larger figure applies to servers
    // that counted in the pass.
    EXPECT_EQ(out.ranked[2].mbps, 3.0);
    EXPECT_EQ(log.sounds(), QStringList{"success.wav"});
}

// A line so narrow that no share of the pass reaches the 2,000,000 bytes of a figure, and no
// server ran alone in it: the servers that delivered the most are measured alone, ranked by
// their bytes, a host's better file standing for it; one that delivered nothing is not.
TEST(SpeedTestConfirmation, NoPassFigureConfirmsTheServersThatDeliveredMost) {
    Transcript log;
    FakeMeasure measure(log);
    const QList<SpeedTestServer> servers = {
        {"A big", "https://a.test/1G.iso"}, {"A small", "https://a.test/100M.iso"},
        {"B", "https://b.test/1G.iso"},     {"C", "https://c.test/1G.iso"},
        {"D", "https://d.test/1G.iso"},     {"Empty", "https://e.test/1G.iso"},
    };
    const QString none = QStringLiteral("aucune donnée exploitable reçue");
    // A server that answered and sent some bytes, but too few for a rate: the rate is 0 and the
    // byte count is all there is to rank it by.
    const auto below = [&none](std::uint64_t bytes) {
        return Outcome{MeasureResult{0.0, none, true, bytes}};
    };
    const auto alone = [](double r, const char* d) {
        return Outcome{MeasureResult{r, QString::fromUtf8(d), true, 8000000}};
    };
    // By bytes the order is A small 1,500,000, C 1,400,000, A big 1,300,000, D 1,100,000, B
    // 900,000. A big drops out because its host is already represented, which lets D in as the
    // third host and leaves B out.
    measure.set(servers[0].url, below(1300000), alone(7.9, "7.5 Mo en 8.0s"));
    measure.set(servers[1].url, below(1500000), alone(7.7, "7.3 Mo en 8.0s"));
    measure.set(servers[2].url, below(900000), alone(7.8, "7.4 Mo en 4.0s"));
    measure.set(servers[3].url, below(1400000), alone(7.6, "7.2 Mo en 8.0s"));
    measure.set(servers[4].url, below(1100000), alone(99, "x"));
    measure.set(servers[5].url, below(0), alone(99, "x"));
    const SpeedTestOutcome out =
        speedtest_job(log, PROBES, servers, {ONLINE, std::ref(measure)}, sequential());
    const QStringList lines = after_ping(log.lines());
    const qsizetype confirming = lines.indexOf(CONFIRMING);
    // MEASURING is at index 0 and the six ignored servers at 1 to 6. Being ranked by bytes later
    // does not add or change a line of the pass.
    ASSERT_EQ(confirming, 7) << lines.join(u'\n').toStdString();
    for (const QString& l : lines.mid(1, 6))
        EXPECT_EQ(l.section(QStringLiteral(" -> "), 1), none) << l.toStdString();
    // D was chosen last, having delivered the least of the three, and still wins: bytes decide who
    // is measured alone, the lone rates decide the result. 99 Mb/s is 0.099 Gb/s, written 0.10.
    EXPECT_EQ(lines.mid(confirming + 1, 4),
              (QStringList{
                  QStringLiteral("Mesure seule : A small -> 8 Mb/s"),
                  QStringLiteral("Mesure seule : C -> 8 Mb/s"),
                  QStringLiteral("Mesure seule : D -> 99 Mb/s"),
                  QStringLiteral("\nRESULTAT DOWNLOAD : 99 Mb/s (0.10 Gb/s)"),
              }));
    ASSERT_EQ(out.ranked.size(), 3u);
    // Second behind D's 99, with 7.7 against C's 7.6, although both are printed as 8 Mb/s.
    EXPECT_EQ(out.ranked[1].label, QStringLiteral("A small"));
    EXPECT_EQ(out.ranked[1].pass, 0.0);
    EXPECT_EQ(out.ranked[1].lone, 7.7);
    // The single start is the one of the pass.
    EXPECT_EQ(measure.started().count(servers[5].url), 1) << "delivered nothing";
    EXPECT_EQ(measure.started().count(servers[0].url), 1) << "its host's other file stands for it";
}

// A pass figure, however small, goes before any share below the floor of a figure, whatever
// their bytes.
TEST(SpeedTestConfirmation, PassFiguresGoBeforeSharesBelowTheFloor) {
    Transcript log;
    FakeMeasure measure(log);
    const QList<SpeedTestServer> servers = {
        {"Much", "https://a.test/1G.iso"},
        {"Figure", "https://b.test/1G.iso"},
        {"Some", "https://c.test/1G.iso"},
        {"Little", "https://d.test/1G.iso"},
    };
    const QString none = QStringLiteral("aucune donnée exploitable reçue");
    // Delivers nearly as many bytes as Figure but stays without a rate, so it has to come second
    // however close it is.
    measure.set(servers[0].url, MeasureResult{0.0, none, true, 1900000},
                MeasureResult{7.0, QStringLiteral("m"), true, 7000000});
    measure.set(servers[1].url, MeasureResult{2.1, QStringLiteral("2.0 Mo en 8.0s"), true, 2100000},
                MeasureResult{7.5, QStringLiteral("f"), true, 7500000});
    measure.set(servers[2].url, MeasureResult{0.0, none, true, 1200000},
                MeasureResult{7.2, QStringLiteral("s"), true, 7200000});
    measure.set(servers[3].url, MeasureResult{0.0, none, true, 300000});
    speedtest_job(log, PROBES, servers, {ONLINE, std::ref(measure)}, sequential());
    // Figure first on its rate, then Much and Some by bytes; Little, with 300,000, is the fourth
    // host and is left out. 7.5 prints as 8 because half goes to the even number.
    EXPECT_EQ(log.lines().filter(QStringLiteral("Mesure seule : ")),
              (QStringList{QStringLiteral("Mesure seule : Figure -> 8 Mb/s"),
                           QStringLiteral("Mesure seule : Much -> 7 Mb/s"),
                           QStringLiteral("Mesure seule : Some -> 7 Mb/s")}));
}

// A counted pass figure ranks at the larger of its two figures, an ignored one at its lone
// figure alone, whichever of the two is larger.
TEST(SpeedTestConfirmation, CountedAndIgnoredRankTogether) {
    Transcript log;
    FakeMeasure measure(log);
    // Counted in the pass at 12 and lower alone at 11: it ranks at 12, while its lone line still
    // prints 11.
    measure.set(url_of("Counted"), std::pair{12.0, QStringLiteral("c")},
                std::pair{11.0, QStringLiteral("c")});
    measure.set(url_of("Ignored"), std::pair{9.5, QStringLiteral("9.1 Mo en 8.0s")},
                std::pair{30.2, QStringLiteral("i")});
    measure.set(url_of("Lower"), std::pair{9.0, QStringLiteral("8.6 Mo en 8.0s")},
                std::pair{4.0, QStringLiteral("l")});
    const SpeedTestOutcome out =
        speedtest_job(log, PROBES, servers_named({"Counted", "Ignored", "Lower"}),
                      {ONLINE, std::ref(measure)}, sequential());
    // Skips MEASURING and the three pass lines. The lone measurements run by pass figure (12, 9.5,
    // 9.0), and the final ranking then puts Ignored first with its 30.2.
    EXPECT_EQ(after_ping(log.lines()).mid(4),
              (QStringList{
                  CONFIRMING,
                  QStringLiteral("Mesure seule : Counted -> 11 Mb/s"),
                  QStringLiteral("Mesure seule : Ignored -> 30 Mb/s"),
                  QStringLiteral("Mesure seule : Lower -> 4 Mb/s"),
                  QStringLiteral("\nRESULTAT DOWNLOAD : 30 Mb/s (0.03 Gb/s)"),
                  QStringLiteral("Serveur retenu : Ignored"),
                  // (30.2 + 12 + 4) / 3: the ignored pass figure 9.0 does not count
                  QStringLiteral("Moyenne des 3 meilleurs serveurs : 15 Mb/s"),
                  QStringLiteral("Statut final : Connexion moyenne"),
                  NOTE,
              }));
    ASSERT_EQ(out.ranked.size(), 3u);
    EXPECT_EQ(out.ranked[1].label, QStringLiteral("Counted"));
    EXPECT_EQ(out.ranked[1].mbps, 12.0);
    // Lower had 9.0 in the pass, but that figure did not count, so its entry holds the 4.0
    // measured alone.
    EXPECT_EQ(out.ranked[2].mbps, 4.0);
}

TEST(SpeedTestConfirmation, FailuresAndLowFiguresKeepThePassFigure) {
    // 248 letters and two of the three emojis make 250 characters. The expected line cuts the
    // error text alone, without the words before it, unlike the detail lines where the label is
    // part of the count.
    const QString long_error =
        QString(248, QChar(u'é')) + QStringLiteral("🚀🚀🚀") + QString(60, u'x');
    struct Case {
        const char* what;
        Outcome lone;
        QString line;
    };
    // What changes is the one "Mesure seule" line; a lone measurement that is lower, empty or
    // failing must not alter the result or the mean.
    const Case cases[] = {
        {"lower alone", std::pair{120.0, QStringLiteral("d")},
         QStringLiteral("Mesure seule : Best -> 120 Mb/s")},
        {"below ten alone", std::pair{9.99, QStringLiteral("9.5 Mo en 8.0s")},
         QStringLiteral("Mesure seule : Best -> 10 Mb/s")},
        {"no data alone", std::pair{0.0, QStringLiteral("aucune donnée exploitable reçue")},
         QStringLiteral("Mesure seule : Best -> aucune donnée exploitable reçue")},
        {"failing", Fail{"impossible de démarrer la connexion 3 : trop de threads"},
         QStringLiteral("Mesure seule : Best -> échec : impossible de démarrer la connexion 3 : "
                        "trop de threads")},
        {"failing at length", Fail{long_error.toStdString()},
         "Mesure seule : Best -> échec : " + cut_chars(long_error, 250)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Transcript log;
        FakeMeasure measure(log);
        measure.set(url_of("Best"), std::pair{450.0, QStringLiteral("p")}, c.lone);
        // A second server, so that the run is seen to go on to the next lone measurement after a
        // failed one, and the mean stays (450 + 200) / 2 = 325.
        measure.set(url_of("Other"), std::pair{200.0, QStringLiteral("p")});
        speedtest_job(log, PROBES, servers_named({"Best", "Other"}), {ONLINE, std::ref(measure)},
                      sequential());
        EXPECT_EQ(after_ping(log.lines()),
                  (QStringList{
                      MEASURING,
                      QStringLiteral("Serveur OK : Best -> 450 Mb/s"),
                      QStringLiteral("Serveur OK : Other -> 200 Mb/s"),
                      CONFIRMING,
                      c.line,
                      QStringLiteral("Mesure seule : Other -> 200 Mb/s"),
                      QStringLiteral("\nRESULTAT DOWNLOAD : 450 Mb/s (0.45 Gb/s)"),
                      QStringLiteral("Serveur retenu : Best"),
                      QStringLiteral("Moyenne des 3 meilleurs serveurs : 325 Mb/s"),
                      QStringLiteral("Statut final : Très bonne connexion"),
                      NOTE,
                  }));
        EXPECT_EQ(log.sounds(), QStringList{"success.wav"});
    }
}

TEST(SpeedTestConfirmation, FewerThanThreeHostsFewerLoneMeasurements) {
    // Two counted files of one host, one that did not count but gave a figure, one failing.
    Transcript log;
    FakeMeasure measure(log);
    const QList<SpeedTestServer> servers = {
        {"Big", "https://one.test/1G.iso"},
        {"Small", "https://one.test/100M.iso"},
        {"Slow", "https://slow.test/1G.iso"},
        {"Gone", "https://gone.test/1G.iso"},
    };
    // The lone 95 would beat the 90 of the other file, but it must not be reached: in the pass
    // this file has 80, so Small stands for the host.
    measure.set(servers[0].url, std::pair{80.0, QStringLiteral("a")},
                std::pair{95.0, QStringLiteral("a")});
    measure.set(servers[1].url, std::pair{90.0, QStringLiteral("b")});
    measure.set(servers[2].url, std::pair{5.0, QStringLiteral("4.8 Mo en 8.0s")});
    measure.set(servers[3].url, Fail{"refusé"});
    speedtest_job(log, PROBES, servers, {ONLINE, std::ref(measure)}, sequential());
    // Two hosts gave a figure, so there are two lone lines rather than three. Big still enters the
    // mean with its pass figure of 80, without having been measured again.
    EXPECT_EQ(after_ping(log.lines()),
              (QStringList{
                  MEASURING,
                  QStringLiteral("Serveur OK : Big -> 80 Mb/s"),
                  QStringLiteral("Serveur OK : Small -> 90 Mb/s"),
                  QStringLiteral("Serveur ignoré : Slow -> 4.8 Mo en 8.0s"),
                  CONFIRMING,
                  QStringLiteral("Mesure seule : Small -> 90 Mb/s"),
                  QStringLiteral("Mesure seule : Slow -> 5 Mb/s"),
                  QStringLiteral("\nRESULTAT DOWNLOAD : 90 Mb/s (0.09 Gb/s)"),
                  QStringLiteral("Serveur retenu : Small"),
                  // (90 + 80 + 5) / 3: the slow host counts by its lone figure
                  QStringLiteral("Moyenne des 3 meilleurs serveurs : 58 Mb/s"),
                  QStringLiteral("Statut final : Connexion moyenne"),
                  NOTE,
              }));
    // Only the better file of the one host was measured again.
    EXPECT_EQ(measure.started().count(servers[0].url), 1);
}

TEST(SpeedTestConfirmation, NotBoundByTheCollectingLimit) {
    Transcript log;
    FakeMeasure measure(log);
    measure.set(url_of("Fast"), std::pair{250.0, QStringLiteral("f")},
                std::pair{280.0, QStringLiteral("f")});
    SpeedTestLimits limits;
    limits.lone_quiet = 0ms;
    limits.pool_size = 2;
    limits.collect_limit = 400ms;
    // The lone measurement alone outlasts the limit on collecting the pass.
    std::atomic<int> calls{0};
    // Wraps the fake to slow down one call only. With a single server, call 0 is the pass and call
    // 1 the lone measurement, which sleeps 600 ms against a limit of 400 ms.
    MeasureFn slow_second = [&](const QString& url, double s, int w, const SettleRule& r) {
        if (calls++ == 1) std::this_thread::sleep_for(600ms);
        return measure(url, s, w, r);
    };
    speedtest_job(log, PROBES, servers_named({"Fast"}), {ONLINE, slow_second}, limits);
    // The lone 280 is reported as usual and no line mentions the limit, which applies to
    // collecting the pass and not to what follows.
    EXPECT_EQ(after_ping(log.lines()),
              (QStringList{
                  MEASURING,
                  QStringLiteral("Serveur OK : Fast -> 250 Mb/s"),
                  CONFIRMING,
                  QStringLiteral("Mesure seule : Fast -> 280 Mb/s"),
                  QStringLiteral("\nRESULTAT DOWNLOAD : 280 Mb/s (0.28 Gb/s)"),
                  QStringLiteral("Serveur retenu : Fast"),
                  QStringLiteral("Moyenne des 3 meilleurs serveurs : 280 Mb/s"),
                  QStringLiteral("Statut final : Bonne connexion"),
                  NOTE,
              }));
}

// The pass tells how many run and how many ended; the confirmation which one runs, counted
// from 1, and its server, before it starts.
// Before each lone measurement the line is left quiet for a while, so that what the
// measurements before it left queued drains; the pass starts its measurements at once.
TEST(SpeedTestConfirmation, QuietBeforeEachLoneMeasurement) {
    using Clock = std::chrono::steady_clock;
    std::mutex m;
    std::vector<std::pair<Clock::time_point, Clock::time_point>> spans; // start, end
    // Records when each measurement began and ended, in the order of ending; as the limits allow
    // one at a time, that is also the order of starting.
    MeasureFn timed = [&](const QString&, double, int, const SettleRule&) {
        const auto start = Clock::now();
        std::this_thread::sleep_for(20ms);
        std::lock_guard g(m);
        spans.push_back({start, Clock::now()});
        return std::pair{50.0, QStringLiteral("d")};
    };
    SpeedTestLimits limits = sequential();
    // Replaces the zero of sequential(): this is the one test here that needs the pause.
    limits.lone_quiet = 300ms;
    Transcript log;
    speedtest_job(log, PROBES, servers_named({"A", "B"}), {ONLINE, timed}, limits);
    ASSERT_EQ(spans.size(), 4u); // two in the pass, two alone
    // From the end of the last pass measurement to the start of the first lone one, so the pause
    // comes before the first as well, not just between two. Only the lower bound is checked, since
    // a loaded machine may add to it.
    EXPECT_GE(spans[2].first - spans[1].second, 300ms);
    EXPECT_GE(spans[3].first - spans[2].second, 300ms);
}

// The confirmation as a whole has a budget: a lone measurement that does not settle gets what
// is left of it, and none starts with less than its rule's earliest end left.
TEST(SpeedTestConfirmation, LoneMeasurementsShareTheConfirmationsBudget) {
    std::mutex m;
    std::vector<double> lone_seconds;
    // Never settles: each lone measurement lasts the length it is given.
    MeasureFn full_length = [&](const QString&, double seconds, int, const SettleRule& rule) {
        // Only lone measurements have the rule on; the pass returns at once, so the time spent and
        // the recorded lengths belong to the confirmation.
        if (rule.on()) {
            {
                std::lock_guard g(m);
                lone_seconds.push_back(seconds);
            }
            // Sleeps for the length it was given, so the budget is really used up: the job has to
            // work out from elapsed time what is left for the next one.
            std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
        }
        return MeasureResult{50.0, QStringLiteral("d"), true, 50000000};
    };
    // With a budget of 2.0 s, the first takes 1.2 and leaves at most 0.8, still above the earliest
    // end of 0.5, so a second may start; it uses up the rest and the third has no room.
    SpeedTestLimits limits = sequential();
    limits.seconds = 1.2;
    limits.lone = SettleRule{0.5, 0.25, 0.5, 0.02};
    limits.confirm_budget = 2000ms;
    Transcript log;
    const SpeedTestOutcome out =
        speedtest_job(log, PROBES, servers_named({"A", "B", "C"}), {ONLINE, full_length}, limits);
    ASSERT_FALSE(out.ranked.empty());
    // The first gets its whole length; the second at most the 0.8 s left; the third nothing.
    ASSERT_GE(lone_seconds.size(), 1u);
    ASSERT_LE(lone_seconds.size(), 2u);
    // The budget exceeds the length, so the first measurement is not shortened.
    EXPECT_DOUBLE_EQ(lone_seconds[0], 1.2);
    // The second may be absent: if the first sleep overruns by more than 0.3 s, less than 0.5 s is
    // left and it is not started. When it does run, its length lies between those two bounds.
    if (lone_seconds.size() == 2) {
        EXPECT_LE(lone_seconds[1], 0.8);
        EXPECT_GE(lone_seconds[1], 0.5);
    }
    // A server skipped for want of time gets no "Mesure seule" line at all.
    EXPECT_EQ(log.lines().filter(QStringLiteral("Mesure seule : ")).size(),
              qsizetype(lone_seconds.size()));

    // Unbounded, all three get their whole length.
    lone_seconds.clear();
    // Zero means no bound, not an empty budget; the lengths are then shortened so that this second
    // run stays quick.
    limits.confirm_budget = 0ms;
    limits.seconds = 0.3;
    limits.lone = SettleRule{0.1, 0.05, 0.1, 0.02};
    Transcript again;
    speedtest_job(again, PROBES, servers_named({"A", "B", "C"}), {ONLINE, full_length}, limits);
    // Compared exactly, since without a budget the length from the limits is passed on unchanged.
    EXPECT_EQ(lone_seconds, (std::vector<double>{0.3, 0.3, 0.3}));
}

TEST(SpeedTestConfirmation, ProgressFollowsThePhases) {
    Transcript log;
    FakeMeasure measure(log);
    // Distinct rates: the pass's three at once end in any order.
    measure.set(url_of("A"), std::pair{50.0, QStringLiteral("d")});
    // Too low to count and the lowest of the four, so the confirmation runs A, C, D and never
    // names B.
    measure.set(url_of("B"), std::pair{1.0, QStringLiteral("d")});
    measure.set(url_of("C"), std::pair{40.0, QStringLiteral("d")});
    measure.set(url_of("D"), std::pair{30.0, QStringLiteral("d")});
    QStringList seen;
    SpeedTestLimits limits = sequential();
    // Four servers on three slots make two waves, so the expected time of the pass is 2 x 2500 =
    // 5000 ms. The number running stays at 3 after the first end, the fourth having taken the free
    // slot, then falls to 2, 1 and 0.
    limits.pool_size = 3;
    limits.seconds = 2.5;
    speedtest_job(log, PROBES, servers_named({"A", "B", "C", "D"}),
                  {ONLINE, std::ref(measure),
                   [&](const SpeedTestProgress& p) {
                       // An empty label leaves two spaces in a row, as in "1 0/4 3  5000". In the
                       // confirmation the first number counts the measurement now running, so it
                       // goes from 1/3 to 3/3 and does not start at 0.
                       seen.append(QStringLiteral("%1 %2/%3 %4 %5 %6")
                                       .arg(p.phase)
                                       .arg(p.done)
                                       .arg(p.total)
                                       .arg(p.running)
                                       .arg(p.label)
                                       .arg(p.expected.count())
                                       .trimmed());
                       // Put into the shared transcript as well, so that the moment of the
                       // announcement can be compared with the start of the measurement and with
                       // the line before it.
                       if (p.phase == SpeedTestProgress::Confirmation)
                           log.add(QStringLiteral("progress:") + p.label);
                   }},
                  limits);
    // Two waves of 2.5 s in the pass, one measurement of 2.5 s at most in the confirmation.
    EXPECT_EQ(seen, (QStringList{"0 0/3 0  0", "1 0/4 3  5000", "1 1/4 3  5000", "1 2/4 2  5000",
                                 "1 3/4 1  5000", "1 4/4 0  5000", "2 1/3 1 A 2500",
                                 "2 2/3 1 C 2500", "2 3/3 1 D 2500", "3 0/0 0  0"}));
    const QStringList events = log.events();
    // The last occurrence matters for "start:": C is measured in the pass and again alone, and
    // only the second start is the one being announced.
    const auto at = [&](const QString& e) { return events.lastIndexOf(e); };
    // Together these two place the announcement of C after A's lone line and before C's own lone
    // start.
    EXPECT_LT(at("progress:C"), at("start:" + url_of("C")));
    EXPECT_GT(at("progress:C"), at("post:Mesure seule : A -> 50 Mb/s"));
}

TEST(SpeedTestConfirmation, ServerHostIsHostAndPort) {
    struct Case {
        const char* a;
        const char* b;
        bool same;
    };
    // Host names compare without regard to case, and a port left out equals the scheme's default:
    // 443 for https, 80 for http. That is also why the same name under http and https makes two
    // hosts.
    const Case cases[] = {
        {"https://proof.ovh.test/files/1Gb.dat", "https://proof.ovh.test/files/100Mb.dat", true},
        {"https://Proof.OVH.test/a", "https://proof.ovh.test:443/b", true},
        {"http://h.test/a", "http://h.test:80/b?x=1", true},
        {"http://h.test/a", "https://h.test/a", false},
        {"http://127.0.0.1:8001/a", "http://127.0.0.1:8002/a", false},
        {"https://a.test/x", "https://b.test/x", false},
    };
    // Only equality between two results is checked, so the text server_host returns stays free to
    // change.
    for (const Case& c : cases)
        EXPECT_EQ(server_host(c.a) == server_host(c.b), c.same) << c.a << " " << c.b;
}

} // namespace
