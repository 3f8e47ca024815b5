#include "app/app.h"

#include "app/app_deps.h"
#include "app/folders.h"
#include "app/followed_views.h"
#include "app/names.h"
#include "app/theme_style.h"
#include "app/window_icon.h"
#include "app/window_size.h"
#include "common/native_path.h"
#include "common/platform.h"
#include "common/program_files.h"
#include "ui/look.h"
#include "ui/page_parts.h"
#include "ui/palette.h"
#include "ui/widgets.h"

#include <QAbstractSpinBox>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QFocusFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTextCursor>
#include <QTimer>
#include <QVBoxLayout>

#include <cstdio>
#include <cstdlib>

namespace ndf {

namespace {

class AppReporter final : public Reporter {
public:
    explicit AppReporter(App* app) : app_(app) {}
    void post(const QString& text) override { app_->post(text); }
    void sound(const QString& name) override { app_->sound(name); }

private:
    App* app_;
};

// A plain QWidget is exposed as a "filler"; the main window is a window, named by its title
// (QAccessibleWidget names a top-level widget by its window title).
QAccessibleInterface* window_accessible(const QString&, QObject* object) {
    if (auto* app = qobject_cast<App*>(object))
        return new QAccessibleWidget(app, QAccessible::Window);
    return nullptr;
}

} // namespace

App::App() : App(AppDeps{}) {
}

App::App(AppDeps deps)
    : QWidget(nullptr), deps_(std::make_unique<AppDeps>(std::move(deps))),
      views_(std::make_unique<FollowedViews>()) {
    static const bool factory_installed = [] {
        QAccessible::installFactory(window_accessible);
        return true;
    }();
    (void)factory_installed;
    reporter_ = std::make_unique<AppReporter>(this);
    _init_vault(); // before any page: the Tools page reads the vault while it is built

    setWindowTitle(APP_NAME + QLatin1Char(' ') + APP_VERSION);
    if (QFileInfo::exists(folders().icon_path)) {
        const QIcon icon = window_icon(folders().icon_path);
        if (!icon.isNull()) setWindowIcon(icon);
    }
    resize(FIRST_WINDOW_SIZE);
    setMinimumSize(MINIMUM_WINDOW_SIZE);
    fit_on_first_show(this); // a laptop's screen may not hold the first size with its frame
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(BG));
    setPalette(pal);

    sound_enabled_ = true;
    _build_style();
    _build_ui();

    QTimer::singleShot(100, this, &App::_poll);
    QTimer::singleShot(250, this, [this] { sound(QStringLiteral("startup.wav")); });
    log(QStringLiteral("%1 prêt. Version %2\n").arg(APP_NAME, APP_VERSION));
    // On Windows a vault under the temporary folder is said at every start: a GUI program has
    // no error output anyone reads there, and disk cleaning empties that folder.
    if (const QString warning = ON_WINDOWS ? fallback_warning(folders()) : QString();
        !warning.isEmpty())
        QTimer::singleShot(0, this, [this, warning] {
            dialogs().warning(this, QStringLiteral("Attention"), warning);
        });
}

App::~App() {
    // Widgets going away move the focus: nothing here may follow it any more.
    disconnect(qApp, nullptr, this, nullptr);
}

void App::_build_style() {
    QApplication::setStyle(new ThemeStyle);
    // Every look of the window in one sheet, parsed once, before any widget is made; on the
    // window, not the application, so message boxes and dialogs keep the toolkit's look.
    setStyleSheet(window_style_sheet());
}

