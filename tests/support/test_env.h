#pragma once
// The core half of the test support, on Qt Core alone: a private folder standing in for HOME,
// TMPDIR and the application-data folders, scratch folders, a recording reporter. The window's
// half (support/app_harness.h) adds the App built on fakes.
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

// Runs the event loop until `done` holds or the time runs out.
bool wait_until(const std::function<bool()>& done,
                std::chrono::milliseconds timeout = std::chrono::seconds(30));

} // namespace ndf::test
