// HTTPS in front of the Windows tests' own loopback servers, which have no TLS under Wine (there
// is no OpenSSL for mingw here). Runs on the host side, inside the Wine runner's namespace:
//   tls_front PORT_FILE CERT KEY [CERT KEY]...
// listens on one ephemeral port of 127.0.0.1 for each certificate (the runner gives one the
// test CA signed, a self-signed one and one the CA signed for another name), writes the ports
// in that order on one line to PORT_FILE, and for every connection: the TLS handshake, the request
// head read, its target "/PORT/rest" sent as "/rest" to 127.0.0.1:PORT over plain HTTP with
// "X-Ndf-Tls: 1" added, and the answer relayed back until the server closes (the test servers close
// every answer). Each connection leaves one line on stdout: the front's port, the TLS version and
// cipher agreed, the request and the server's status line, or why the handshake failed.
#include <openssl/err.h>
#include <openssl/ssl.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

int listen_loopback(int& port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), len) != 0 || ::listen(fd, 256) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        std::perror("tls_front: listen");
        std::exit(1);
    }
    port = ntohs(a.sin_port);
    return fd;
}

SSL_CTX* context(const char* cert, const char* key) {
    SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
    if (!ctx || SSL_CTX_use_certificate_chain_file(ctx, cert) != 1 ||
        SSL_CTX_use_PrivateKey_file(ctx, key, SSL_FILETYPE_PEM) != 1) {
        ERR_print_errors_fp(stderr);
        std::exit(1);
    }
    return ctx;
}

bool send_all(int fd, const char* p, std::size_t n) {
    while (n > 0) {
        const ssize_t w = ::send(fd, p, n, MSG_NOSIGNAL);
        if (w <= 0) return false;
        p += w;
        n -= std::size_t(w);
    }
    return true;
}

// "/PORT/rest" into the port and "/rest"; false for anything else.
bool split_target(std::string& head, int& port) {
    const auto sp1 = head.find(' ');
    if (sp1 == std::string::npos || head.compare(sp1, 2, " /") != 0) return false;
    const auto digits = sp1 + 2;
    auto end = digits;
    while (end < head.size() && head[end] >= '0' && head[end] <= '9')
        ++end;
    if (end == digits || end - digits > 5) return false;
    port = std::atoi(head.substr(digits, end - digits).c_str());
    if (end < head.size() && head[end] == ' ') {
        head.replace(sp1 + 1, end - sp1 - 1, "/");
    } else {
        head.erase(sp1 + 1, end - sp1 - 1);
    }
    return port > 0 && port < 65536;
}

std::mutex log_lock;

void log_line(int front_port, const std::string& line) {
    std::lock_guard g(log_lock);
    std::printf(":%d %s\n", front_port, line.c_str());
    std::fflush(stdout);
}

// "GET /rest?query HTTP/1.1" → "GET /rest": the query holds each request's own numbers.
std::string request_of(const std::string& head) {
    std::string line = head.substr(0, head.find("\r\n"));
    line = line.substr(0, line.rfind(' '));
    return line.substr(0, line.find('?'));
}

void serve(SSL_CTX* ctx, int client, int front_port) {
    const int one = 1;
    ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    SSL* ssl = SSL_new(ctx);
    SSL_set_fd(ssl, client);
    int backend = -1;
    std::string head;
    if (SSL_accept(ssl) == 1) {
        char buf[16384];
        while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
            const int n = SSL_read(ssl, buf, sizeof buf);
            if (n <= 0) break;
            head.append(buf, std::size_t(n));
        }
        const std::string agreed = std::string(SSL_get_version(ssl)) + " " +
                                   SSL_CIPHER_get_name(SSL_get_current_cipher(ssl));
        std::string status = "no answer";
        int port = 0;
        const auto line_end = head.find("\r\n");
        if (line_end != std::string::npos && split_target(head, port)) {
            head.insert(head.find("\r\n") + 2, "X-Ndf-Tls: 1\r\n");
            backend = ::socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            a.sin_port = htons(std::uint16_t(port));
            if (::connect(backend, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
                send_all(backend, head.data(), head.size())) {
                for (bool first = true;; first = false) {
                    const ssize_t n = ::recv(backend, buf, sizeof buf, 0);
                    if (n <= 0) break;
                    if (first) {
                        const std::string got(buf, std::size_t(n));
                        status = got.substr(0, got.find("\r\n"));
                    }
                    if (SSL_write(ssl, buf, int(n)) <= 0) break;
                }
            }
        }
        // A client that refuses the certificate after the handshake closes without a request.
        log_line(front_port,
                 agreed + " " +
                     (line_end == std::string::npos ? "closed before any request"
                                                    : request_of(head) + " -> " + status));
        SSL_shutdown(ssl);
    } else {
        const unsigned long e = ERR_get_error();
        log_line(front_port, std::string("handshake failed: ") +
                                 (e ? ERR_reason_error_string(e) : "the client closed"));
        ERR_clear_error();
    }
    if (backend >= 0) ::close(backend);
    SSL_free(ssl);
    ::close(client);
}

void accept_loop(SSL_CTX* ctx, int listener, int port) {
    for (;;) {
        const int c = ::accept(listener, nullptr, nullptr);
        if (c < 0) continue;
        std::thread(serve, ctx, c, port).detach();
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 4 || argc % 2 != 0) {
        std::fprintf(stderr, "usage: %s PORT_FILE CERT KEY [CERT KEY]...\n", argv[0]);
        return 2;
    }
    ::signal(SIGPIPE, SIG_IGN);
    std::string ports;
    struct Listener {
        SSL_CTX* ctx;
        int fd, port;
    };
    std::vector<Listener> listeners;
    for (int i = 2; i + 1 < argc; i += 2) {
        int port = 0;
        const int fd = listen_loopback(port);
        listeners.push_back({context(argv[i], argv[i + 1]), fd, port});
        ports += (ports.empty() ? "" : " ") + std::to_string(port);
    }
    const std::string tmp = std::string(argv[1]) + ".part";
    if (std::FILE* f = std::fopen(tmp.c_str(), "w")) {
        std::fprintf(f, "%s\n", ports.c_str());
        std::fclose(f);
        std::rename(tmp.c_str(), argv[1]);
    }
    for (std::size_t i = 1; i < listeners.size(); ++i)
        std::thread(accept_loop, listeners[i].ctx, listeners[i].fd, listeners[i].port).detach();
    accept_loop(listeners[0].ctx, listeners[0].fd, listeners[0].port);
}
