// The System maintenance actions of the window: the Cleaning page, DNS and the cleaner.
#include "app/app.h"
#include "ui/page_parts.h"

#include "app/folders.h"
#include "app/followed_views.h"
#include "common/env.h"
#include "system/clean_card.h"
#include "system/clean_page.h"
#include "system/cleaner.h"
#include "system/command_runner.h"
#include "system/dns_jobs.h"

#include <QCoreApplication>

#include <atomic>
#include <memory>

namespace ndf {

namespace {

// Hands what a run tells to the card.
class CardWatcher final : public CleanWatcher {
public:
    explicit CardWatcher(const RunFeed<CleanCard>& feed) : feed_(feed) {}
    void root_started(const QString& root) override {
        feed_.send([root](CleanCard& card, int run) { card.root_started(run, root); });
    }
    void finished(const CleanSummary& summary) override {
        feed_.send([summary](CleanCard& card, int run) { card.finished(run, summary); });
    }

private:
    const RunFeed<CleanCard>& feed_;
};

} // namespace

void App::_clean() {
    const CleanPageButtons b = build_clean_page(page_body(tab_clean));
    on_click(b.clean, [this] { clean_windows_cache(); });
    on_click(b.flush_dns, [this] { flush_dns(); });
    on_click(b.reset_dns, [this] { reset_dns(); });
    on_click(b.report, [this] { make_report(); });
    on_click(b.preview, [this] { preview_cleaning(); });
    views_->clean_card = b.last;
}

void App::flush_dns() {
    run_thread([this] { flush_dns_job(reporter(), hidden_run); });
}

void App::reset_dns() {
    run_thread([this] { reset_dns_job(reporter(), hidden_run); });
}

void App::clean_windows_cache() {
    start_cleaning(true);
}

void App::preview_cleaning() {
    start_cleaning(false);
}

void App::start_cleaning(bool remove) {
    const EnvSnapshot env = EnvSnapshot::from_process();
    const QStringList targets = clean_targets(env);
    // The vault, its key and the program itself must survive a cleaning of whatever folder
    // holds them: the data folder falls back under the temporary folder, the program may be
    // run from inside it, and TMPDIR may be set anywhere.
    CleanGuards guards = clean_guards(env);
    guards.spared = {folders().user_dir, folders().data_dir, folders().key_dir,
                     QCoreApplication::applicationDirPath(), folders().base_dir};
    // Each run counts on its own; the card follows the latest started.
    auto progress = std::make_shared<std::atomic<std::uint64_t>>(0);
    CleanCard* card = views_->clean_card;
    const RunFeed<CleanCard> feed(this, card, card ? card->begin(!remove, progress) : 0);
    start_run(
        *this, feed,
        [this, targets, guards, remove, progress](const RunFeed<CleanCard>& feed) {
            CardWatcher watcher(feed);
            clean_job(reporter(), targets, guards, scan_busy_files,
                      {remove, progress.get(), &watcher});
        },
        [](CleanCard* card, int run) {
            if (card) card->ended(run);
        });
}

} // namespace ndf
