#pragma once
// The window's half of the test support: a recording sound player, scripted dialogs and an
// App built on them, for the tests that drive the window.
#include "app/app.h"
#include "app/app_deps.h"
#include "app/folders.h"
#include "support/net_portable.h"
#include "support/test_env.h"

#include <QList>
#include <QPushButton>
#include <QStringList>
#include <QUrl>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

namespace ndf::test {

// The button of `page` that reads `label`, or nullptr: callers assert before they click.
inline QPushButton* button(QWidget* page, const QString& label) {
    for (QPushButton* b : page->findChildren<QPushButton*>())
        if (b->text() == label) return b;
    return nullptr;
}

class RecordingPlayer final : public SoundPlayer {
public:
    void play(const QString& name) override {
        std::lock_guard lock(mutex_);
        played_.append(name);
    }
    QStringList played() const {
        std::lock_guard lock(mutex_);
        return played_;
    }
    int count(const QString& name) const { return played().count(name); }
    void clear() {
        std::lock_guard lock(mutex_);
        played_.clear();
    }

private:
    mutable std::mutex mutex_;
    QStringList played_;
};

// Dialogs answered by the test. Every call is recorded as "kind|title|text".
class ScriptedDialogs final : public Dialogs {
public:
    void info(QWidget*, const QString& t, const QString& x) override {
        seen.append("info|" + t + "|" + x);
    }
    void warning(QWidget*, const QString& t, const QString& x) override {
        seen.append("warning|" + t + "|" + x);
    }
    void error(QWidget*, const QString& t, const QString& x) override {
        seen.append("error|" + t + "|" + x);
    }
    bool ask_yes_no(QWidget*, const QString& t, const QString& x) override {
        seen.append("ask|" + t + "|" + x);
        return answers.isEmpty() ? answer_yes : answers.takeFirst();
    }
    QString save_txt(QWidget*, const QString& proposed) override {
        seen.append("save|" + proposed);
        return save_path;
    }
    QStringList seen;
    bool answer_yes = true;
    QList<bool> answers; // the next questions' answers, in order, before answer_yes
    QString save_path;   // empty: the dialog is cancelled
};

// A TCP port on 127.0.0.1, bound and never listened on while the object lives: connecting
// to it is refused at once, and no other program can take it meanwhile.
struct ClosedPort {
    ClosedPort();
    ~ClosedPort();
    ClosedPort(const ClosedPort&) = delete;
    ClosedPort& operator=(const ClosedPort&) = delete;
    net::Socket socket = net::kNoSocket;
    std::uint16_t port = 0;
};

// Every outside target of `config` moved to 127.0.0.1 (on `port` where it has one), with the
// labels and names it shows kept. The site's address stays: the harness only records what
// would be opened.
void close_outside_targets(AppConfig& config, std::uint16_t port);

// An App on fakes, in a fresh scratch folder. It starts from a closed configuration: every
// outside target is 127.0.0.1, on a port the harness holds bound without listening for its
// whole life, so that a connection is refused at once, with or without a network namespace;
// the ping hosts are 127.0.0.1. The test's own `configure` is applied after that, and
// `adjust` may replace the App's other fakes.
struct AppHarness {
    std::shared_ptr<RecordingPlayer> player = std::make_shared<RecordingPlayer>();
    std::shared_ptr<ScriptedDialogs> dialogs = std::make_shared<ScriptedDialogs>();
    QList<QUrl> opened_urls;
    std::unique_ptr<ScratchDir> home;
    std::unique_ptr<App> app;

    explicit AppHarness(const std::function<void(AppConfig&)>& configure = {},
                        const std::function<void(AppDeps&)>& adjust = {});
    ~AppHarness();
    AppHarness(const AppHarness&) = delete;
    AppHarness& operator=(const AppHarness&) = delete;

    // Waits until every job started through run_thread has ended, then runs the event loop
    // until the queue is drained and queued pane updates are applied.
    bool settle(std::chrono::milliseconds timeout = std::chrono::seconds(30));
    // Waits for the PC sheet that the window gathers by itself 400 ms after start, so that its
    // lines cannot land between the lines of a job the test starts next.
    bool settle_first_info(std::chrono::milliseconds timeout = std::chrono::seconds(30));
    QString console() const;
    // The closed port of every outside target.
    std::uint16_t closed_port() const { return closed_.port; }

private:
    ClosedPort closed_;
};

// The program's own widget of that object name under `root`, as a `T`; null when none is.
template <class T> T* named(QWidget* root, const char* name) {
    return dynamic_cast<T*>(root->findChild<QWidget*>(QString::fromLatin1(name)));
}

} // namespace ndf::test
