/*
 * Finds the local IPv4 address by letting the system choose a route to the peer, then reading back
 * the address it bound to the socket. A step that fails returns at once with `ok` still false and
 * a French message.
 */
#include "network/local_address_native.h"

#include "common/system_error.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace ndf {

namespace {

// Closes the socket on every way out.
struct Socket {
    int fd;
    ~Socket() {
        if (fd >= 0) ::close(fd);
    }
};

} // namespace

NativeLocalAddress probe_local_ipv4(const std::string& host, unsigned short port) {
    NativeLocalAddress r;
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(port);
    // Takes only a dotted-decimal address, no host name. Unreadable text yields 0 without setting
    // errno, hence the message of its own.
    if (::inet_pton(AF_INET, host.c_str(), &peer.sin_addr) != 1) {
        r.error = "adresse IPv4 invalide : " + host;
        return r;
    }
    Socket s{::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)};
    if (s.fd < 0) {
        r.error = errno_text(errno);
        return r;
    }
    // Connecting a datagram socket sends nothing: the system only picks the route.
    if (::connect(s.fd, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) != 0) {
        // errno is read before the return runs `~Socket`, whose close could overwrite it.
        r.error = errno_text(errno);
        return r;
    }
    sockaddr_in local{};
    socklen_t len = sizeof local;
    if (::getsockname(s.fd, reinterpret_cast<sockaddr*>(&local), &len) != 0) {
        r.error = errno_text(errno);
        return r;
    }
    char text[INET_ADDRSTRLEN] = {};
    if (!::inet_ntop(AF_INET, &local.sin_addr, text, sizeof text)) {
        r.error = errno_text(errno);
        return r;
    }
    r.ok = true;
    r.address = text;
    return r;
}

} // namespace ndf
