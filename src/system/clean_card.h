#pragma once
// The « Dernier nettoyage » card: the run under way (its root, a live count, a busy bar),
// then the figures of the run that ended, one row per root. Several runs may go at once:
// each keeps its own figures and the card follows the latest started.
#include "system/cleaner.h"

#include <QFrame>

#include <atomic>
#include <cstdint>
#include <memory>

class QGridLayout;
class QLabel;
class QProgressBar;
class QTimer;

namespace ndf {

class CleanCard : public QFrame {
public:
    explicit CleanCard(QWidget* parent);

    // A run starts: the card now follows it. `progress` is the run's own live count.
    int begin(bool preview, std::shared_ptr<const std::atomic<std::uint64_t>> progress);
    // From the run's job, through the UI thread.
    void root_started(int run, const QString& root);
    void finished(int run, const CleanSummary& summary);
    // The job is over, whether or not it got to `finished`.
    void ended(int run);

    bool busy() const;
    // What the card shows, as text (its accessible description).
    QString shown_text() const;

protected:
    // Reached with Tab: the 2 px ring of every other stop, inside its border.
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh_count();
    void clear_table();
    void show_summary(const CleanSummary& summary);

    int latest_ = 0;
    bool preview_ = false;
    bool running_ = false;
    bool got_summary_ = false;
    QString root_;
    std::shared_ptr<const std::atomic<std::uint64_t>> progress_;
    QLabel* status_ = nullptr;
    QLabel* count_ = nullptr;
    QProgressBar* bar_ = nullptr;
    QWidget* table_ = nullptr;
    QGridLayout* grid_ = nullptr;
    QLabel* largest_title_ = nullptr;
    QWidget* largest_ = nullptr;
    QGridLayout* largest_grid_ = nullptr;
    QTimer* timer_ = nullptr;
};

} // namespace ndf
