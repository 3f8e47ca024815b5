#include "network/download_measure.h"

#include "common/text.h"
#include "common/version.h"
#include "network/block_counter.h"
#include "network/http_client.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <vector>

namespace ndf {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::uint64_t MIN_USABLE_BYTES = 2000000;

// What the call shares with its workers. The workers hold it too, so a worker whose wait ran
// out still finds it alive after the call has returned.
struct Call {
    QString url;
    // `end_time`: every request ends there, wherever it stands; the settle rule may bring it
    // forward.
    std::shared_ptr<HttpDeadline> end_time;
    QList<QPair<QByteArray, QByteArray>> headers;
    DownloadOptions options;
    std::shared_ptr<HttpNameCache> names;

    std::mutex lock;
    std::uint64_t total = 0;
    // Every byte handed over so far, for the settle rule's samples.
    std::atomic<std::uint64_t> received{0};
    // Set once the caller has read `total`: what comes later counts for nobody, so a worker
    // still reading stops at its next byte instead of holding its thread and socket.
    std::atomic<bool> counted{false};
    std::atomic<bool> answered{false};

    // The call itself holds one count until every worker has been started.
    std::atomic<int> holders{1};

    void release() {
        if (holders.fetch_sub(1) == 1 && options.on_workers_ended) options.on_workers_ended();
    }
};

// Per worker: tells the caller's timed wait that it has ended.
struct Ended {
    std::mutex mutex;
    std::condition_variable cv;
    bool done = false;

    void set() {
        {
            std::lock_guard g(mutex);
            done = true;
        }
        cv.notify_all();
    }
    bool wait_for(std::chrono::duration<double> d) {
        std::unique_lock g(mutex);
        return cv.wait_for(g, d, [this] { return done; });
    }
    bool wait_until(Clock::time_point t) {
        std::unique_lock g(mutex);
        return cv.wait_until(g, t, [this] { return done; });
    }
};

std::int64_t epoch_ms_now() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

void worker(std::shared_ptr<Call> call, int worker_id, std::shared_ptr<Ended> ended) {
    std::uint64_t local_total = 0;
    try {
        while (!call->end_time->passed()) {
            HttpRequest request;
            request.url = download_request_url(call->url, epoch_ms_now(), worker_id);
            request.headers = call->headers;
            request.connect_timeout = call->options.io_timeout;
            request.idle_timeout = call->options.io_timeout;
            request.ca_file = call->options.ca_file;
            request.names = call->names;
            request.proxies = call->options.proxies;
            request.deadline = call->end_time;
            BlockCounter counter(local_total);
            const HttpResult r =
                http_get_stream(request, [&counter, &call](const char*, std::size_t n) {
                    if (call->counted.load(std::memory_order_relaxed)) return false;
                    call->received.fetch_add(n, std::memory_order_relaxed);
                    return counter.take(n);
                });
            if (r.status > 0) call->answered.store(true, std::memory_order_relaxed);
            // A failed read loses the block it was in; the blocks before it stay counted.
            if (!r.ok) break;
            counter.finish();
        }
    } catch (...) {
        // Nothing a worker meets reaches the caller; its count so far still counts.
    }
    if (local_total > 0) {
        std::lock_guard g(call->lock);
        call->total += local_total;
    }
    ended->set();
    call->release();
}

// The settle rule's samples, on the calling thread while the workers run: the deadline is
// brought forward to the sample at which the rate has settled.
bool sample_until_settled(Call& call, const std::vector<std::shared_ptr<Ended>>& ended,
                          Clock::time_point start, const SettleRule& rule) {
    std::vector<double> rates;
    const auto every = std::chrono::duration<double>(rule.sample);
    for (int k = 1;; ++k) {
        const Clock::time_point at = start + std::chrono::duration_cast<Clock::duration>(every * k);
        if (at >= call.end_time->at()) return false;
        // Every worker ended by then: nothing more to sample.
        if (std::all_of(ended.begin(), ended.end(),
                        [at](const auto& e) { return e->wait_until(at); }))
            return false;
        const auto now = Clock::now();
        const double since = std::chrono::duration<double>(now - start).count();
        rates.push_back(double(call.received.load(std::memory_order_relaxed)) / since);
        if (rate_settled(rates, rule)) {
            call.end_time->bring_forward(now);
            return true;
        }
    }
}

} // namespace

