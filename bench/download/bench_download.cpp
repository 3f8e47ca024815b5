// Measures one URL with measure_download, then lets curl fetch the same file over as many
// HTTP/1.1 connections for the same time, and prints rate and CPU seconds per gigabyte of
// both. Usage: bench_download URL CA_FILE [SECONDS [WORKERS [TRUE_MBPS]]]
#include "network/download_measure.h"

#include <QString>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

// POSIX leaves this declaration to the program; run_curl passes it on so that curl inherits the
// environment.
extern char** environ;

namespace {

// User plus system time. Whole seconds and microseconds are summed apart, so no carry is needed:
// 1.7 s and 0.6 s give 1 + 1,300,000 / 1e6 = 2.3.
double cpu_seconds(const rusage& u) {
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Covers all threads of this process since its start, so a caller takes the difference of two
// readings. A child such as curl is not in it.
double self_cpu() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return cpu_seconds(u);
}

// Units are decimal: 1e9 bytes in 8 s is 1000 Mb/s, and 2 s of CPU for 2e9 bytes is 1 s/GB. Zero
// bytes or zero elapsed gives infinity or NaN, not a trap.
struct Run {
    double bytes = 0, elapsed = 0, cpu = 0;
    double mbps() const { return bytes * 8 / elapsed / 1e6; }
    double cpu_per_gb() const { return cpu / (bytes / 1e9); }
};

// curl --parallel over `workers` HTTP/1.1 connections, each transfer stopped after `seconds`.
Run run_curl(const std::string& url, const std::string& ca, double seconds, int workers) {
    const std::string out = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") +
                            "/bench_download_curl.txt";
    // The doubled backslash hands curl a literal \n, which it turns into a line break, so each
    // transfer reports its byte count on a line of its own.
    std::vector<std::string> args = {"curl",
                                     "--http1.1",
                                     "--parallel",
                                     "--parallel-max",
                                     std::to_string(workers),
                                     "--no-progress-meter",
                                     "--cacert",
                                     ca,
                                     "--max-time",
                                     std::to_string(seconds),
                                     "--write-out",
                                     "%{size_download}\\n"};
    // curl pairs outputs with URLs in order, so each URL needs its own --output. The suffix makes
    // each URL distinct: ?curl=0 on a plain URL, &curl=0 on one that already has a query.
    for (int i = 0; i < workers; ++i) {
        args.push_back("--output");
        args.push_back("/dev/null");
        args.push_back(url + (url.find('?') == std::string::npos ? "?" : "&") +
                       "curl=" + std::to_string(i));
    }
    // These pointers lead into the strings of args, which must stay unchanged until the spawn.
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // Only standard output goes to the file, emptied on each run; curl's errors still reach the
    // terminal.
    posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = 0;
    // Started before the spawn, so curl's start-up and exit count in its elapsed time.
    const auto t0 = std::chrono::steady_clock::now();
    if (posix_spawnp(&pid, "curl", &fa, nullptr, argv.data(), environ) != 0) {
        std::perror("curl");
        std::exit(1);
    }
    int status = 0;
    rusage u{};
    // Gives the usage of this child alone. The status is not consulted: curl treats a transfer
    // stopped by --max-time as failed, yet its bytes count.
    wait4(pid, &status, 0, &u);
    Run r;
    r.elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    r.cpu = cpu_seconds(u);
    if (FILE* f = std::fopen(out.c_str(), "r")) {
        // Adds up one number per transfer; bytes stays 0 if the file cannot be opened.
        double n = 0;
        while (std::fscanf(f, "%lf", &n) == 1)
            r.bytes += n;
        std::fclose(f);
    }
    posix_spawn_file_actions_destroy(&fa);
    return r;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s URL CA_FILE [SECONDS [WORKERS [TRUE_MBPS]]]\n", argv[0]);
        return 2;
    }
    const std::string url = argv[1], ca = argv[2];
    const double seconds = argc > 3 ? std::atof(argv[3]) : 8.0;
    const int workers = argc > 4 ? std::atoi(argv[4]) : 16;
    // 0 means no known rate, and the last comparison is then left out.
    const double true_mbps = argc > 5 ? std::atof(argv[5]) : 0.0;

    ndf::DownloadOptions o;
    o.ca_file = QString::fromStdString(ca);
    const double cpu0 = self_cpu();
    // Runs to its end before curl starts, so the two never compete for the link, and ours.cpu is
    // read before curl is launched.
    const ndf::DownloadFigures f =
        ndf::measure_download(QString::fromStdString(url), seconds, workers, o);
    Run ours;
    ours.cpu = self_cpu() - cpu0;
    ours.bytes = double(f.bytes);
    ours.elapsed = f.elapsed;

    const Run curl = run_curl(url, ca, seconds, workers);

    std::printf("url %s, %.0f s, %d connections\n", url.c_str(), seconds, workers);
    std::printf("  measure_download: %14.0f bytes in %6.3f s = %8.1f Mb/s (reported %.1f, "
                "\"%s\"), CPU %6.2f s = %.3f s/GB\n",
                ours.bytes, ours.elapsed, ours.mbps(), f.mbps, f.detail.toUtf8().constData(),
                ours.cpu, ours.cpu_per_gb());
    std::printf("  curl --http1.1:   %14.0f bytes in %6.3f s = %8.1f Mb/s, CPU %6.2f s = %.3f "
                "s/GB\n",
                curl.bytes, curl.elapsed, curl.mbps(), curl.cpu, curl.cpu_per_gb());
    // The rate compared is the one measure_download reports, not bytes over elapsed as printed for
    // ours above.
    std::printf("  rate ours/curl %.3f (target >= 0.95), CPU per GB ours/curl %.3f (target <= "
                "1.10)\n",
                f.mbps / curl.mbps(), ours.cpu_per_gb() / curl.cpu_per_gb());
    if (true_mbps > 0)
        std::printf("  true rate %.1f Mb/s: reported/true %.4f (target within 0.97..1.03)\n",
                    true_mbps, f.mbps / true_mbps);
    return 0;
}
