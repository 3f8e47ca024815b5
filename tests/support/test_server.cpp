#include "support/test_server.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#ifndef NDF_TEST_NO_TLS
#include <openssl/err.h>
#include <openssl/ssl.h>
#endif

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <stdexcept>
#include <string>

namespace ndf::test {

// The first header with that name wins, compared without regard to case. An absent header gives an
// empty value, so it compares equal to one sent empty.
QByteArray TestRequest::header(const QByteArray& name) const {
    for (const auto& [n, v] : headers)
        if (n.compare(name, Qt::CaseInsensitive) == 0) return v;
    return {};
}

TestResponse TestResponse::text(const QByteArray& body, int status) {
    TestResponse r;
    r.status = status;
    r.body = body;
    r.headers.append({QByteArray("Content-Type"), QByteArray("text/plain; charset=utf-8")});
    return r;
}

TestResponse TestResponse::redirect(const QByteArray& location, int status) {
    TestResponse r;
    r.status = status;
    r.headers.append({QByteArray("Location"), QByteArray(location)});
    r.body = "moved";
    return r;
}

// The body is never held in memory: generated_bytes makes answer() repeat a shared filler block
// until that many bytes are sent. Zero means no generated body, and body is sent instead.
TestResponse TestResponse::large(std::uint64_t bytes) {
    TestResponse r;
    r.generated_bytes = bytes;
    r.headers.append({QByteArray("Content-Type"), QByteArray("application/octet-stream")});
    return r;
}

// A 4 GiB body, meant to outlast a timed measurement. The writes are small so that pacing is
// smooth: at 10,000,000 bytes per second, 16 KiB takes about 1.6 ms of line time.
TestResponse TestResponse::paced_file(std::vector<std::shared_ptr<TestPace>> paces) {
    TestResponse r = large(1ull << 32);
    r.chunk_size = 16 * 1024;
    r.paces = std::move(paces);
    return r;
}

// Books line time for a write and returns when it may start; the caller does the waiting. next_ is
// the moment the line becomes free, shared under the lock by the connections that use this pace,
// so they queue behind one another. At 1,000,000 bytes per second, a write of 16384 bytes moves
// next_ on by 16.384 ms.
TestPace::Clock::time_point TestPace::slot(std::size_t bytes) {
    std::lock_guard lock(mutex_);
    const auto now = Clock::now();
    // An idle line earns no more than its burst.
    if (next_ < now - burst_) next_ = now - burst_;
    const auto at = next_;
    next_ += std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(double(bytes) / rate_));
    return at;
}

// Like slot(), but books nothing once the line is already booked depth_ or more ahead. With a
// depth of 50 ms, no burst and writes of 16.384 ms, an idle line takes four at once, at 0, 16.4,
// 32.8 and 49.2 ms; the fifth would start at 65.5 ms and is refused. The last accepted write may
// thus end beyond the depth.
std::optional<TestPace::Clock::time_point> TestPace::slot_if_room(std::size_t bytes) {
    std::lock_guard lock(mutex_);
    const auto now = Clock::now();
    if (next_ < now - burst_) next_ = now - burst_;
    if (next_ >= now + depth_) return std::nullopt;
    const auto at = next_;
    next_ += std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(double(bytes) / rate_));
    return at;
}

// The moment the queue shrinks back to depth_. It is a time to try again, not a reservation:
// another connection may book the room first, so the caller must call slot_if_room() again.
TestPace::Clock::time_point TestPace::room_at() {
    std::lock_guard lock(mutex_);
    return next_ - depth_;
}

// How long a write booked now would wait behind those already booked; zero when the line is idle,
// even if next_ lies in the past.
std::chrono::duration<double, std::milli> TestPace::queue_delay() {
    std::lock_guard lock(mutex_);
    const auto now = Clock::now();
    return next_ > now ? next_ - now : Clock::duration::zero();
}