void App::_build_ui() {
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    root->addWidget(_build_header());

    nb = new QTabWidget(this);
    nb->setDocumentMode(true);
    nb->tabBar()->setDrawBase(false);
    nb->setUsesScrollButtons(false);
    set_look(nb, notebook_look());
    auto* nb_holder = new QWidget(this);
    auto* nb_layout = new QVBoxLayout(nb_holder);
    nb_layout->setContentsMargins(18, 0, 18, 12);
    nb_layout->addWidget(nb);
    root->addWidget(nb_holder, 1);

    auto make_tab = [this](const QString& label) {
        auto* page = new QWidget;
        page->setAutoFillBackground(true);
        QPalette pal = page->palette();
        pal.setColor(QPalette::Window, QColor(BG));
        page->setPalette(pal);
        // The tab and its page are read by name, without the emoji of the label.
        const QString name = plain_name(label);
        page->setAccessibleName(name);
        const int index = nb->addTab(page, label);
        nb->tabBar()->setAccessibleTabName(index, name);
        make_scrolling_page(page); // the builders build into page_body(page)
        return page;
    };
    tab_home = make_tab(QStringLiteral("🏠 Accueil"));
    tab_clean = make_tab(QStringLiteral("🧹 Nettoyage"));
    tab_net = make_tab(QStringLiteral("🌐 Internet"));
    tab_info = make_tab(QStringLiteral("💻 Infos PC"));
    tab_tools = make_tab(QStringLiteral("🔐 Outils"));
    tab_report = make_tab(QStringLiteral("📄 Rapport"));
    nb->setCurrentWidget(tab_home);
    connect(nb, &QTabWidget::currentChanged, this, &App::on_tab_changed);

    _home();
    _clean();
    _net();
    _info();
    _tools();
    _report();

    // Panes that hold no typed text of their own let Tab move on, so the keyboard is never
    // caught in them; the Report pane, which the user writes in, keeps its tab character.
    for (QPlainTextEdit* pane : {output, info_text, pwd_list})
        if (pane) pane->setTabChangesFocus(true);

    // Entries and panes draw no focus frame of their own, and the check box's would sit on
    // its label: a frame widget draws the ring just outside them, changing no size.
    focus_frame_ = new QFocusFrame(this);
    focus_frame_->hide();
    connect(qApp, &QApplication::focusChanged, this,
            [this](QWidget*, QWidget* now) { _follow_focus(now); });
}

void App::_follow_focus(QWidget* now) {
    if (!focus_frame_) return;
    QWidget* target = nullptr;
    if (now && isAncestorOf(now)) {
        if (auto* spin = qobject_cast<QAbstractSpinBox*>(now->parentWidget())) {
            target = spin; // the spin box's own line edit holds the focus
        } else if (qobject_cast<QLineEdit*>(now) || qobject_cast<QAbstractSpinBox*>(now) ||
                   qobject_cast<QPlainTextEdit*>(now)) {
            target = now;
        } else if (qobject_cast<QCheckBox*>(now) && testAttribute(Qt::WA_KeyboardFocusChange)) {
            target = now; // like the buttons: after a keyboard move, not after a click
        }
    }
    focus_frame_->setWidget(target);
}

QWidget* App::_build_header() {
    auto* bar = new QFrame(this);
    bar->setAutoFillBackground(true);
    QPalette pal = bar->palette();
    pal.setColor(QPalette::Window, QColor(BG));
    bar->setPalette(pal);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(18, 14, 18, 14);
    row->setSpacing(0);

    auto* title = new QLabel(APP_NAME, bar);
    title->setFont(ui_font(25, true));
    set_look(title, text_look(QStringLiteral("white"), BG));
    row->addWidget(title);
    row->addStretch(1);

    site_button = action_button(bar, QStringLiteral("🌐 Norvane Créations"), ORANGE, 16, 8);
    site_button->setFont(ui_font(11, true));
    site_button->setCursor(Qt::PointingHandCursor);
    on_click(site_button, [this] { open_site(); });
    row->addWidget(site_button);
    row->addSpacing(8);

    // The box is coloured through the palette: a style sheet on the indicator under Fusion
    // drops the check mark. Its edge is the palette's Mid (ThemeStyle): Fusion would derive
    // it from the window colour, BG, where CARD alone is 1.13:1 and the box all but vanishes.
    sound_toggle = new QCheckBox(QStringLiteral("Son ON/OFF"), bar);
    sound_toggle->setChecked(true);
    QPalette tp = sound_toggle->palette();
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        tp.setColor(group, QPalette::Window, QColor(BG));
        tp.setColor(group, QPalette::WindowText, QColor(TEXT));
        tp.setColor(group, QPalette::Base, QColor(CARD));
        tp.setColor(group, QPalette::Button, QColor(CARD));
        tp.setColor(group, QPalette::Text, QColor(TEXT));
        tp.setColor(group, QPalette::Mid, QColor(FIELD_EDGE));
    }
    sound_toggle->setPalette(tp);
    // A button fills with its Button colour: the label must stand on BG, the box alone on CARD.
    sound_toggle->setBackgroundRole(QPalette::Window);
    sound_toggle->setAutoFillBackground(true);
    sound_toggle->setFont(ui_font(10));
    connect(sound_toggle, &QCheckBox::toggled, this, [this](bool on) { sound_enabled_ = on; });
    toggle_exists_ = true;
    row->addWidget(sound_toggle);
    return bar;
}

