#include "network/address_jobs.h"
#include "network/local_address.h"
#include "support/test_env.h"

#include <gtest/gtest.h>

#include <clocale>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

using namespace ndf;

namespace {

TEST(LocalAddressProbe, GivesTheAddressOfTheRoute) {
    // Loopback is routed in every namespace, and connecting sends nothing.
    const LocalAddress r = probe_local_address(QStringLiteral("127.0.0.1"), 80);
    ASSERT_TRUE(r.address.has_value()) << r.error.toStdString();
    EXPECT_EQ(*r.address, "127.0.0.1");
    EXPECT_TRUE(r.error.isEmpty());
}

TEST(LocalAddressProbe, RefusesAnInvalidHost) {
    const LocalAddress r = probe_local_address(QStringLiteral("not-an-ip"), 80);
    EXPECT_FALSE(r.address.has_value());
    EXPECT_FALSE(r.error.isEmpty());
}

// In a network namespace of its own, without even loopback up, nothing has a route: the
// job runs there in a forked child and sends its answer back through a pipe. The error is
// French whatever the locale: the C library would say "Network is unreachable" under C.
TEST(LocalAddressProbe, NoRouteIsSaidInFrenchWhateverTheLocale) {
    for (const char* locale : {"C", "C.UTF-8", ""}) {
        SCOPED_TRACE(*locale ? locale : "the environment's");
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::close(fds[0]);
            std::string msg;
            ::setlocale(LC_ALL, locale);
            // Without root, a user namespace of its own grants the right (the child has one
            // thread).
            if (::unshare(CLONE_NEWNET) != 0 && ::unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0) {
                msg = "SKIP";
            } else {
                test::RecordingReporter rep;
                local_ip_job(rep, [] { return probe_local_address(); });
                msg = rep.lines().join('|').toStdString();
            }
            [[maybe_unused]] auto n = ::write(fds[1], msg.data(), msg.size());
            ::_exit(0);
        }
        ::close(fds[1]);
        std::string got;
        char buf[512];
        for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;)
            got.append(buf, n);
        ::close(fds[0]);
        int status = 0;
        ::waitpid(pid, &status, 0);
        if (got == "SKIP") GTEST_SKIP() << "no network namespace can be made here";
        EXPECT_EQ(QString::fromStdString(got),
                  "\n=== IP locale ===|Erreur IP locale : réseau inaccessible");
    }
}

} // namespace
