/*
 * Runs blocking HTTP GET requests on libcurl, either collecting the body or handing it piece by
 * piece to the caller. Each request gets its own easy and multi handle and a Transfer record,
 * which libcurl's callbacks update from the requesting thread while run_loop drives the transfer.
 * A callback or the loop notes in that record why it stopped, and perform turns the note,
 * libcurl's code and the HTTP status into the result. Two objects may be shared between threads: a
 * deadline that can be moved earlier and wakes the transfers waiting on it, and a name cache built
 * on a libcurl share.
 */
#include "network/http_client.h"

#include "network/http_handle.h"
#include "network/http_platform.h"

#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <vector>

namespace ndf {

// Lets the functions local to these definitions reach the private share. The pointer is borrowed;
// the cache stays the owner.
struct HttpNameCacheAccess {
    static HttpNameCache::Share* share(HttpNameCache& cache) { return cache.share_.get(); }
};

// The transfers waiting on a deadline, so that bringing it forward wakes them.
struct HttpDeadline::Waiters {
    // Also held while the handles are woken, so none can be cleaned up during a wake-up.
    std::mutex mutex;
    // Borrowed handles: DeadlineWait adds each one and takes it off before run_transfer cleans it
    // up.
    std::vector<CURLM*> multis;
};

struct HttpDeadlineAccess {
    static HttpDeadline::Waiters& waiters(const HttpDeadline& d) { return *d.waiters_; }
};

// The time is kept as a bare tick count so that it can be read and lowered atomically, without
// taking the waiters' lock.
HttpDeadline::HttpDeadline(Clock::time_point at)
    : at_(at.time_since_epoch().count()), waiters_(std::make_unique<Waiters>()) {
}

// Defined here, where Waiters is a complete type, as the unique_ptr's deleter requires.
HttpDeadline::~HttpDeadline() = default;

HttpDeadline::Clock::time_point HttpDeadline::at() const {
    return Clock::time_point(Clock::duration(at_.load()));
}

// Only ever moves the time earlier. With the deadline at 8 s, a call with 5 s sets 5 s, and a
// later call with 6 s changes nothing, though it still wakes the waiters.
void HttpDeadline::bring_forward(Clock::time_point at) const {
    Clock::rep now = at_.load();
    const Clock::rep want = at.time_since_epoch().count();
    // A failed exchange reloads now, so the test is made again against the value another thread
    // has just written.
    while (want < now && !at_.compare_exchange_weak(now, want)) {
    }
    // The new time is stored before the wake-ups, so a woken loop reads it. A transfer that
    // registers after this point reads it too, because it registers before its loop first looks at
    // the deadline.
    std::lock_guard g(waiters_->mutex);
    for (CURLM* m : waiters_->multis)
        curl_multi_wakeup(m);
}

namespace {

using Clock = std::chrono::steady_clock;

// libcurl's own clock for CURLOPT_TIMEOUT_MS may call time a few milliseconds before ours does.
constexpr auto TOTAL_TIMEOUT_SLACK = std::chrono::milliseconds(100);

// curl_global_init is not thread-safe; every transfer passes through here first.
void ensure_curl_initialised() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

} // namespace

struct HttpNameCache::Share {
    // Stays null when libcurl could not create the share; look_up then returns false at once.
    CURLSH* handle = nullptr;
    // One lock per kind of data libcurl asks for; only the names are shared.
    std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;
    // Atomic because transfers on several threads count into the same cache.
    std::atomic<int> lookups{0};
};

namespace {

// The kind of access is ignored: readers take the same exclusive lock as writers. The data kind is
// the index, so lock and unlock meet on the same mutex.
void lock_share(CURL*, curl_lock_data data, curl_lock_access, void* user) {
    static_cast<HttpNameCache::Share*>(user)->locks[data].lock();
}

void unlock_share(CURL*, curl_lock_data data, void* user) {
    static_cast<HttpNameCache::Share*>(user)->locks[data].unlock();
}

// Called by libcurl when a name is not in the cache and a look-up starts.
int on_resolver_start(void*, void*, void* user) {
    // Returning anything but 0 would make libcurl abort the transfer.
    static_cast<HttpNameCache::Share*>(user)->lookups.fetch_add(1);
    return 0;
}

// Why our own code ended a transfer. libcurl reports only an aborted callback or a failed write,
// so perform needs this to tell the cases apart.
enum class Stop { None, Status, Idle, TooLarge, Caller, Deadline };

// The state of one request, living on the stack of http_get or http_get_stream. One of body and
// sink is set, and on_body chooses by body. The callbacks run inside run_loop on the same thread,
// so no field needs a lock.
struct Transfer {
    CURL* easy = nullptr;
    const HttpRequest* request = nullptr;
    std::size_t max_body = 0;
    const std::function<bool(const char*, std::size_t)>* sink = nullptr;
    QByteArray* body = nullptr;

