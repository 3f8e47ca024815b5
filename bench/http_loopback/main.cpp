// How fast the HTTP client takes bodies from the loopback test server: one stream, then
// sixteen at once, over HTTP and HTTPS. Run through scripts/sandbox.
#include "network/http_client.h"
#include "support/test_server.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

using namespace ndf;
using namespace ndf::test;

namespace {

// Starts one thread per stream and returns their combined MiB/s. bytes_each only labels the
// output; the route set by main decides the real size.
double run(TestServer& server, bool tls, int streams, std::uint64_t bytes_each) {
    std::atomic<std::uint64_t> total{0};
    std::atomic<int> failed{0};
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> threads;
    for (int i = 0; i < streams; ++i)
        threads.emplace_back([&] {
            HttpRequest r;
            r.url = tls ? server.https_url("/big") : server.http_url("/big");
            r.ca_file = server.ca_file();
            // Chunks are counted and dropped, so storing them costs nothing here. The total is
            // atomic because all streams add to it.
            const HttpResult res = http_get_stream(r, [&](const char*, std::size_t n) {
                total += n;
                return true;
            });
            if (!res.ok) ++failed;
        });
    // The threads use locals of this function by reference, so they must end before it returns.
    // The clock stops after the last one, so the slowest stream sets the time.
    for (auto& t : threads)
        t.join();
    const double s =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double mb = total.load() / 1048576.0;
    std::printf("%-5s %2d stream(s) x %4llu MiB: %8.1f MiB in %6.3f s = %8.1f MiB/s (%d failed)\n",
                tls ? "https" : "http", streams, static_cast<unsigned long long>(bytes_each >> 20),
                mb, s, mb / s, failed.load());
    return mb / s;
}

} // namespace

int main() {
    TestServer server;
    // One stream takes 512 MiB, while sixteen of 64 MiB take 1024 MiB together.
    const std::uint64_t big = 512ull << 20, each = 64ull << 20;
    for (bool tls : {false, true}) {
        server.route("/big", TestResponse::large(big));
        run(server, tls, 1, big);
        // Replaces the body size on the same path before the sixteen streams start.
        server.route("/big", TestResponse::large(each));
        run(server, tls, 16, each);
    }
    std::printf("peak connections: %d\n", server.peak_connections());
}