namespace {

#ifndef NDF_TEST_NO_TLS
// The command's output is discarded, so the exception text, which holds the command itself, is the
// only trace of a failure.
void run_or_throw(const std::string& command) {
    const std::string quiet = command + " >/dev/null 2>&1";
    if (std::system(quiet.c_str()) != 0)
        throw std::runtime_error("test certificates: command failed: " + command);
}

// Makes a CA, a server certificate signed by it, and a self-signed certificate that this CA does
// not vouch for, all through the openssl command, which must be on the PATH.
TestCertificates make_certificates() {
    // Kept for the whole process, in the test's own temporary folder.
    QTemporaryDir made(QDir::tempPath() + "/ndf-certs-XXXXXX");
    if (!made.isValid()) throw std::runtime_error("test certificates: no temporary folder");
    // The returned paths are used after this function ends, so the folder must outlive the local
    // object.
    made.setAutoRemove(false);
    const std::string dir = QFile::encodeName(made.path()).toStdString();
    const std::string d = "'" + dir + "'";
    const std::string ec = " -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes ";
    QFile ext(QString::fromStdString(dir + "/server.ext"));
    if (!ext.open(QIODevice::WriteOnly)) throw std::runtime_error("test certificates: ext file");
    ext.write("subjectAltName=IP:127.0.0.1,DNS:localhost\nbasicConstraints=CA:FALSE\n"
              "keyUsage=critical,digitalSignature\nextendedKeyUsage=serverAuth\n");
    ext.close();

    run_or_throw("openssl req -x509" + ec + "-days 3 -subj '/CN=NDF test CA' -keyout " + d +
                 "/ca.key -out " + d + "/ca.pem");
    run_or_throw("openssl req" + ec + "-subj /CN=127.0.0.1 -keyout " + d + "/server.key -out " + d +
                 "/server.csr");
    run_or_throw("openssl x509 -req -days 3 -in " + d + "/server.csr -CA " + d + "/ca.pem -CAkey " +
                 d + "/ca.key -CAcreateserial -extfile " + d + "/server.ext -out " + d +
                 "/server.pem");
    run_or_throw("openssl req -x509" + ec +
                 "-days 3 -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1,DNS:localhost"
                 " -keyout " +
                 d + "/untrusted.key -out " + d + "/untrusted.pem");

    const QString q = QString::fromStdString(dir);
    return {q + "/ca.pem", q + "/server.pem", q + "/server.key", q + "/untrusted.pem",
            q + "/untrusted.key"};
}

// The caller owns the context; TestServer::stop() frees it once no connection can still use it.
SSL_CTX* make_tls_context(const QString& cert, const QString& key) {
    SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
    if (!ctx || SSL_CTX_use_certificate_chain_file(ctx, QFile::encodeName(cert).constData()) != 1 ||
        SSL_CTX_use_PrivateKey_file(ctx, QFile::encodeName(key).constData(), SSL_FILETYPE_PEM) != 1)
        throw std::runtime_error("test server: cannot load its certificate");
    return ctx;
}
#endif

QByteArray reason_phrase(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 204:
        return "No Content";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 307:
        return "Temporary Redirect";
    case 308:
        return "Permanent Redirect";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 500:
        return "Internal Server Error";
    case 503:
        return "Service Unavailable";
    default:
        return "Status";
    }
}

} // namespace

#ifndef NDF_TEST_NO_TLS
const TestCertificates& test_certificates() {
    // The certificates are made at the first call and shared by the servers of the process, since
    // running openssl for each server would be slow. The language makes concurrent first calls
    // wait for the one initialisation.
    static const TestCertificates certs = make_certificates();
    return certs;
}
#else
// Plain HTTP only: no TLS library to speak of.
using SSL_CTX = void;
using SSL = void;
#endif

// One listening socket and its accept thread. A null tls means plain HTTP. Connection threads keep
// a pointer to this object, so it must stay alive until the last of them has left.
struct TestServer::Listener {
    net::Socket fd = net::kNoSocket;
    quint16 port = 0;
    SSL_CTX* tls = nullptr;
    std::thread thread;
};

// A view of one client connection that sends and receives through TLS when ssl is set and on the
// bare socket otherwise. It owns neither: serve() frees ssl, and the thread started in
// accept_loop() closes fd.
struct TestServer::Connection {
    net::Socket fd = net::kNoSocket;
    SSL* ssl = nullptr;