QString download_request_url(const QString& url, std::int64_t epoch_ms, int worker_id) {
    return url + (url.contains(u'?') ? u'&' : u'?') + QStringLiteral("norvane=") +
           QString::number(epoch_ms) + QString::number(worker_id);
}

DownloadFigures measure_download(const QString& url, double seconds, int workers,
                                 const DownloadOptions& options) {
    auto call = std::make_shared<Call>();
    call->url = url;
    call->options = options;
    call->headers = {
        {"User-Agent",
         "Mozilla/5.0 (Windows NT 10.0; Win64; x64) Norvane-Diduviz-Free/" NDF_VERSION},
        {"Accept", "*/*"},
        {"Cache-Control", "no-cache"},
        {"Pragma", "no-cache"},
    };
    // Before the clock: a slow name server (each look-up took up to seconds under Wine) must
    // not eat the measured time, and sixteen workers need not ask it sixteen times. A name
    // that cannot be found is left to the workers, which then fail as they would have.
    call->names = std::make_shared<HttpNameCache>();
    {
        HttpRequest first;
        first.url = url;
        first.headers = call->headers;
        first.connect_timeout = options.io_timeout;
        first.ca_file = options.ca_file;
        first.proxies = options.proxies;
        call->names->look_up(first);
    }
    call->end_time =
        std::make_shared<HttpDeadline>(Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                                          std::chrono::duration<double>(seconds)));
    const Clock::time_point start = Clock::now();

    std::vector<std::shared_ptr<Ended>> ended;
    for (int id = 0; id < workers; ++id) {
        auto e = std::make_shared<Ended>();
        call->holders.fetch_add(1);
        try {
            std::thread(worker, call, id, e).detach();
        } catch (const std::system_error& err) {
            call->holders.fetch_sub(1);
            call->release(); // the workers already started end by themselves
            throw std::runtime_error(QStringLiteral("impossible de démarrer la connexion %1 : %2")
                                         .arg(id)
                                         .arg(QString::fromLocal8Bit(err.what()))
                                         .toStdString());
        }
        ended.push_back(std::move(e));
    }
    call->release();

    DownloadFigures f;
    if (options.settle.on()) f.settled = sample_until_settled(*call, ended, start, options.settle);

    // A worker that outlasts its wait is left running; its bytes then miss the snapshot.
    const std::chrono::duration<double> each_wait(seconds + 4.0);
    for (const auto& e : ended)
        e->wait_for(each_wait);

    f.elapsed = std::max(0.1, std::chrono::duration<double>(Clock::now() - start).count());
    {
        std::lock_guard g(call->lock);
        f.bytes = call->total;
    }
    f.name_lookups = call->names->lookups();
    f.answered = call->answered.load(std::memory_order_relaxed);
    call->counted.store(true, std::memory_order_relaxed);
    // Workers still connecting or waiting end now too, not at their time-out.
    call->end_time->bring_forward(Clock::now());
    if (f.bytes < MIN_USABLE_BYTES) {
        f.detail = QStringLiteral("aucune donnée exploitable reçue");
        return f;
    }
    f.mbps = double(f.bytes) * 8.0 / f.elapsed / 1000000.0;
    f.detail = QStringLiteral("%1 Mo en %2s")
                   .arg(fmt_fixed(double(f.bytes) / 1024.0 / 1024.0, 1), fmt_fixed(f.elapsed, 1));
    return f;
}

bool rate_settled(const std::vector<double>& rates, const SettleRule& rule) {
    if (!rule.on() || rule.sample <= 0) return false;
    const std::size_t n = rates.size();
    // A little slack: sample times are multiples of a binary fraction.
    if (double(n) * rule.sample + 1e-9 < rule.earliest) return false;
    const auto span = static_cast<std::size_t>(std::llround(rule.window / rule.sample));
    if (n < span + 1) return false;
    const auto [lo, hi] = std::minmax_element(rates.end() - std::ptrdiff_t(span + 1), rates.end());
    return rates.back() > 0 && *hi - *lo < rule.tolerance * rates.back();
}

std::pair<double, QString> measure_download_server(const QString& url, double seconds, int workers,
                                                   const DownloadOptions& options) {
    DownloadFigures f = measure_download(url, seconds, workers, options);
    return {f.mbps, f.detail};
}

} // namespace ndf
