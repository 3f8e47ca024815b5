// The cleaner's walk against `find DIR -mindepth 1 -delete` on identical trees.
//
//   bench_clean CASE DIR WALKER...   CASE: tree (100,000 files of 16 bytes in 1,000
//                                    folders), flat (100,000 files in one folder), big
//                                    (1,000 files of 1 MiB in 10 folders) or million
//                                    (1,000,000 empty files in one folder); DIR an empty folder
//                                    of the benchmark's own (see run.sh); each WALKER a
//                                    bench_clean binary (this one, or one built from another
//                                    revision) that walks the tree once
//   bench_clean scan [PROCESSES FILES_PER_PROCESS] [WALKER...]
//                                    the open-file scan while PROCESSES children (2,000) each
//                                    hold FILES_PER_PROCESS files (25) open
//   bench_clean --walk DIR           one walk, the open-file and lock scans included
//   bench_clean --walk-counted DIR   the same, raising the live count the window shows
//   bench_clean --scan               one open-file scan
// NDF_BENCH_FLOOR=1 adds the floor: one `rm -rf` per top folder, 4 at once.
// NDF_BENCH_COUNT=1 adds each walker again with the live count, to time what it costs.
// NDF_BENCH_NAMES=template|hex names the files otherwise (see file_name).
//
// Every run is a child process of its own, timed from its start to its end (wall), with
// the CPU time and peak memory the kernel gives for it; 5 rounds, the order rotating each
// round so that no contender always meets a warmer cache; medians printed at the end.
#include "system/clean_walk.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

struct Shape {
    int top, sub, files_per_dir;
    long files;
    std::size_t size;
};

Shape shape_of(const std::string& name) {
    if (name == "tree") return {10, 99, 100, 100000, 16}; // 10 + 990 folders
    if (name == "flat") return {1, 0, 100000, 100000, 16};
    if (name == "big") return {10, 0, 100, 1000, 1 << 20};
    if (name == "million") return {1, 0, 1000000, 1000000, 0};
    std::fprintf(stderr, "unknown case %s\n", name.c_str());
    std::exit(2);
}

// NDF_BENCH_NAMES: "counter" (f123.tmp, the default), "template"
// (cache-entry-000000000123.tmp, 28 characters) or "hex" (28 random hex digits).
std::string file_name(int f) {
    static const std::string kind =
        std::getenv("NDF_BENCH_NAMES") ? std::getenv("NDF_BENCH_NAMES") : "";
    if (kind == "template") {
        char b[40];
        std::snprintf(b, sizeof b, "cache-entry-%012d.tmp", f);
        return b;
    }
    if (kind == "hex") {
        static std::mt19937_64 random(f);
        std::string n(28, '0');
        for (char& c : n)
            c = "0123456789abcdef"[random() & 15];
        return n;
    }
    return "f" + std::to_string(f) + ".tmp";
}

void make_tree(const std::string& root, const Shape& s) {
    const std::string data(s.size, 'x');
    long files = 0;
    auto fill = [&](const std::string& dir) {
        for (int f = 0; f < s.files_per_dir && files < s.files; ++f, ++files) {
            const std::string p = dir + "/" + file_name(f);
            const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            if (fd < 0 ||
                ::write(fd, data.data(), data.size()) != static_cast<ssize_t>(data.size()))
                std::abort();
            ::close(fd);
        }
    };
    for (int t = 0; t < s.top; ++t) {
        const std::string top = root + "/t" + std::to_string(t);
        ::mkdir(top.c_str(), 0755);
        fill(top);
        for (int i = 0; i < s.sub; ++i) {
            const std::string sub = top + "/s" + std::to_string(i);
            ::mkdir(sub.c_str(), 0755);
            fill(sub);
        }
    }
    ::sync();
}

long dirs_of(const Shape& s) {
    return static_cast<long>(s.top) * (1 + s.sub);
}

struct Run {
    double wall = 0, cpu = 0; // seconds
    long max_rss_kb = 0;
    int status = 0;
};

double seconds(const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
}