    bool send_all(const char* data, std::size_t size) {
        // A write may take only part of the data, so the rest is offered again until none is left.
        // TLS writes are capped at 1 GiB because SSL_write takes an int length.
        while (size > 0) {
            long n;
#ifndef NDF_TEST_NO_TLS
            if (ssl)
                n = SSL_write(ssl, data, static_cast<int>(std::min<std::size_t>(size, 1 << 30)));
            else
#endif
                n = net::send_some(fd, data, size);
            if (n <= 0) return false;
            data += n;
            size -= static_cast<std::size_t>(n);
        }
        return true;
    }
    bool send_all(const QByteArray& b) {
        return send_all(b.constData(), b.size());
    }
    long receive(char* buf, std::size_t size) {
#ifndef NDF_TEST_NO_TLS
        if (ssl) return SSL_read(ssl, buf, static_cast<int>(size));
#endif
        return net::recv_some(fd, buf, size);
    }
};

TestServer::TestServer() {
    net::startup();
#ifndef NDF_TEST_NO_TLS
    const auto& certs = test_certificates();
    // The order is fixed: plain HTTP, the certificate signed by the test CA, then the untrusted
    // one. http_url(), https_url() and untrusted_url() pick their port by this index.
    SSL_CTX* contexts[] = {nullptr, make_tls_context(certs.server_cert, certs.server_key),
                           make_tls_context(certs.untrusted_cert, certs.untrusted_key)};
#else
    SSL_CTX* contexts[] = {nullptr};
#endif
    for (SSL_CTX* ctx : contexts) {
        auto l = std::make_unique<Listener>();
        l->tls = ctx;
        l->fd = net::bind_loopback(&l->port);
        if (l->fd == net::kNoSocket || !net::listen_on(l->fd))
            throw std::runtime_error("test server: cannot listen on 127.0.0.1");
        listeners_.push_back(std::move(l));
    }
    // Threads start only once every listener is bound. Had one been running when a bind failed,
    // unwinding the constructor would destroy a joinable std::thread, which ends the process.
    for (auto& l : listeners_)
        l->thread = std::thread([this, p = l.get()] { accept_loop(p); });
}

TestServer::~TestServer() {
    stop();
}

// A second call, such as the destructor's after an explicit stop, finds the list empty and returns
// at once.
void TestServer::stop() {
    {
        std::lock_guard lock(mutex_);
        if (stopping_ && listeners_.empty()) return;
        // Set under the same lock that accept_loop() takes to register a client, so a new
        // connection is either in client_fds_ here and shut down, or sees the flag and is closed
        // there. The sockets are only shut down here, which wakes blocked reads and writes; each
        // connection thread closes its own.
        stopping_ = true;
        for (net::Socket fd : client_fds_)
            net::shutdown_both(fd);
    }
    // Ends the delays, paced waits and stalls of answers in progress, which would otherwise hold
    // their connection threads.
    stopped_cv_.notify_all();
    for (auto& l : listeners_)
        net::wake_listener(l->fd);
    for (auto& l : listeners_) {
        if (l->thread.joinable()) l->thread.join();
        net::close_socket(l->fd);
    }
    std::unique_lock lock(mutex_);
    // Connection threads are detached; wait for the last one to leave.
    stopped_cv_.wait(lock, [this] { return open_.load() == 0; });
#ifndef NDF_TEST_NO_TLS
    // Only now is it certain that no handshake uses these contexts and no thread holds a listener
    // pointer.
    for (auto& l : listeners_)
        if (l->tls) SSL_CTX_free(l->tls);
#endif
    listeners_.clear();
}

void TestServer::route(const QByteArray& path, TestResponse response) {
    route(path, [response](const TestRequest&) { return response; });
}

// A later route for the same path replaces the earlier one and applies from the next request.
void TestServer::route(const QByteArray& path, TestHandler handler) {
    std::lock_guard lock(mutex_);
    routes_[path] = std::move(handler);
}