    Clock::time_point last_activity = Clock::now();
    // Between a new socket and the end of its handshake only the connect time-out applies.
    bool connected = false;
    curl_off_t last_dlnow = -1, last_ulnow = -1;
    Stop stop = Stop::None;
    long status = 0;
};

bool status_ok(long status) {
    return status >= 200 && status <= 299;
}

bool deadline_passed(const Transfer& t) {
    return t.request->deadline && t.request->deadline->passed();
}

// Header bytes restart the idle wait too. Returning less than was given would abort the transfer.
size_t on_header(char*, size_t size, size_t count, void* user) {
    static_cast<Transfer*>(user)->last_activity = Clock::now();
    return size * count;
}

// Returning fewer bytes than were given makes libcurl abort with a write error, so each refusal
// first records its reason in stop.
size_t on_body(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const size_t n = size * count;
    // Bytes that arrive after the deadline are not handed over.
    if (deadline_passed(*t)) {
        t->stop = Stop::Deadline;
        return 0;
    }
    t->last_activity = Clock::now();
    long status = 0;
    // Asked for at each piece, because the status changes from one response to the next when
    // redirects are followed.
    curl_easy_getinfo(t->easy, CURLINFO_RESPONSE_CODE, &status);
    t->status = status;
    // The body of a redirect being followed is not the caller's.
    if (status >= 300 && status <= 399) return n;
    // An error page is dropped at its first piece; perform then reports the status instead of a
    // write error.
    if (!status_ok(status)) {
        t->stop = Stop::Status;
        return 0;
    }
    if (t->body) {
        // Tested before appending, so the body does not grow past the limit. With a limit of 1000
        // and 900 bytes held, a piece of 100 is taken and one of 101 ends the transfer.
        if (static_cast<std::size_t>(t->body->size()) + n > t->max_body) {
            t->stop = Stop::TooLarge;
            return 0;
        }
        t->body->append(data, static_cast<qsizetype>(n));
        return n;
    }
    if (!(*t->sink)(data, n)) {
        t->stop = Stop::Caller;
        return 0;
    }
    return n;
}

// A new connection begins (the first, or one for a redirect).
int on_socket(void* user, curl_socket_t, curlsocktype) {
    // Suspends the idle test until on_prereq sets it again.
    static_cast<Transfer*>(user)->connected = false;
    return CURL_SOCKOPT_OK;
}

// Connected, TLS done, the request about to go: the wait for the answer starts now.
int on_prereq(void* user, char*, char*, int, int) {
    auto* t = static_cast<Transfer*>(user);
    t->connected = true;
    t->last_activity = Clock::now();
    // Bytes that moved before now (a redirect's) are no news to the idle test.
    curl_easy_getinfo(t->easy, CURLINFO_SIZE_DOWNLOAD_T, &t->last_dlnow);
    curl_easy_getinfo(t->easy, CURLINFO_SIZE_UPLOAD_T, &t->last_ulnow);
    return CURL_PREREQFUNC_OK;
}

// libcurl has no time-out on each wait for data: bytes moving (either way) restart the wait.
int on_progress(void* user, curl_off_t, curl_off_t dlnow, curl_off_t, curl_off_t ulnow) {
    auto* t = static_cast<Transfer*>(user);
    const auto now = Clock::now();
    // Tested before connected, so the deadline also cuts short a name look-up, a connection or a
    // handshake.
    if (deadline_passed(*t)) {
        t->stop = Stop::Deadline;
        return 1;
    }
    if (!t->connected) return 0;
    if (dlnow != t->last_dlnow || ulnow != t->last_ulnow) {
        t->last_dlnow = dlnow;
        t->last_ulnow = ulnow;
        t->last_activity = now;
        return 0;
    }
    // An idle time-out of zero or less switches this test off.
    if (t->request->idle_timeout.count() > 0 && now - t->last_activity > t->request->idle_timeout) {
        t->stop = Stop::Idle;
        return 1;
    }
    return 0;
}

// Registers a transfer's multi handle with its deadline for as long as it runs.
class DeadlineWait {
public:
    // A null deadline is allowed and makes the object do nothing.
    DeadlineWait(const HttpDeadline* d, CURLM* multi) : d_(d), multi_(multi) {
        if (!d_) return;
        auto& w = HttpDeadlineAccess::waiters(*d_);
        std::lock_guard g(w.mutex);
        w.multis.push_back(multi_);
    }
    ~DeadlineWait() {
        if (!d_) return;
        auto& w = HttpDeadlineAccess::waiters(*d_);
        std::lock_guard g(w.mutex);
        w.multis.erase(std::find(w.multis.begin(), w.multis.end(), multi_));
    }
    // A copy would take the same handle off the list twice, and the second erase would be given
    // end().
    DeadlineWait(const DeadlineWait&) = delete;
    DeadlineWait& operator=(const DeadlineWait&) = delete;

private:
    const HttpDeadline* d_;
    CURLM* multi_;
};

int wait_until_ms(Clock::time_point at, int wait_ms) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(at - Clock::now()).count();
    return static_cast<int>(std::clamp<std::int64_t>(left + 1, 0, wait_ms));
}

// curl_easy_perform's own loop, with its waits cut short so that the idle limit and the
// deadline are noticed when they pass rather than at libcurl's next once-a-second progress
// call.
CURLcode run_loop(CURLM* multi, Transfer& t) {
    CURLcode code = CURLE_OK;
    const auto idle = t.request->idle_timeout;
    const HttpDeadline* deadline = t.request->deadline.get();
    for (int running = 1;;) {
        // Checked before libcurl is driven, so a request whose deadline has already passed opens
        // no connection.
        if (deadline && deadline->passed()) {
            t.stop = Stop::Deadline;
            code = CURLE_ABORTED_BY_CALLBACK;
            break;
        }
        if (curl_multi_perform(multi, &running) != CURLM_OK) {
            code = CURLE_FAILED_INIT;
            break;
        }
        // The multi handle holds a single transfer, so none running means this one has ended and
        // the message read below carries its result.
        if (!running) {
            int left = 0;
            while (CURLMsg* m = curl_multi_info_read(multi, &left))
                if (m->msg == CURLMSG_DONE) code = m->data.result;
            break;
        }
        int wait_ms = 1000;
        // With a 12000 ms limit and the last activity 11700 ms ago, 300 ms are left and the poll
        // waits at most 301. Below zero, the limit has passed. While connecting, the wait stays at
        // one second unless the deadline is nearer.
        if (t.connected && idle.count() > 0) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                t.last_activity + idle - Clock::now());
            if (left.count() < 0) {
                t.stop = Stop::Idle;
                code = CURLE_ABORTED_BY_CALLBACK;
                break;
            }
            wait_ms = static_cast<int>(std::min<std::int64_t>(wait_ms, left.count() + 1));
        }
        // Read afresh on each round, since another thread may have brought the deadline forward.
        if (deadline) wait_ms = wait_until_ms(deadline->at(), wait_ms);
        // Returns on socket activity, at the end of the wait, or when bring_forward wakes the
        // handle.
        curl_multi_poll(multi, nullptr, 0, wait_ms, nullptr);
    }
    return code;
}

