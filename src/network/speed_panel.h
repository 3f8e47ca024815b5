#pragma once
// The speed panel under the Internet page's buttons: the phase of the run under way with a
// progress bar, then one bar per counted server and the result in large text, drawn to fit
// whatever height the column leaves.
#include "network/speedtest.h"

#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>

namespace ndf {

class SpeedPanel : public QWidget {
public:
    explicit SpeedPanel(QWidget* parent);

    // From a run's job, through the UI thread. A run with a higher number than the one shown
    // takes the panel over with its first phase; an older run's events are dropped.
    void phase(int run, const SpeedTestProgress& phase);
    void finished(int run, const SpeedTestOutcome& outcome);
    // The job is over, whether or not it got to `finished`.
    void ended(int run);

    bool busy() const { return state_ == State::Running; }
    // What the panel shows, as text (its accessible description).
    QString shown_text() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    enum class State { Idle, Running, Done, Broken };
    void describe();
    void paint_state(class QPainter& p);
    void paint_running(class QPainter& p, const QRect& area);
    int paint_result(class QPainter* p, const QRect& area, int largest_pt);
    int paint_latency(class QPainter* p, const QRect& area, bool compact, bool width = false);
    void paint_tight(class QPainter& p, const QRect& area);
    void paint_bars(class QPainter& p, const QRect& area);

    State state_ = State::Idle;
    int run_ = 0;
    SpeedTestProgress phase_;
    SpeedTestOutcome figures_;
    // Since the phase (or the lone measurement under way) began: its bar moves by the time.
    QElapsedTimer since_;
    QTimer tick_;
};

} // namespace ndf
