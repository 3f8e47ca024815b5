#pragma once
// The few socket calls the loopback test server makes, the same on POSIX and Windows.
// A socket is held as an intptr_t so that this header needs no system header; -1 is none.
#include <cstddef>
#include <cstdint>

namespace ndf::test::net {

using Socket = std::intptr_t;
inline constexpr Socket kNoSocket = -1;

// Once per process: Winsock started on Windows; SIGPIPE ignored on POSIX, so that a client
// closing early cannot end the test process.
void startup();
// A TCP socket bound to 127.0.0.1 on a free port, not inherited by child processes;
// kNoSocket on failure. `port` receives the port.
Socket bind_loopback(std::uint16_t* port);
bool listen_on(Socket s);
// The next connection; kNoSocket once the listener is shut.
Socket accept_client(Socket listener);
void set_no_delay(Socket s);
// Bytes sent or received, retried when interrupted; <= 0 on failure or end.
long send_some(Socket s, const char* data, std::size_t size);
long recv_some(Socket s, char* buf, std::size_t size);
// Ends both directions; a thread blocked on the socket wakes up.
void shutdown_both(Socket s);
// Wakes a thread blocked in accept_client on `s`. Only closing does that on Windows, so
// there the socket is closed and `s` becomes kNoSocket.
void wake_listener(Socket& s);
void close_socket(Socket s);

} // namespace ndf::test::net
