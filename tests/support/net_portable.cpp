/*
 * Wraps the system's TCP calls twice, once for Winsock and once for POSIX, behind the same
 * functions. A server calls startup, binds, listens, then accepts clients in a loop until another
 * thread wakes the listener. Interrupted calls are retried inside, so callers see data, an end or
 * a failure. The two halves differ most in how a blocked accept is woken, and so in who closes the
 * listener.
 */
#include "support/net_portable.h"

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cstdlib>
#include <mutex>

namespace ndf::test::net {

#ifdef _WIN32
namespace {
SOCKET raw(Socket s) {
    return static_cast<SOCKET>(s);
}
// Winsock's invalid handle is an unsigned value with all bits set; it is mapped by name so that
// callers compare with kNoSocket alone.
Socket held(SOCKET s) {
    return s == INVALID_SOCKET ? kNoSocket : static_cast<Socket>(s);
}
bool interrupted() {
    return WSAGetLastError() == WSAEINTR;
}
} // namespace

void startup() {
    // call_once lets several threads or harnesses call this freely; later callers wait until the
    // first has finished.
    static std::once_flag once;
    std::call_once(once, [] {
        WSADATA data;
        if (WSAStartup(MAKEWORD(2, 2), &data) != 0) std::abort();
    });
}

Socket bind_loopback(std::uint16_t* port) {
    // WSA_FLAG_NO_HANDLE_INHERIT: the programs a test starts must not hold the port.
    SOCKET s =
        WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
    if (s == INVALID_SOCKET) return kNoSocket;
    // No SO_REUSEADDR: on Windows it would let another socket take the same port.
    sockaddr_in addr{};
    // The port stays 0 from the initialiser, which asks the system to pick a free one; getsockname
    // then reads back which it was.
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int len = sizeof addr;
    if (::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        closesocket(s);
        return kNoSocket;
    }
    // The port is in network byte order: 8080 is stored as bytes 1F 90, which a little-endian
    // machine would read as 36895 without ntohs.
    if (port) *port = ntohs(addr.sin_port);
    return held(s);
}

bool listen_on(Socket s) {
    return ::listen(raw(s), 512) == 0;
}

Socket accept_client(Socket listener) {
    for (;;) {
        const SOCKET c = ::accept(raw(listener), nullptr, nullptr);
        if (c != INVALID_SOCKET) return held(c);
        const int e = WSAGetLastError();
        // A client that resets its connection before it is accepted concerns that client alone, so
        // the loop goes on. Other errors, such as a closed listener, end it.
        if (e == WSAEINTR || e == WSAECONNRESET) continue;
        return kNoSocket;
    }
}

void set_no_delay(Socket s) {
    BOOL one = TRUE;
    ::setsockopt(raw(s), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one), sizeof one);
}

long send_some(Socket s, const char* data, std::size_t size) {
    for (;;) {
        // Winsock takes an int length. A 3 GiB buffer would not fit, so at most 1 GiB goes per
        // call and the caller must loop on the returned count.
        const int n =
            ::send(raw(s), data, static_cast<int>(std::min<std::size_t>(size, 1 << 30)), 0);
        if (n == SOCKET_ERROR && interrupted()) continue;
        return n;
    }
}

long recv_some(Socket s, char* buf, std::size_t size) {
    for (;;) {
        // 0 means the peer has closed its side in order; SOCKET_ERROR is -1, so failures come back
        // negative.
        const int n =
            ::recv(raw(s), buf, static_cast<int>(std::min<std::size_t>(size, 1 << 30)), 0);
        if (n == SOCKET_ERROR && interrupted()) continue;
        return n;
    }
}

void shutdown_both(Socket s) {
    ::shutdown(raw(s), SD_BOTH);
}

void wake_listener(Socket& s) {
    if (s == kNoSocket) return;
    closesocket(raw(s));
    // Cleared through the reference so that a later close_socket on the same variable does
    // nothing, rather than closing a handle value the system may have reused.
    s = kNoSocket;
}

void close_socket(Socket s) {
    if (s != kNoSocket) closesocket(raw(s));
}

#else

void startup() {
    static std::once_flag once;
    std::call_once(once, [] { ::signal(SIGPIPE, SIG_IGN); });
}

Socket bind_loopback(std::uint16_t* port) {
    // SOCK_CLOEXEC is set in the same call that makes the socket, so no program started from
    // another thread can inherit it in between.
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) return kNoSocket;
    int one = 1;
    ::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    // As port 0 was asked for, the real number is known only after bind; a failure of either call
    // releases the socket.
    if (::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        ::close(s);
        return kNoSocket;
    }
    if (port) *port = ntohs(addr.sin_port);
    return s;
}

bool listen_on(Socket s) {
    return ::listen(static_cast<int>(s), 512) == 0;
}

Socket accept_client(Socket listener) {
    for (;;) {
        // An accepted socket does not take the close-on-exec flag from its listener, so it is
        // asked for again here.
        const int c = ::accept4(static_cast<int>(listener), nullptr, nullptr, SOCK_CLOEXEC);
        if (c >= 0) return c;
        // ECONNABORTED is a client that left while still queued; treating it as fatal would stop
        // the server for everyone else.
        if (errno == EINTR || errno == ECONNABORTED) continue;
        return kNoSocket;
    }
}

void set_no_delay(Socket s) {
    int one = 1;
    ::setsockopt(static_cast<int>(s), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

long send_some(Socket s, const char* data, std::size_t size) {
    for (;;) {
        // A peer that has gone gives an error return instead of SIGPIPE. The count may be less
        // than size, so callers must loop.
        const long n = ::send(static_cast<int>(s), data, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        return n;
    }
}

long recv_some(Socket s, char* buf, std::size_t size) {
    for (;;) {
        const long n = ::recv(static_cast<int>(s), buf, size, 0);
        if (n < 0 && errno == EINTR) continue;
        return n;
    }
}

void shutdown_both(Socket s) {
    ::shutdown(static_cast<int>(s), SHUT_RDWR);
}

void wake_listener(Socket& s) {
    // Shutting the listener down makes the blocked accept fail, but the descriptor stays open and
    // s keeps its value: unlike on Windows, close_socket is still needed.
    shutdown_both(s);
}

void close_socket(Socket s) {
    if (s != kNoSocket) ::close(static_cast<int>(s));
}

#endif

} // namespace ndf::test::net