// Drives the easy handle through a multi handle of its own, because curl_multi_wakeup can
// interrupt only a multi's wait. The easy handle stays with the caller, who still reads the status
// from it.
CURLcode run_transfer(CURL* easy, Transfer& t) {
    CURLM* multi = curl_multi_init();
    if (!multi) return CURLE_OUT_OF_MEMORY;
    curl_multi_add_handle(multi, easy);
    CURLcode code;
    {
        // Off the deadline's list before the handle goes: a wake-up then finds it gone.
        const DeadlineWait registered(t.request->deadline.get(), multi);
        code = run_loop(multi, t);
    }
    curl_multi_remove_handle(multi, easy);
    curl_multi_cleanup(multi);
    return code;
}

// Whole seconds are shown without decimals: 12000 ms gives "12", 1500 ms gives "1.5".
QString seconds_text(std::chrono::milliseconds ms) {
    if (ms.count() % 1000 == 0) return QString::number(ms.count() / 1000);
    return QString::number(ms.count() / 1000.0, 'f', 1);
}

// What every handle sets, for a transfer or a name look-up alike.
void set_common(CURL* easy, const HttpRequest& request, const QByteArray& url,
                curl_slist* headers) {
    curl_easy_setopt(easy, CURLOPT_URL, url.constData());
    curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    // libcurl copies the strings it is given but not this list, which must outlive the handle's
    // use of it.
    if (headers) curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
    // No signals from worker threads (the resolver would otherwise use SIGALRM).
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 10L);
    const std::string ca_file = request.ca_file.toLocal8Bit().toStdString();
    const HttpTlsOptions tls = http_tls_options(ca_file);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, tls.verify_peer);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, tls.verify_host);
    if (tls.ssl_options) curl_easy_setopt(easy, CURLOPT_SSL_OPTIONS, tls.ssl_options);
    // A CA file set here replaces the default bundle, and the null path drops the default
    // directory, which would otherwise be consulted as well.
    if (tls.set_ca_info) {
        curl_easy_setopt(easy, CURLOPT_CAINFO, tls.ca_info.c_str());
        curl_easy_setopt(easy, CURLOPT_CAPATH, nullptr);
    }
    // Every request a connection and a full handshake of its own.
    curl_easy_setopt(easy, CURLOPT_SSL_SESSIONID_CACHE, 0L);
    http_platform_setup(easy, url.toStdString(), ca_file, request.proxies.get());
    if (request.names) {
        HttpNameCache::Share* share = HttpNameCacheAccess::share(*request.names);
        // A null handle here means no sharing: the request then resolves names by itself, and the
        // look-up is still counted.
        curl_easy_setopt(easy, CURLOPT_SHARE, share->handle);
        // The names stay for the whole measurement, however long its last workers take.
        curl_easy_setopt(easy, CURLOPT_DNS_CACHE_TIMEOUT, -1L);
        curl_easy_setopt(easy, CURLOPT_RESOLVER_START_FUNCTION, on_resolver_start);
        curl_easy_setopt(easy, CURLOPT_RESOLVER_START_DATA, share);
    }
}