QFrame* App::card(QWidget* parent, const QString& title) {
    return ndf::card(parent, title);
}

const AppConfig& App::config() const {
    return deps_->config;
}

Dialogs& App::dialogs() {
    return *deps_->dialogs;
}

void App::post(const QString& text) {
    q.put(text);
}

void App::log(const QString& text) {
    sound(QStringLiteral("typing.wav"));
    QTextCursor end(output->document());
    end.movePosition(QTextCursor::End);
    end.insertText(text + QLatin1Char('\n'));
    output->verticalScrollBar()->setValue(output->verticalScrollBar()->maximum());
}

void App::_poll() {
    drain();
    QTimer::singleShot(100, this, &App::_poll);
}

void App::drain() {
    // One drain shows every queued line: gathered into one edit at the console's end and one
    // scroll, which the user sees exactly as line-by-line appends, at a fraction of the cost.
    QStringList lines = q.take_all();
    // Nothing new: the user may be reading older lines, so the view stays where it is.
    if (lines.isEmpty()) return;
    while (!lines.isEmpty()) {
        QString block;
        qsizetype size = 0;
        for (const QString& l : lines)
            size += l.size() + 1;
        block.reserve(size);
        for (const QString& l : lines) {
            sound(QStringLiteral("typing.wav"));
            block += l;
            block += QLatin1Char('\n');
        }
        QTextCursor end(output->document());
        end.movePosition(QTextCursor::End);
        end.insertText(block);
        lines = q.take_all(); // lines posted while draining belong to this drain
    }
    output->verticalScrollBar()->setValue(output->verticalScrollBar()->maximum());
}

void App::run_thread(std::function<void()> job) {
    start_detached_job(jobs_, std::move(job));
}

void App::show_in_pane(QPlainTextEdit* pane, const QString& text) {
    QMetaObject::invokeMethod(
        this, [pane, text] { replace_pane_text(pane, text); }, Qt::QueuedConnection);
}

void App::sound(const QString& name) {
    if (toggle_exists_ && !sound_enabled_.load()) return;
    deps_->player->play(name);
}

std::function<void()> App::click(std::function<void()> command) {
    return [this, command = std::move(command)] {
        sound(QStringLiteral("click.wav"));
        try {
            command();
        } catch (...) {
            // An error that escapes a command ends that command only.
            report_escaped_error("La commande d’un bouton");
        }
    };
}

void App::on_click(QPushButton* button, std::function<void()> command) {
    connect(button, &QPushButton::clicked, this, click(std::move(command)));
}

void App::go_tab(QWidget* tab, std::function<void()> action) {
    nb->setCurrentWidget(tab);
    sound(QStringLiteral("tab.wav"));
    if (action)
        QTimer::singleShot(120, this, [action = std::move(action)] {
            try {
                action();
            } catch (...) {
                report_escaped_error("Une action différée");
            }
        });
}

void App::show_failure(const QString& text) {
    std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
    dialogs().error(this, QStringLiteral("Erreur"), text);
}

bool App::refuse_program_file(const QString& path) {
    if (!is_program_file(native_path(path))) return false;
    show_failure(QStringLiteral("Enregistrement refusé : « %1 » est un fichier du programme "
                                "(coffre, clé ou programme), choisissez un autre nom.")
                     .arg(QDir::toNativeSeparators(path)));
    return true;
}

bool App::may_write_to(const QString& path) {
    if (refuse_program_file(path)) return false;
    // A device or a pipe is written in place or refused by its writer, never replaced.
    const QFileInfo target(path);
    if (!target.isFile() && !target.isSymLink()) return true;
    return dialogs().ask_yes_no(
        this, QStringLiteral("Fichier existant"),
        QStringLiteral("« %1 » existe déjà. Voulez-vous le remplacer ?").arg(target.fileName()));
}

void App::on_tab_changed(int) {
    sound(QStringLiteral("tab.wav"));
}

void run_until_closed_and_exit() {
    const int rc = QApplication::exec();
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(rc);
}

void App::open_site() {
    if (deps_->open_url) deps_->open_url(QUrl(deps_->config.site_url));
}

} // namespace ndf
