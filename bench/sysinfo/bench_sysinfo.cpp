// Median of 20 gatherings of the whole sheet, the local-address probe included, beside the
// floor (the same facts by bare system calls) and neofetch (a process per run, when present).
#include "floor.h"
#include "info/facts.h"
#include "info/sheet.h"
#include "network/local_address.h"

#include <QCoreApplication>
#include <QProcess>
#include <QStandardPaths>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

namespace {

constexpr int kRuns = 20;

double median_ms(const std::function<void()>& run) {
    run(); // warm the page cache and the loader once
    std::vector<double> ms;
    for (int i = 0; i < kRuns; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        run();
        ms.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0)
                .count());
    }
    std::sort(ms.begin(), ms.end());
    return (ms[kRuns / 2 - 1] + ms[kRuns / 2]) / 2.0;
}

void run_process(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    p.waitForFinished(60000);
}

} // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--floor-once") == 0) {
        std::fputs(floor_sheet("127.0.0.1").c_str(), stdout);
        return 0;
    }
    QCoreApplication app(argc, argv);
    // Loopback: the probe makes the same calls as towards 8.8.8.8, without a route outside.
    const ndf::LocalAddressProbe probe = [] {
        return ndf::probe_local_address(QStringLiteral("127.0.0.1"), 80);
    };
    const auto facts = ndf::system_facts();
    std::printf("%s\n\n", ndf::gather_sheet(*facts, probe).toUtf8().constData());

    const double sheet = median_ms([&] { (void)ndf::gather_sheet(*facts, probe); });
    const double floor = median_ms([] { (void)floor_sheet("127.0.0.1"); });
    std::printf("median of %d, in process:\n", kRuns);
    std::printf("  sheet            %8.3f ms\n", sheet);
    std::printf("  floor            %8.3f ms   sheet / floor = %.2f\n", floor, sheet / floor);

    const QString self = QCoreApplication::applicationFilePath();
    const double floor_proc = median_ms([&] { run_process(self, {"--floor-once"}); });
    std::printf("median of %d, one process per run:\n", kRuns);
    std::printf("  floor process    %8.3f ms\n", floor_proc);
    const QString neofetch = QStandardPaths::findExecutable(QStringLiteral("neofetch"));
    if (neofetch.isEmpty()) {
        std::printf("  neofetch         not installed\n");
        return 0;
    }
    const double neo = median_ms([&] { run_process(neofetch, {"--stdout"}); });
    std::printf("  neofetch         %8.3f ms   neofetch / sheet = %.0f\n", neo, neo / sheet);
    return 0;
}
