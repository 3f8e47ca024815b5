// Start-up of the program against an empty Qt window, each a whole process of its own: the time
// from the start of the process to the first MapNotify of its window and to the first paint
// (the first Damage event on that window), both seen by an X client of the bench's own, with
// the peak memory (VmHWM) and the CPU time of the process at its first paint. The two are run
// alternately (ABBA), after one warming run each; the figures are medians.
// Run through scripts/sandbox (it gives the X display):
//   scripts/sandbox build/bench/startup/bench_startup [N]
//   scripts/sandbox build/bench/startup/bench_startup N --app "CMD ARGS" --empty "CMD ARGS"
// Without --app and --empty: the program built beside this bench and ndf_empty_window.
#include <xcb/damage.h>
#include <xcb/xcb.h>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

double now_ms() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

long peak_rss_kib(pid_t pid) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(f, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
    return -1;
}

// CPU time of every thread of `pid` so far, from schedstat (nanoseconds, unlike /proc/PID/stat).
double cpu_ms(pid_t pid) {
    const std::string dir = "/proc/" + std::to_string(pid) + "/task";
    DIR* d = opendir(dir.c_str());
    if (!d) return -1;
    double total = 0;
    while (dirent* e = readdir(d)) {
        if (e->d_name[0] == '.') continue;
        std::ifstream f(dir + "/" + e->d_name + "/schedstat");
        double ns = 0;
        if (f >> ns) total += ns / 1e6;
    }
    closedir(d);
    return total;
}

struct Sample {
    double map_ms = -1, paint_ms = -1, cpu_ms = -1;
    long kib = -1;
};

class Watcher {
public:
    Watcher() {
        c_ = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(c_)) {
            std::fprintf(stderr, "bench_startup: no X display (run it through scripts/sandbox)\n");
            std::exit(2);
        }
        root_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
        const xcb_query_extension_reply_t* ext = xcb_get_extension_data(c_, &xcb_damage_id);
        if (!ext || !ext->present) {
            std::fprintf(stderr, "bench_startup: the X server has no DAMAGE extension\n");
            std::exit(2);
        }
        damage_event_ = ext->first_event + XCB_DAMAGE_NOTIFY;
        free(xcb_damage_query_version_reply(c_, xcb_damage_query_version(c_, 1, 1), nullptr));
        const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(c_, root_, XCB_CW_EVENT_MASK, &mask);
        xcb_flush(c_);
    }
    ~Watcher() { xcb_disconnect(c_); }

    Sample run(const std::vector<std::string>& command) {
        std::vector<char*> argv;
        for (const std::string& a : command)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        posix_spawn_file_actions_t files;
        posix_spawn_file_actions_init(&files);
        posix_spawn_file_actions_addopen(&files, 1, "/dev/null", O_WRONLY, 0);
        Sample s;
        pid_t pid = 0;
        const double start = now_ms();
        if (posix_spawnp(&pid, argv[0], &files, nullptr, argv.data(), environ) != 0) {
            std::fprintf(stderr, "bench_startup: cannot start %s\n", argv[0]);
            std::exit(2);
        }
        posix_spawn_file_actions_destroy(&files);

        xcb_window_t target = XCB_NONE;
        const double give_up = start + 60000;
        while (s.paint_ms < 0) {
            xcb_generic_event_t* ev = next_event(give_up);
            if (!ev) break;
            const double at = now_ms();
            const uint8_t type = ev->response_type & 0x7f;
            if (type == XCB_CREATE_NOTIFY) {
                // Watched from its creation, before anything can be drawn in it.
                const auto* e = reinterpret_cast<xcb_create_notify_event_t*>(ev);
                const xcb_damage_damage_t d = xcb_generate_id(c_);
                xcb_damage_create(c_, d, e->window, XCB_DAMAGE_REPORT_LEVEL_NON_EMPTY);
                xcb_flush(c_);
            } else if (type == XCB_MAP_NOTIFY && target == XCB_NONE) {
                // The window is the first large one mapped: helper windows are tiny or unmapped.
                const auto* e = reinterpret_cast<xcb_map_notify_event_t*>(ev);
                xcb_get_geometry_reply_t* g =
                    xcb_get_geometry_reply(c_, xcb_get_geometry(c_, e->window), nullptr);
                if (g && g->width >= 200 && g->height >= 200) {
                    target = e->window;
                    s.map_ms = at - start;
                }
                free(g);
            } else if (type == damage_event_ && target != XCB_NONE) {
                const auto* e = reinterpret_cast<xcb_damage_notify_event_t*>(ev);
                if (e->drawable == target) {
                    s.paint_ms = at - start;
                    s.kib = peak_rss_kib(pid);
                    s.cpu_ms = cpu_ms(pid);
                }
            }
            free(ev);
        }
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        // The next run starts on a screen without this one's windows.
        while (target != XCB_NONE) {
            xcb_generic_event_t* ev = next_event(now_ms() + 2000);
            if (!ev) break;
            const bool gone = (ev->response_type & 0x7f) == XCB_DESTROY_NOTIFY &&
                              reinterpret_cast<xcb_destroy_notify_event_t*>(ev)->window == target;
            free(ev);
            if (gone) break;
        }
        while (xcb_generic_event_t* ev = xcb_poll_for_event(c_))
            free(ev);
        if (s.paint_ms < 0) {
            std::fprintf(stderr, "bench_startup: %s showed no window within 60 s\n", argv[0]);
            std::exit(2);
        }
        return s;
    }