// Returns a copy so that the handler runs without the lock: it may block for long, or ask the
// server for its requests, without holding up other connections. An unknown path answers 404.
TestHandler TestServer::handler_for(const QByteArray& path) const {
    std::lock_guard lock(mutex_);
    auto it = routes_.find(path);
    if (it != routes_.end()) return it->second;
    return [](const TestRequest&) { return TestResponse::text("not found", 404); };
}

static QString url_of(const char* scheme, quint16 port, const QByteArray& path) {
    return QStringLiteral("%1://127.0.0.1:%2%3")
        .arg(QLatin1String(scheme))
        .arg(port)
        .arg(QString::fromUtf8(path));
}

QString TestServer::http_url(const QByteArray& path) const {
    return url_of("http", listeners_.at(0)->port, path);
}
#ifndef NDF_TEST_NO_TLS
QString TestServer::https_url(const QByteArray& path) const {
    return url_of("https", listeners_.at(1)->port, path);
}
QString TestServer::untrusted_url(const QByteArray& path) const {
    return url_of("https", listeners_.at(2)->port, path);
}
#endif

std::vector<TestRequest> TestServer::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

// requests() takes the lock itself, so it must not be held here.
std::vector<QByteArray> TestServer::targets() const {
    std::vector<QByteArray> out;
    for (const auto& r : requests())
        out.push_back(r.target);
    return out;
}

// Sleeps up to ms and returns true if the server is stopping, which tells the caller to give up. A
// negative time waits until the server stops.
bool TestServer::wait_stopped(std::chrono::milliseconds ms) {
    std::unique_lock lock(mutex_);
    if (ms.count() < 0) {
        stopped_cv_.wait(lock, [this] { return stopping_; });
        return true;
    }
    return stopped_cv_.wait_for(lock, ms, [this] { return stopping_; });
}

// A time already past returns at once, which is how writes within a pace's burst go out without
// delay.
bool TestServer::wait_stopped_until(std::chrono::steady_clock::time_point t) {
    std::unique_lock lock(mutex_);
    return stopped_cv_.wait_until(lock, t, [this] { return stopping_; });
}

void TestServer::accept_loop(Listener* listener) {
    for (;;) {
        const net::Socket fd = net::accept_client(listener->fd);
        if (fd == net::kNoSocket) return; // shut down
        {
            std::lock_guard lock(mutex_);
            if (stopping_) {
                net::close_socket(fd);
                return;
            }
            client_fds_.insert(fd);
            ++accepted_;
            const int now = ++open_;
            int peak = peak_.load();
            // Raises peak_ to the current number of open connections. On failure the exchange
            // reloads peak, so the loop ends as soon as the stored peak is at least now.
            while (now > peak && !peak_.compare_exchange_weak(peak, now)) {
            }
        }
        std::thread([this, fd, listener] {
            serve(fd, listener);
            std::lock_guard lock(mutex_);
            // The descriptor leaves the set before it is closed, so stop() cannot shut down a
            // number the system has reused. Notifying under the lock keeps stop() from returning,
            // and the server from being destroyed, while this thread still uses its members.
            client_fds_.erase(fd);
            net::close_socket(fd);
            --open_;
            stopped_cv_.notify_all();
        }).detach();
    }
}

