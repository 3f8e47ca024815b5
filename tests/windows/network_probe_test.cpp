/*
 * Probes which local IPv4 address the system would use to reach a host, and checks both the
 * answers and the French error texts. Each probe returns a value holding either an address or an
 * error, so threads share no result.
 */
#include "network/local_address_native.h"
#include "win_test_util.h"

#include <thread>
#include <vector>

using namespace ndf;
using namespace ndf::wintest;

namespace {

// Any non-empty value turns this on, even "0".
bool loopback_only() {
    return !env_text(L"NDF_LOOPBACK_ONLY").empty();
}

} // namespace

TEST(WinProbe, LoopbackAnswersFromManyThreadsAtOnce) {
    // The first probes race for Winsock's start-up.
    std::vector<NativeLocalAddress> results(8);
    std::vector<std::jthread> threads; // joined even when a later one cannot be made
    // The vector is sized beforehand and each thread writes only its own element, so no lock is
    // needed. The index is captured by value because the loop goes on changing it.
    for (size_t i = 0; i < results.size(); ++i)
        threads.emplace_back([&, i] { results[i] = probe_local_ipv4("127.0.0.1", 80); });
    // The results may be read only once all the threads have ended.
    for (std::jthread& t : threads)
        t.join();
    for (const NativeLocalAddress& r : results) {
        EXPECT_TRUE(r.ok) << r.error;
        EXPECT_EQ(r.address, "127.0.0.1");
    }
    const NativeLocalAddress other = probe_local_ipv4("127.8.9.10", 53);
    EXPECT_TRUE(other.ok) << other.error;
    EXPECT_EQ(other.address.rfind("127.", 0), 0u) << other.address;
}

TEST(WinProbe, NoRouteIsSaidInFrench) {
    if (!loopback_only())
        GTEST_SKIP() << "needs the loopback-only namespace of scripts/test-windows";
    // A documentation address (TEST-NET-1): nothing is sent, and no route leads there here.
    const NativeLocalAddress r = probe_local_ipv4("192.0.2.1", 80);
    EXPECT_FALSE(r.ok) << r.address;
    // WSAENETUNREACH, in French whatever the language of Windows.
    EXPECT_EQ(r.error, "réseau inaccessible");
}

TEST(WinProbe, BadAddressIsRefusedInFrench) {
    // Only dotted IPv4 text is accepted: a host name is not looked up, and IPv6 loopback is
    // refused as well.
    for (const char* host : {"999.1.1.1", "", "localhost", "::1"}) {
        const NativeLocalAddress r = probe_local_ipv4(host, 80);
        EXPECT_FALSE(r.ok) << host;
        EXPECT_EQ(r.error, std::string("adresse IPv4 invalide : ") + host);
    }
}

TEST(WinProbe, SocketsAreClosedOnEveryPath) {
    DWORD before = 0, after = 0;
    ASSERT_TRUE(GetProcessHandleCount(GetCurrentProcess(), &before));
    for (int i = 0; i < 200; ++i) {
        probe_local_ipv4("127.0.0.1", 80);
        if (loopback_only()) probe_local_ipv4("192.0.2.1", 80);
    }
    ASSERT_TRUE(GetProcessHandleCount(GetCurrentProcess(), &after));
    // One handle leaked per probe would add at least 200, while the margin of 20 allows for
    // handles opened for other reasons.
    EXPECT_LT(after, before + 20) << "a socket left open per probe";
}
