#pragma once
// The main window: owns the pages, the message queue and every action. Each action is a
// thin UI-thread operation that hands its job (a free function of its subsystem) to
// run_thread; the operations of each subsystem live in their own wiring_*.cpp.
#include "app/dialogs.h"
#include "app/jobs.h"
#include "app/message_queue.h"
#include "app/sounds.h"
#include "common/reporter.h"
#include "network/settle_rule.h"

#include <QPointer>
#include <QString>
#include <QUrl>
#include <QWidget>

#include <atomic>
#include <functional>
#include <memory>
#include <utility>

class QAbstractSpinBox;
class QCheckBox;
class QFocusFrame;
class QFrame;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;

namespace ndf {

struct AppConfig;
struct AppDeps;
struct DownloadFigures;
struct ExportRow;
struct FollowedViews;
class HealthLines;
class ListingMenu;
class ProxyRoutes;
class SecretClipboard;

class App : public QWidget {
    Q_OBJECT
public:
    // On the real outside world; tests give their fakes (app/app_deps.h).
    App();
    explicit App(AppDeps deps);
    ~App() override;

    // Tab pages.
    QTabWidget* nb = nullptr;
    QWidget* tab_home = nullptr;
    QWidget* tab_clean = nullptr;
    QWidget* tab_net = nullptr;
    QWidget* tab_info = nullptr;
    QWidget* tab_tools = nullptr;
    QWidget* tab_report = nullptr;

    // Panes and form fields.
    QPlainTextEdit* output = nullptr;
    QPlainTextEdit* info_text = nullptr;
    QPlainTextEdit* report_text = nullptr;
    QPlainTextEdit* pwd_list = nullptr;
    QLineEdit* service = nullptr;
    QLineEdit* username = nullptr;
    QLineEdit* pwd = nullptr;
    QAbstractSpinBox* length = nullptr;
    QCheckBox* sound_toggle = nullptr;
    QPushButton* site_button = nullptr;

    // Shell.
    void go_tab(QWidget* tab, std::function<void()> action = {});
    void on_tab_changed(int index);
    QFrame* card(QWidget* parent, const QString& title);

    // Console and jobs.
    void post(const QString& text);
    void log(const QString& text);
    void _poll();
    // One drain of the queue into the console, without arming the next.
    void drain();
    void run_thread(std::function<void()> job);
    // Hands a finished text to the UI thread, which replaces the pane's text in one step.
    void show_in_pane(QPlainTextEdit* pane, const QString& text);

    // Sounds.
    void sound(const QString& name);
    std::function<void()> click(std::function<void()> command);
    // Connects a push button to `command`, wrapped by click.
    void on_click(QPushButton* button, std::function<void()> command);

    // Actions (each Part's operations).
    void flush_dns();
    void reset_dns();
    void clean_windows_cache();
    // « Aperçu du nettoyage »: the cleaning's walk, removing nothing.
    void preview_cleaning();
    void run_ping(const QString& host, const QString& name);
    void local_ip();
    void public_ip();
    // Once at a time: a press while a run is under way starts nothing.
    void run_speedtest();
    bool speedtest_running() const;
    // `proxies`: those the speed test decided before its clock; none, decided per request.
    // `settle`: when the measurement may end before `seconds` (the confirmation's).
    DownloadFigures measure_download_server(const QString& url, double seconds = 8.0,
                                            int workers = 16,
                                            std::shared_ptr<const ProxyRoutes> proxies = {},
                                            const SettleRule& settle = {});
    void show_pc_info();
    void make_report();
    void save_report();
    void gen_pwd();
    void copy_pwd();
    void save_pwd();
    void refresh_passwords();
    // The listing menu's two items, for the entry of the line where it was opened.
    void copy_entry_password(const ExportRow& entry);
    void copy_entry_username(const ExportRow& entry);
    void export_passwords();
    void open_site();

    // A failure the user must know of: an "Erreur" box, and the same text on the error output.
    void show_failure(const QString& text);
    // True, with its box, when `path` leads to one of the program's own files.
    bool refuse_program_file(const QString& path);
    // Whether a save may go to `path`: never onto the program's own files, and onto another
    // existing file only once the user said yes (the save dialogs ask nothing themselves).
    bool may_write_to(const QString& path);

    // For jobs: a Reporter that posts and sounds through this window.
    Reporter& reporter() { return *reporter_; }
    const AppConfig& config() const;
    Dialogs& dialogs();
    // For tests: the jobs started through run_thread.
    JobTracker& jobs() { return *jobs_; }

private:
    void _init_vault();
    void _build_style();
    void _build_ui();
    QWidget* _build_header();
    // Puts the focus ring around the check box or an entry or pane that has the focus.
    void _follow_focus(QWidget* now);
    void _home();
    void _clean();
    void _net();
    void _info();
    void _tools();
    void _report();
    void start_cleaning(bool remove);

    std::unique_ptr<AppDeps> deps_;
    MessageQueue q;
    std::atomic<bool> sound_enabled_{true};
    std::atomic<bool> toggle_exists_{false};
    std::shared_ptr<JobTracker> jobs_ = std::make_shared<JobTracker>();
    std::unique_ptr<Reporter> reporter_;
    QPointer<QFocusFrame> focus_frame_;
    ListingMenu* listing_menu_ = nullptr;         // a child of pwd_list
    HealthLines* health_lines_ = nullptr;         // a child of the window
    SecretClipboard* secret_clipboard_ = nullptr; // a child of the window
    std::unique_ptr<FollowedViews> views_;        // the pages' views of their runs
};

// Runs the event loop; when it ends, ends the process at once with its status, without
// running destructors under jobs that are still working.
[[noreturn]] void run_until_closed_and_exit();

} // namespace ndf