void TestServer::serve(net::Socket fd, Listener* listener) {
    net::set_no_delay(fd);
    Connection c;
    c.fd = fd;
#ifndef NDF_TEST_NO_TLS
    if (listener->tls) {
        const auto delay = handshake_delay_.load();
        // The delay comes before the handshake, so a client sees its TCP connection open while TLS
        // is slow to begin.
        if (delay.count() > 0 && wait_stopped(delay)) return;
        c.ssl = SSL_new(listener->tls);
        SSL_set_fd(c.ssl, fd);
        if (SSL_accept(c.ssl) != 1) {
            SSL_free(c.ssl);
            ERR_clear_error();
            return;
        }
        // Counts handshakes that resumed an earlier TLS session instead of starting a full one.
        if (SSL_session_reused(c.ssl)) ++resumed_;
    }
#endif
    // Holds bytes received but not yet used; it outlives each pass because one read may bring the
    // end of one request and the start of the next.
    QByteArray head;
    char buf[8192];
    for (bool more = true; more;) {
        while (!head.contains("\r\n\r\n") && head.size() < 64 * 1024) {
            const long n = c.receive(buf, sizeof buf);
            if (n <= 0) break;
            head.append(buf, n);
        }
        const qsizetype end = head.indexOf("\r\n\r\n");
        // The client closed, the read failed, or 64 KiB came without the blank line that ends a
        // request's head; the connection ends without an answer.
        if (end < 0) break;
        TestRequest request;
        request.tls = listener->tls != nullptr;
        const QList<QByteArray> lines = head.left(end).split('\n');
        head.remove(0, end + 4); // what follows is the next request's
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        request.method = first.value(0);
        request.target = first.value(1);
        // Routes match without the query: for "/big.bin?bytes=9" the path is "/big.bin", while
        // target keeps the whole text for tests that check the query.
        const qsizetype q = request.target.indexOf('?');
        request.path = q < 0 ? request.target : request.target.left(q);
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const qsizetype colon = lines[i].indexOf(':');
            if (colon > 0)
                request.headers.append(
                    {lines[i].left(colon).trimmed(), lines[i].mid(colon + 1).trimmed()});
        }
        {
            std::lock_guard lock(mutex_);
            // Recorded before the answer, so a test can see a request whose handler is still
            // holding the reply.
            requests_.push_back(request);
        }
        more = answer(c, request);
    }
#ifndef NDF_TEST_NO_TLS
    if (c.ssl) {
        SSL_shutdown(c.ssl);
        SSL_free(c.ssl);
        ERR_clear_error();
    }
#endif
}