// Expects t to carry its body or sink already and fills in the rest. The handle, header list and
// error buffer all live until the transfer is over.
HttpResult perform(const HttpRequest& request, Transfer& t) {
    HttpResult result;
    CURL* easy = http_new_handle();
    if (!easy) {
        result.error = QStringLiteral("initialisation HTTP impossible");
        return result;
    }
    t.easy = easy;
    t.request = &request;
    char errbuf[CURL_ERROR_SIZE] = {};

    const QByteArray url = request.url.toUtf8();
    curl_slist* headers = http_header_list(request);
    set_common(easy, request, url, headers);
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS,
                     static_cast<long>(request.connect_timeout.count()));
    // Zero leaves the request without a total limit.
    if (request.total_timeout.count() > 0)
        curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS,
                         static_cast<long>(request.total_timeout.count()));
    curl_easy_setopt(easy, CURLOPT_SOCKOPTFUNCTION, on_socket);
    curl_easy_setopt(easy, CURLOPT_SOCKOPTDATA, &t);
    curl_easy_setopt(easy, CURLOPT_PREREQFUNCTION, on_prereq);
    curl_easy_setopt(easy, CURLOPT_PREREQDATA, &t);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &t);
    // libcurl calls on_progress only when this is switched off.
    curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, on_progress);
    curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &t);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errbuf);

    const auto started = Clock::now();
    t.last_activity = started;
    const CURLcode code = run_transfer(easy, t);
    long status = 0;
    // Stays 0 when no response arrived, which is how measure_download's workers tell an answered
    // request from a silent one.
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    result.status = status;

    // Our own reasons come before libcurl's code, which is an error whenever a callback stopped
    // the transfer. A stop by the caller or the deadline counts as success, even with status 0:
    // what was received until then stands.
    if (t.stop == Stop::Caller || t.stop == Stop::Deadline) {
        result.ok = true;
    } else if (t.stop == Stop::Status || (code == CURLE_OK && !status_ok(status))) {
        // The second half catches an error status whose response had no body, since on_body did
        // not run for it.
        result.error = QStringLiteral("HTTP %1").arg(status);
    } else if (t.stop == Stop::Idle) {
        result.error = QStringLiteral("délai dépassé : aucune donnée reçue pendant %1 s")
                           .arg(seconds_text(request.idle_timeout));
    } else if (code == CURLE_OPERATION_TIMEDOUT && request.total_timeout.count() > 0 &&
               Clock::now() - started + TOTAL_TIMEOUT_SLACK >= request.total_timeout) {
        // A connect time-out gives the same libcurl code, so the time spent decides. With a total
        // of 5000 ms, a failure at 2000 falls through to libcurl's own message, while one at 4996
        // is within the slack and is reported here.
        result.error = QStringLiteral("délai dépassé : la requête a duré plus de %1 s")
                           .arg(seconds_text(request.total_timeout));
    } else if (t.stop == Stop::TooLarge) {
        result.error = QStringLiteral("réponse trop longue (plus de %1 octets)").arg(t.max_body);
    } else if (code != CURLE_OK) {
        // The buffer holds the more precise message, but libcurl may leave it empty.
        result.error = QString::fromUtf8(errbuf[0] ? errbuf : curl_easy_strerror(code)).trimmed();
    } else {
        result.ok = true;
    }

    curl_easy_cleanup(easy);
    curl_slist_free_all(headers);
    return result;
}

