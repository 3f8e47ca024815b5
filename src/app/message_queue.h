#pragma once
// The console's message queue: many producers, one consumer (the UI thread), no limit.
#include <QString>
#include <QStringList>

#include <mutex>

namespace ndf {

class MessageQueue {
public:
    void put(const QString& text) {
        std::lock_guard lock(mutex_);
        lines_.append(text);
    }
    // Everything queued so far, oldest first; the queue is left empty.
    QStringList take_all() {
        std::lock_guard lock(mutex_);
        QStringList out;
        out.swap(lines_);
        return out;
    }

private:
    std::mutex mutex_;
    QStringList lines_;
};

} // namespace ndf
