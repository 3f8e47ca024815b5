#include "vault/listing_menu.h"

#include "common/platform.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTextDocument>

namespace ndf {

ListingMenu::ListingMenu(QPlainTextEdit* pane) : QObject(pane), pane_(pane) {
    pane_->installEventFilter(this);
    pane_->viewport()->installEventFilter(this);
}

void ListingMenu::draw(QList<ExportRow> rows) {
    drawn_ = draw_listing(std::move(rows));
    pane_->setPlainText(drawn_.text); // built whole: line by line costs several times more
    drawn_raw_ = pane_->document()->toRawText();
    mapped_ = pane_->document()->characterCount() - 1 == drawn_.length;
    ++generation_;
}

bool ListingMenu::unchanged() const {
    return pane_->document()->toRawText() == drawn_raw_;
}

QMenu* ListingMenu::menu_for(qsizetype position, const QPoint& viewport_pos) {
    QMenu* menu = pane_->createStandardContextMenu(viewport_pos);
    menu->addSeparator();
    QAction* password = menu->addAction(COPY_PASSWORD_ITEM);
    QAction* username = menu->addAction(COPY_USERNAME_ITEM);
    password->setObjectName(QStringLiteral("copy_entry_password"));
    username->setObjectName(QStringLiteral("copy_entry_username"));

    // What the line shows is decided now; the items check again that it still holds when
    // they run.
    const bool as_drawn = unchanged();
    const auto row = as_drawn && mapped_ ? row_at(drawn_, position) : std::nullopt;
    if (as_drawn && !row) {
        password->setEnabled(false);
        username->setEnabled(false);
        return menu;
    }
    const ExportRow entry = row ? drawn_.rows[*row] : ExportRow{};
    if (row && entry.username.isEmpty()) username->setEnabled(false);
    const quint64 generation = generation_;
    auto run = [this, row, entry, generation](const std::function<void(const ExportRow&)>& copy) {
        if (!row || generation != generation_ || !unchanged()) {
            if (edited) edited();
        } else if (copy) {
            copy(entry);
        }
    };
    connect(password, &QAction::triggered, this, [this, run] { run(copy_password); });
    connect(username, &QAction::triggered, this, [this, run] { run(copy_username); });
    return menu;
}

void ListingMenu::open_at(qsizetype position, const QPoint& viewport_pos) {
    QMenu* menu = menu_for(position, viewport_pos);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(pane_->viewport()->mapToGlobal(viewport_pos));
}

bool ListingMenu::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::ContextMenu) {
        auto* e = static_cast<QContextMenuEvent*>(event);
        if (e->reason() == QContextMenuEvent::Mouse && watched == pane_->viewport()) {
            open_at(pane_->cursorForPosition(e->pos()).position(), e->pos());
            return true;
        }
        if (e->reason() != QContextMenuEvent::Mouse) {
            // The Menu key (and Shift+F10 on Windows): the cursor's line.
            open_at(pane_->textCursor().position(), pane_->cursorRect().center());
            return true;
        }
        return false;
    }
    // Windows turns Shift+F10 into a context-menu event itself; X11 and Wayland do not. They
    // do for the Menu key, but send it to the window's widget when the window is not active
    // (as after a box closes without a window manager), so the key itself opens it here too.
    // When their event did open the menu, the key goes to the menu and never reaches this.
    if (!ON_WINDOWS && event->type() == QEvent::KeyPress && watched == pane_) {
        auto* k = static_cast<QKeyEvent*>(event);
        const auto mods = k->modifiers() & ~Qt::KeypadModifier;
        if ((k->key() == Qt::Key_F10 && mods == Qt::ShiftModifier) ||
            (k->key() == Qt::Key_Menu && mods == Qt::NoModifier)) {
            open_at(pane_->textCursor().position(), pane_->cursorRect().center());
            return true;
        }
    }
    return false;
}

} // namespace ndf