// The look-up ends where a connection would begin: the addresses are in the share by then.
curl_socket_t refuse_socket(void* reached, curlsocktype, curl_sockaddr*) {
    *static_cast<bool*>(reached) = true;
    // Makes libcurl give up the connection, so no packet goes to the server itself.
    return CURL_SOCKET_BAD;
}

} // namespace

// The lock functions and their user data are set before the names are shared, so that no shared
// access goes unlocked.
HttpNameCache::HttpNameCache() : share_(std::make_unique<Share>()) {
    ensure_curl_initialised();
    share_->handle = curl_share_init();
    if (!share_->handle) return;
    curl_share_setopt(share_->handle, CURLSHOPT_LOCKFUNC, lock_share);
    curl_share_setopt(share_->handle, CURLSHOPT_UNLOCKFUNC, unlock_share);
    curl_share_setopt(share_->handle, CURLSHOPT_USERDATA, share_.get());
    curl_share_setopt(share_->handle, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
}

// Requests using the share must have ended. Their shared pointer to the cache sees to that as long
// as they hold it. The locks outlive this call, because share_ is destroyed only after the body
// has run.
HttpNameCache::~HttpNameCache() {
    if (share_->handle) curl_share_cleanup(share_->handle);
}

int HttpNameCache::lookups() const {
    return share_->lookups.load();
}

// Runs the request up to its first socket, leaving the addresses in the share. True means a
// connection was about to be opened; a failed look-up gives false and no error text.
bool HttpNameCache::look_up(const HttpRequest& request) {
    if (!share_->handle) return false;
    CURL* easy = curl_easy_init();
    if (!easy) return false;
    HttpRequest probe = request;
    probe.names = nullptr; // set by hand below: this cache, not the request's
    const QByteArray url = probe.url.toUtf8();
    set_common(easy, probe, url, nullptr);
    curl_easy_setopt(easy, CURLOPT_SHARE, share_->handle);
    curl_easy_setopt(easy, CURLOPT_DNS_CACHE_TIMEOUT, -1L);
    curl_easy_setopt(easy, CURLOPT_RESOLVER_START_FUNCTION, on_resolver_start);
    curl_easy_setopt(easy, CURLOPT_RESOLVER_START_DATA, share_.get());
    bool reached = false;
    curl_easy_setopt(easy, CURLOPT_OPENSOCKETFUNCTION, refuse_socket);
    curl_easy_setopt(easy, CURLOPT_OPENSOCKETDATA, &reached);
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS,
                     static_cast<long>(request.connect_timeout.count()));
    // The code is ignored: refuse_socket makes even a successful look-up end in an error, so
    // reached is what tells.
    curl_easy_perform(easy);
    curl_easy_cleanup(easy);
    return reached;
}

// The caller owns the handle and must call curl_easy_cleanup on it; null means that libcurl could
// not make one.
CURL* http_new_handle() {
    ensure_curl_initialised();
    return curl_easy_init();
}

// Null when the request has no headers. libcurl copies each line, so the temporary may go; the
// caller frees the list with curl_slist_free_all once the handle is done with it.
curl_slist* http_header_list(const HttpRequest& request) {
    curl_slist* headers = nullptr;
    for (const auto& [name, value] : request.headers)
        headers = curl_slist_append(headers, (name + ": " + value).constData());
    return headers;
}

void http_setup_handle(CURL* easy, const HttpRequest& request, const QByteArray& url,
                       curl_slist* headers) {
    set_common(easy, request, url, headers);
}

// The body is passed on only with a successful result; after an error, whatever had arrived is
// dropped.
HttpResult http_get(const HttpRequest& request, std::size_t max_body) {
    QByteArray body;
    Transfer t;
    t.body = &body;
    t.max_body = max_body;
    HttpResult result = perform(request, t);
    if (result.ok) result.body = std::move(body);
    return result;
}

// Blocks until the transfer ends and calls on_data on this thread, so keeping only a pointer to it
// is enough. Returning false from it ends the request as a success.
HttpResult http_get_stream(const HttpRequest& request,
                           const std::function<bool(const char* data, std::size_t size)>& on_data) {
    Transfer t;
    t.sink = &on_data;
    return perform(request, t);
}

} // namespace ndf
