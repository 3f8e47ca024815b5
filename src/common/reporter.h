#pragma once
// What a job may do to the outside world: post console lines and play sounds.
// The App passes its own; tests pass a recorder.
#include <QString>

namespace ndf {

class Reporter {
public:
    virtual ~Reporter() = default;
    virtual void post(const QString& text) = 0;
    virtual void sound(const QString& name) = 0;
};

} // namespace ndf
