#pragma once
// Test fixtures shared by every suite: a private folder standing in for HOME, TMPDIR and the
// application-data folders; a recording sound player; scripted dialogs; an App built on them.
#include "app/app.h"
#include "app/folders.h"
#include "common/env.h"
#include "common/reporter.h"

#include <QStringList>
#include <QTemporaryDir>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>

namespace ndf::test {

// Points HOME, TMPDIR, APPDATA, LOCALAPPDATA, XDG_* at a fresh folder of the test process,
// so that nothing a test does can reach the real home or the machine's /tmp.
void isolate_process_environment();
// The folder made by isolate_process_environment.
QString sandbox_root();
// Removes that folder and all a test left in it.
void remove_sandbox_root();

// The test process's environment, isolated while the object lives; its folder goes with the
// object, whether the tests passed or failed.
class IsolatedEnvironment {
public:
    IsolatedEnvironment() { isolate_process_environment(); }
    ~IsolatedEnvironment() { remove_sandbox_root(); }
    IsolatedEnvironment(const IsolatedEnvironment&) = delete;
    IsolatedEnvironment& operator=(const IsolatedEnvironment&) = delete;
};
// The build folder, which holds the assets as an installed program does.
QString asset_base_dir();

// A fresh folder under the sandbox root, removed with the object.
class ScratchDir {
public:
    ScratchDir();
    QString path() const { return dir_.path(); }
    QString file(const QString& name) const { return dir_.filePath(name); }

private:
    QTemporaryDir dir_;
};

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

// Lines and sounds of one job, in order.
class RecordingReporter final : public Reporter {
public:
    void post(const QString& text) override {
        std::lock_guard lock(mutex_);
        lines_.append(text);
        events_.append(QStringLiteral("post:") + text);
    }
    void sound(const QString& name) override {
        std::lock_guard lock(mutex_);
        sounds_.append(name);
        events_.append(QStringLiteral("sound:") + name);
    }
    QStringList lines() const {
        std::lock_guard lock(mutex_);
        return lines_;
    }
    QStringList sounds() const {
        std::lock_guard lock(mutex_);
        return sounds_;
    }
    // "post:<text>" and "sound:<name>" in the order they happened.
    QStringList events() const {
        std::lock_guard lock(mutex_);
        return events_;
    }

private:
    mutable std::mutex mutex_;
    QStringList lines_, sounds_, events_;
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
        return answer_yes;
    }
    QString save_txt(QWidget*, const QString& proposed) override {
        seen.append("save|" + proposed);
        return save_path;
    }
    QStringList seen;
    bool answer_yes = true;
    QString save_path; // empty: the dialog is cancelled
};

struct AppHarness {
    std::shared_ptr<RecordingPlayer> player = std::make_shared<RecordingPlayer>();
    std::shared_ptr<ScriptedDialogs> dialogs = std::make_shared<ScriptedDialogs>();
    QList<QUrl> opened_urls;
    std::unique_ptr<ScratchDir> home;
    std::unique_ptr<App> app;

    // Settles the folders in a fresh scratch folder and builds the App on the fakes.
    // `configure` may change the outside targets before construction.
    explicit AppHarness(const std::function<void(AppConfig&)>& configure = {});
    ~AppHarness();

    // Waits until every job started through run_thread has ended, then runs the event loop
    // until the queue is drained and queued pane updates are applied.
    bool settle(std::chrono::milliseconds timeout = std::chrono::seconds(30));
    // Waits for the PC sheet that the window gathers by itself 400 ms after start, so that its
    // lines cannot land between the lines of a job the test starts next.
    bool settle_first_info(std::chrono::milliseconds timeout = std::chrono::seconds(30));
    QString console() const;
};

// Runs the event loop until `done` holds or the time runs out.
bool wait_until(const std::function<bool()>& done,
                std::chrono::milliseconds timeout = std::chrono::seconds(30));

} // namespace ndf::test