Run run(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const auto t0 = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    Run r;
    rusage ru{};
    ::wait4(pid, &r.status, 0, &ru);
    r.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    r.cpu = seconds(ru.ru_utime) + seconds(ru.ru_stime);
    r.max_rss_kb = ru.ru_maxrss;
    return r;
}

bool is_empty(const std::string& root) {
    const std::string cmd = "test -z \"$(ls -A '" + root + "')\"";
    return std::system(cmd.c_str()) == 0;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

struct Contender {
    std::string name;
    std::vector<std::string> argv;
    std::vector<double> wall, cpu, rss;
    double empty_rss = 0; // the same walker's peak on an empty folder, kB
};

void report(const std::vector<Contender>& cs) {
    const double base = median(cs.back().wall), base_cpu = median(cs.back().cpu);
    std::printf("median of %zu:\n", cs.back().wall.size());
    for (const Contender& c : cs) {
        std::printf("  %-40s wall %7.3f s (%.2f x last)  cpu %7.3f s (%.2f x last)  peak %6.1f MB",
                    c.name.c_str(), median(c.wall), median(c.wall) / base, median(c.cpu),
                    median(c.cpu) / base_cpu, median(c.rss) / 1024.0);
        // The walk's own growth: its peak less the same walker's peak on an empty folder.
        if (c.empty_rss > 0)
            std::printf("  growth %6.1f MB", (median(c.rss) - c.empty_rss) / 1024.0);
        std::printf("\n");
    }
}

int walk_once(const std::string& root, bool counted) {
    std::atomic<std::uint64_t> gone{0};
    ndf::CleanOptions o;
    o.busy.open = ndf::read_open_files();
    o.busy.locked = ndf::read_locked_files();
    if (counted) o.progress = &gone;
    ndf::CleanCounts c;
    ndf::clean_root(root, o, c);
    return c.errors == 0 ? 0 : 1;
}

int compare_walks(const std::string& name, const std::string& root,
                  const std::vector<std::string>& walkers) {
    const Shape s = shape_of(name);
    std::vector<Contender> cs;
    for (const std::string& w : walkers) {
        cs.push_back({w, {w, "--walk", root}, {}, {}, {}});
        if (std::getenv("NDF_BENCH_COUNT"))
            cs.push_back({w + " + live count", {w, "--walk-counted", root}, {}, {}, {}});
    }
    // The floor: one rm per top folder, 4 at once, none of the cleaner's rules.
    if (std::getenv("NDF_BENCH_FLOOR"))
        cs.push_back({"rm, 4 at once (floor)",
                      {"sh", "-c", "cd \"$0\" && ls | xargs -P4 -n1 rm -rf", root},
                      {},
                      {},
                      {}});
    cs.push_back({"find -delete", {"find", root, "-mindepth", "1", "-delete"}, {}, {}, {}});
    for (Contender& c : cs)
        if (c.argv.size() == 3 && c.argv[1].starts_with("--walk")) {
            const Run r = run(c.argv); // the folder is empty yet
            c.empty_rss = static_cast<double>(r.max_rss_kb);
        }
    const char* rounds_env = std::getenv("NDF_BENCH_ROUNDS");
    const int rounds = rounds_env && std::atoi(rounds_env) > 0 ? std::atoi(rounds_env) : 5;
    for (int round = 0; round < rounds; ++round) {
        for (std::size_t k = 0; k < cs.size(); ++k) {
            Contender& c = cs[(k + static_cast<std::size_t>(round)) % cs.size()];
            make_tree(root, s);
            const Run r = run(c.argv);
            if (!WIFEXITED(r.status) || WEXITSTATUS(r.status) != 0 || !is_empty(root)) {
                std::fprintf(stderr, "%s left something behind\n", c.name.c_str());
                return 1;
            }
            c.wall.push_back(r.wall);
            c.cpu.push_back(r.cpu);
            c.rss.push_back(static_cast<double>(r.max_rss_kb));
            std::printf("round %d  %-40s %.3f s  cpu %.3f s\n", round + 1, c.name.c_str(), r.wall,
                        r.cpu);
            std::fflush(stdout);
        }
    }
    std::printf("%s: %ld files, %ld folders\n", name.c_str(), s.files, dirs_of(s));
    report(cs);
    return 0;
}

int scan_once() {
    const auto t0 = std::chrono::steady_clock::now();
    const std::size_t n = ndf::read_open_files().size();
    const double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::printf("%zu files %.4f s\n", n, t);
    return 0;
}

// Children that each hold `per` files open, until they are killed.
int compare_scans(int processes, int per, const std::vector<std::string>& walkers) {
    const char* tmp = std::getenv("TMPDIR");
    std::string base = std::string(tmp && *tmp ? tmp : "/tmp") + "/bench-scan-XXXXXX";
    std::vector<char> tmpl(base.begin(), base.end());
    tmpl.push_back(0);
    if (!::mkdtemp(tmpl.data())) return 1;
    const std::string root = tmpl.data();
    std::vector<std::string> files;
    for (int i = 0; i < per; ++i) {
        files.push_back(root + "/f" + std::to_string(i));
        const int fd = ::open(files.back().c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        if (fd < 0) return 1;
        ::close(fd);
    }
    std::vector<pid_t> kids;
    for (int p = 0; p < processes; ++p) {
        int ready[2];
        if (::pipe(ready) != 0) break;
        const pid_t pid = ::fork();
        if (pid < 0) break;
        if (pid == 0) {
            ::close(ready[0]);
            for (const std::string& f : files)
                ::open(f.c_str(), O_RDONLY);
            char ok = 1;
            if (::write(ready[1], &ok, 1) != 1) ::_exit(1);
            ::pause();
            ::_exit(0);
        }
        ::close(ready[1]);
        char ok = 0;
        if (::read(ready[0], &ok, 1) != 1) break;
        ::close(ready[0]);
        kids.push_back(pid);
    }
    std::printf("%zu processes holding %zu files each\n", kids.size(), files.size());
    std::vector<Contender> cs;
    for (const std::string& w : walkers)
        cs.push_back({w, {w, "--scan"}, {}, {}, {}});
    for (int round = 0; round < 5; ++round)
        for (std::size_t k = 0; k < cs.size(); ++k) {
            Contender& c = cs[(k + static_cast<std::size_t>(round)) % cs.size()];
            const Run r = run(c.argv);
            c.wall.push_back(r.wall);
            c.cpu.push_back(r.cpu);
            c.rss.push_back(static_cast<double>(r.max_rss_kb));
            std::printf("round %d  %-40s %.3f s  cpu %.3f s\n", round + 1, c.name.c_str(), r.wall,
                        r.cpu);
            std::fflush(stdout);
        }
    for (pid_t pid : kids)
        ::kill(pid, SIGKILL);
    for (pid_t pid : kids)
        ::waitpid(pid, nullptr, 0);
    for (const std::string& f : files)
        ::unlink(f.c_str());
    ::rmdir(root.c_str());
    report(cs);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> a(argv + 1, argv + argc);
    if (a.size() == 2 && a[0] == "--walk") return walk_once(a[1], false);
    if (a.size() == 2 && a[0] == "--walk-counted") return walk_once(a[1], true);
    if (a.size() == 1 && a[0] == "--scan") return scan_once();
    if (!a.empty() && a[0] == "scan") {
        std::size_t at = 1;
        int processes = 2000, per = 25;
        if (a.size() >= 3 && std::isdigit(static_cast<unsigned char>(a[1][0]))) {
            processes = std::atoi(a[1].c_str());
            per = std::atoi(a[2].c_str());
            at = 3;
        }
        std::vector<std::string> walkers(a.begin() + static_cast<std::ptrdiff_t>(at), a.end());
        if (walkers.empty()) walkers.push_back(argv[0]);
        return compare_scans(processes, per, walkers);
    }
    if (a.size() >= 2) {
        std::vector<std::string> walkers(a.begin() + 2, a.end());
        if (walkers.empty()) walkers.push_back(argv[0]);
        return compare_walks(a[0], a[1], walkers);
    }
    std::fprintf(stderr, "usage: bench_clean tree|flat|big DIR [WALKER...]\n"
                         "       bench_clean scan [PROCESSES FILES_PER_PROCESS] [WALKER...]\n");
    return 2;
}