private:
    xcb_generic_event_t* next_event(double deadline) {
        for (;;) {
            if (xcb_generic_event_t* ev = xcb_poll_for_event(c_)) return ev;
            if (xcb_connection_has_error(c_)) return nullptr;
            const double left = deadline - now_ms();
            if (left <= 0) return nullptr;
            pollfd p{xcb_get_file_descriptor(c_), POLLIN, 0};
            poll(&p, 1, static_cast<int>(left) + 1);
        }
    }

    xcb_connection_t* c_ = nullptr;
    xcb_window_t root_ = XCB_NONE;
    uint8_t damage_event_ = 0;
};

std::vector<std::string> words(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> out;
    for (std::string w; in >> w;)
        out.push_back(w);
    return out;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

struct Figures {
    std::vector<double> map, paint, cpu, mib;
    void add(const Sample& s) {
        map.push_back(s.map_ms);
        paint.push_back(s.paint_ms);
        cpu.push_back(s.cpu_ms);
        mib.push_back(s.kib / 1024.0);
    }
};

void print_row(const char* name, const Figures& f) {
    std::printf("%-14s %8.1f ms %8.1f ms %8.1f ms %8.1f MiB   (map %.1f-%.1f)\n", name,
                median(f.map), median(f.paint), median(f.cpu), median(f.mib),
                *std::min_element(f.map.begin(), f.map.end()),
                *std::max_element(f.map.begin(), f.map.end()));
}

std::string beside_self(const std::string& relative) {
    char self[4096] = {};
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    std::string dir = n > 0 ? std::string(self, n) : std::string("./bench_startup");
    return dir.substr(0, dir.rfind('/') + 1) + relative;
}

} // namespace

int main(int argc, char** argv) {
    int runs = 10;
    std::vector<std::string> app = {beside_self("../../norvane-diduviz-free")};
    std::vector<std::string> empty = {beside_self("ndf_empty_window")};
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--app") && i + 1 < argc) {
            app = words(argv[++i]);
        } else if (!std::strcmp(argv[i], "--empty") && i + 1 < argc) {
            empty = words(argv[++i]);
        } else if (std::atoi(argv[i]) > 0) {
            runs = std::atoi(argv[i]);
        } else {
            std::fprintf(stderr, "usage: bench_startup [N] [--app \"CMD\"] [--empty \"CMD\"]\n");
            return 2;
        }
    }
    Watcher watcher;
    watcher.run(app); // the file cache, the font cache and the vault made once
    watcher.run(empty);
    Figures a, e;
    for (int i = 0; i < runs; ++i) {
        if (i % 2 == 0) {
            a.add(watcher.run(app));
            e.add(watcher.run(empty));
        } else {
            e.add(watcher.run(empty));
            a.add(watcher.run(app));
        }
    }
    std::printf("%d alternated runs each, medians; whole processes from their start\n", runs);
    std::printf("%-14s %11s %11s %11s %12s\n", "", "first map", "first paint", "CPU", "peak RSS");
    print_row("empty window", e);
    print_row("program", a);
    std::printf("%-14s %9.2f x  %9.2f x  %9.2f x  %9.2f x\n", "ratio",
                median(a.map) / median(e.map), median(a.paint) / median(e.paint),
                median(a.cpu) / median(e.cpu), median(a.mib) / median(e.mib));
    return 0;
}
