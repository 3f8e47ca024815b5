// Removes a tree of 100,000 small files in 1,000 folders with the cleaner's walk (the
// open-file and lock scans included), the same walk raising the live count the window
// shows, and, on an identical tree, `find DIR -mindepth 1 -delete`; prints each time, the
// medians of 5 rounds (the order rotating every round) and what the count costs.
//   bench_clean DIR     DIR: an empty folder of the benchmark's own (see run.sh)
#include "system/clean_walk.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr int TOP = 10, SUB = 99, FILES_PER_DIR = 100; // 10 + 990 folders

long make_tree(const std::string& root) {
    long files = 0;
    auto fill = [&](const std::string& dir) {
        for (int f = 0; f < FILES_PER_DIR && files < 100000; ++f, ++files) {
            const std::string p = dir + "/f" + std::to_string(f) + ".tmp";
            const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            if (fd < 0 || ::write(fd, "0123456789abcdef", 16) != 16) std::abort();
            ::close(fd);
        }
    };
    for (int t = 0; t < TOP; ++t) {
        const std::string top = root + "/t" + std::to_string(t);
        ::mkdir(top.c_str(), 0755);
        fill(top);
        for (int s = 0; s < SUB; ++s) {
            const std::string sub = top + "/s" + std::to_string(s);
            ::mkdir(sub.c_str(), 0755);
            fill(sub);
        }
    }
    ::sync();
    return files;
}

double seconds_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// User and system time of this process: what the walk itself spends, whatever else the
// machine runs meanwhile.
double cpu_seconds() {
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

double run_cleaner(const std::string& root, ndf::CleanCounts& c,
                   std::atomic<std::uint64_t>* progress = nullptr, double* cpu = nullptr) {
    const double cpu0 = cpu_seconds();
    const auto t0 = std::chrono::steady_clock::now();
    ndf::CleanOptions o;
    o.progress = progress;
    o.busy = {ndf::read_open_files(), ndf::read_locked_files()};
    ndf::clean_root(root, o, c);
    if (cpu) *cpu = cpu_seconds() - cpu0;
    return seconds_since(t0);
}

double run_find(const std::string& root) {
    const auto t0 = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::execlp("find", "find", root.c_str(), "-mindepth", "1", "-delete", (char*)nullptr);
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) std::abort();
    return seconds_since(t0);
}

bool is_empty(const std::string& root) {
    const std::string cmd = "test -z \"$(ls -A '" + root + "')\"";
    return std::system(cmd.c_str()) == 0;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: bench_clean EMPTY_DIR\n");
        return 2;
    }
    const std::string root = argv[1];
    std::vector<double> walk, counted, find, cost, walk_cpu, counted_cpu;
    for (int round = 0; round < 5; ++round) {
        double plain_s = 0, counted_s = 0;
        // Rotate which goes first, so none always meets a warmer cache.
        for (int k = 0; k < 3; ++k) {
            const long files = make_tree(root);
            const int which = (k + round) % 3;
            if (which == 2) {
                find.push_back(run_find(root));
                if (!is_empty(root)) return 1;
                std::printf("round %d  find   %.3f s\n", round + 1, find.back());
                continue;
            }
            ndf::CleanCounts c;
            std::atomic<std::uint64_t> live{0};
            double cpu = 0;
            const double t = run_cleaner(root, c, which == 1 ? &live : nullptr, &cpu);
            (which == 1 ? counted_cpu : walk_cpu).push_back(cpu);
            if (c.deleted_files != static_cast<std::uint64_t>(files) || c.deleted_dirs != 1000 ||
                c.errors != 0 || !is_empty(root) ||
                (which == 1 && live.load() != c.deleted_files + c.deleted_dirs)) {
                std::fprintf(stderr, "the walk left something behind\n");
                return 1;
            }
            (which == 1 ? counted : walk).push_back(t);
            (which == 1 ? counted_s : plain_s) = t;
            std::printf("round %d  %s %.3f s (CPU %.3f s)\n", round + 1,
                        which == 1 ? "count " : "walk  ", t, cpu);
        }
        cost.push_back(counted_s / plain_s - 1.0);
    }
    const double w = median(walk), n = median(counted), f = median(find);
    std::printf("median of 5: walk %.3f s, walk with live count %.3f s, find %.3f s, "
                "ratio %.2f\n",
                w, n, f, w / f);
    std::printf("live count: %+.1f %% of the walk's time (medians), %+.1f %% (median of the "
                "rounds' own ratios)\n",
                (n / w - 1.0) * 100.0, median(cost) * 100.0);
    std::printf("live count: %+.1f %% of the walk's CPU time (medians %.3f and %.3f s)\n",
                (median(counted_cpu) / median(walk_cpu) - 1.0) * 100.0, median(walk_cpu),
                median(counted_cpu));
    return 0;
}
