#pragma once
// A watcher that keeps what a cleaning run told: the roots it started, in order, and its summary.
#include "system/cleaner.h"

#include <QStringList>

namespace ndf::test {

class KeepRun final : public CleanWatcher {
public:
    void root_started(const QString& root) override { roots.append(root); }
    void finished(const CleanSummary& s) override { summary = s; }
    QStringList roots;
    CleanSummary summary;
};

} // namespace ndf::test