// Returns whether the connection may carry another request. False makes serve() close it, which is
// also how a cut body reaches the client.
bool TestServer::answer(Connection& c, const TestRequest& request) {
    const TestResponse r = handler_for(request.path)(request);
    if (r.stall_before_headers) {
        wait_stopped(std::chrono::milliseconds(-1));
        return false;
    }
    if (r.head_delay.count() > 0 && wait_stopped(r.head_delay)) return false;
    // The declared length is that of the whole body even when stall_after or close_after ends it
    // sooner, so the client can tell that bytes are missing.
    const std::uint64_t total = r.generated_bytes ? r.generated_bytes : r.body.size();
    QByteArray head = "HTTP/1.1 " + QByteArray::number(r.status) + " " + reason_phrase(r.status) +
                      (r.keep_alive ? "\r\n" : "\r\nConnection: close\r\n");
    for (const auto& [n, v] : r.headers)
        head += n + ": " + v + "\r\n";
    if (r.chunked)
        head += "Transfer-Encoding: chunked\r\n";
    else
        head += "Content-Length: " + QByteArray::number(static_cast<qulonglong>(total)) + "\r\n";
    head += "\r\n";
    // Sends the head line by line and the body byte by byte, with a pause after each. It ignores
    // paces, chunking and keep-alive, and the connection closes at the end.
    if (r.trickle.count() > 0) {
        for (const QByteArray& line : head.split('\n')) {
            if (line.isEmpty()) continue;
            if (!c.send_all(line + '\n') || wait_stopped(r.trickle)) return false;
        }
        const QByteArray body = r.generated_bytes ? QByteArray(qsizetype(total), 'n') : r.body;
        for (char byte : body)
            if (!c.send_all(&byte, 1) || wait_stopped(r.trickle)) return false;
        return false;
    }
    // The head takes its share of line time too. With several paces each is booked and waited for
    // in turn, so the slowest governs.
    for (const auto& pace : r.paces)
        if (wait_stopped_until(pace->slot(std::size_t(head.size())))) return false;
    if (!c.send_all(head)) return false;
    if (request.method == "HEAD") return r.keep_alive;

    // Built once and shared by the connection threads, which only read it.
    static const QByteArray filler = [] {
        QByteArray f(1 << 20, Qt::Uninitialized);
        for (qsizetype i = 0; i < f.size(); ++i)
            f[i] = static_cast<char>('a' + i % 26);
        return f;
    }();
    const std::size_t chunk = std::max<std::size_t>(1, r.chunk_size);
    // The size of the write at `at`; 0 where the body ends, stalls or closes.
    const auto write_size = [&](std::uint64_t at) -> std::uint64_t {
        // With 16384-byte chunks, a body of 40000 goes out as 16384, 16384 and 7232. With
        // stall_after at 20000 it goes as 16384 and 3616, then 0. The inner minimum keeps the
        // unsigned subtraction from wrapping once at has passed the limit.
        std::uint64_t n = std::min<std::uint64_t>(chunk, total - at);
        if (r.stall_after >= 0)
            n = std::min<std::uint64_t>(n,
                                        r.stall_after - std::min<std::uint64_t>(at, r.stall_after));
        if (r.close_after >= 0)
            n = std::min<std::uint64_t>(n,
                                        r.close_after - std::min<std::uint64_t>(at, r.close_after));
        // Generated writes start at the beginning of the filler, so one may not be longer than it.
        if (r.generated_bytes) n = std::min<std::uint64_t>(n, filler.size());
        return n;
    };
    const auto send_chunk = [&](std::uint64_t at, std::uint64_t n) {
        const char* data = r.generated_bytes ? filler.constData() : r.body.constData() + at;
        if (r.chunked) {
            const QByteArray size_line =
                QByteArray::number(static_cast<qulonglong>(n), 16) + "\r\n";
            return c.send_all(size_line) && c.send_all(data, n) && c.send_all("\r\n", 2);
        }
        return c.send_all(data, n);
    };
    std::uint64_t sent = 0;
    // Queuing ahead needs a single line with a buffer. Otherwise each write is booked only when
    // the one before it has gone.
    if (r.paces.size() == 1 && r.paces.front()->depth().count() > 0) {
        // Writes queued on the line while its buffer has room, each sent at its turn.
        TestPace& line = *r.paces.front();
        std::deque<std::pair<TestPace::Clock::time_point, std::uint64_t>> ahead;
        // planned counts bytes booked on the line and sent those written to the socket; the
        // difference is what waits in ahead. They are equal again when the loop ends normally.
        std::uint64_t planned = 0;
        for (;;) {
            for (std::uint64_t n; (n = write_size(planned)) > 0; planned += n) {
                const auto at = line.slot_if_room(n);
                if (!at) break;
                ahead.emplace_back(*at, n);
            }
            if (ahead.empty()) {
                if (write_size(planned) == 0) break;
                // Nothing of this connection is queued and the line is full, so other connections
                // hold the buffer. It waits for room, then tries to book again.
                if (wait_stopped_until(line.room_at())) return false; // the buffer is full
                continue;
            }
            if (wait_stopped_until(ahead.front().first)) return false;
            if (!send_chunk(sent, ahead.front().second)) return false;
            sent += ahead.front().second;
            ahead.pop_front();
        }
    } else {
        for (std::uint64_t n; (n = write_size(sent)) > 0;) {
            for (const auto& pace : r.paces)
                if (wait_stopped_until(pace->slot(n))) return false;
            if (!send_chunk(sent, n)) return false;
            sent += n;
            if (r.chunk_delay.count() > 0 && wait_stopped(r.chunk_delay)) return false;
        }
    }
    // A stall_after of 0 stalls right after the head. The connection stays open and silent until
    // the server stops or shuts down.
    if (r.stall_after >= 0 && sent >= static_cast<std::uint64_t>(r.stall_after)) {
        wait_stopped(std::chrono::milliseconds(-1));
        return false;
    }
    // Reached when close_after cut the body. Leaving before the final zero-length chunk lets a
    // client of a chunked answer notice the cut too.
    if (sent < total) return false;
    if (r.chunked && !c.send_all("0\r\n\r\n", 5)) return false;
    return r.keep_alive;
}

QString refused_url(const QByteArray& path, const char* scheme) {
    net::startup();
    std::uint16_t port = 0;
    // Binding finds a free port, and the socket is closed without ever listening, so a connection
    // there is refused as long as nothing else takes the port.
    net::close_socket(net::bind_loopback(&port));
    return QStringLiteral("%1://127.0.0.1:%2").arg(QLatin1String(scheme)).arg(port) +
           QString::fromLatin1(path);
}

} // namespace ndf::test
