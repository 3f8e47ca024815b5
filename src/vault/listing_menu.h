#pragma once
// The vault listing's edit menu: the pane's standard menu, and two items that copy the
// password or the identifier of the entry on the line where the menu was opened (the line
// under the pointer, or the cursor's line for the Menu key and Shift+F10).
#include "vault/listing.h"

#include <QObject>
#include <QPoint>

#include <functional>

class QMenu;
class QPlainTextEdit;

namespace ndf {

inline const QString COPY_PASSWORD_ITEM = QStringLiteral("Copier le mot de passe");
inline const QString COPY_USERNAME_ITEM = QStringLiteral("Copier l’identifiant");

class ListingMenu final : public QObject {
public:
    // Lives as long as the pane, which it watches.
    explicit ListingMenu(QPlainTextEdit* pane);

    // Replaces the pane's text with these entries' lines and keeps them.
    void draw(QList<ExportRow> rows);

    // Set by the window. `edited` runs instead of a copy when the pane no longer holds what
    // was drawn: its lines cannot be tied to entries any more.
    std::function<void(const ExportRow&)> copy_password;
    std::function<void(const ExportRow&)> copy_username;
    std::function<void()> edited;

    // The menu for pane position `position`, owned by the caller (what a context-menu event
    // shows; tests trigger its items directly). `viewport_pos` places the standard items.
    QMenu* menu_for(qsizetype position, const QPoint& viewport_pos);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool unchanged() const;
    void open_at(qsizetype position, const QPoint& viewport_pos);

    QPlainTextEdit* pane_;
    DrawnListing drawn_;
    QString drawn_raw_;   // the document's text right after drawing
    bool mapped_ = false; // false if the document did not keep the drawn positions
    quint64 generation_ = 0;
};

} // namespace ndf
