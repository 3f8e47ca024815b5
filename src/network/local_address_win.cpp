// The local-address probe on Windows: Winsock, started once before the first socket.
// Winsock's headers come before anything that pulls in windows.h.
#include <winsock2.h>
#include <ws2tcpip.h>

#include "network/local_address_native.h"

#include "common/system_error.h"

#include <mutex>

namespace ndf {

namespace {

// Every Winsock call fails before WSAStartup. Started once for the process, never cleaned
// up: other threads may be probing at any time.
int winsock_started() {
    static std::once_flag once;
    static int status = 0;
    std::call_once(once, [] {
        WSADATA data;
        status = WSAStartup(MAKEWORD(2, 2), &data);
    });
    return status;
}

struct Socket {
    SOCKET s;
    ~Socket() {
        if (s != INVALID_SOCKET) closesocket(s);
    }
};

} // namespace

NativeLocalAddress probe_local_ipv4(const std::string& host, unsigned short port) {
    NativeLocalAddress r;
    if (const int status = winsock_started(); status != 0) {
        r.error = win_error_text(status);
        return r;
    }
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(port);
    if (inet_pton(AF_INET, host.c_str(), &peer.sin_addr) != 1) {
        r.error = "adresse IPv4 invalide : " + host;
        return r;
    }
    Socket sock{socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP)};
    if (sock.s == INVALID_SOCKET) {
        r.error = win_error_text(WSAGetLastError());
        return r;
    }
    // Connecting a datagram socket sends nothing: the system only picks the route.
    if (connect(sock.s, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) != 0) {
        r.error = win_error_text(WSAGetLastError());
        return r;
    }
    sockaddr_in local{};
    int len = sizeof local;
    if (getsockname(sock.s, reinterpret_cast<sockaddr*>(&local), &len) != 0) {
        r.error = win_error_text(WSAGetLastError());
        return r;
    }
    char text[INET_ADDRSTRLEN] = {};
    if (!inet_ntop(AF_INET, &local.sin_addr, text, sizeof text)) {
        r.error = win_error_text(WSAGetLastError());
        return r;
    }
    r.ok = true;
    r.address = text;
    return r;
}

} // namespace ndf
