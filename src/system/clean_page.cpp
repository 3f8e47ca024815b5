/*
 * Builds the cleaning page as two cards, one above the other: the description with its buttons,
 * then the last run's results. The buttons sit in a small layout of their own, which uses one
 * routine both to measure its height for a given width and to place them, so the two cannot
 * disagree. Qt's parent widgets own what is created here; the returned struct only points to it.
 */
#include "system/clean_page.h"

#include "system/clean_card.h"
#include "ui/look.h"
#include "ui/palette.h"
#include "ui/widgets.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace ndf {

namespace {

// The buttons side by side, each with 6 px on either side; where the page is narrower than
// at the window's minimum width (a small screen at 125 % or more), the last ones go on a
// second line instead of being cut.
class ButtonFlow final : public QLayout {
public:
    // The margins stay at zero because the size and placing code below does not count them.
    explicit ButtonFlow(QWidget* parent) : QLayout(parent) { setContentsMargins(0, 0, 0, 0); }
    ~ButtonFlow() override {
        // Only the layout items are deleted here; the buttons belong to their parent widget.
        while (QLayoutItem* item = takeAt(0))
            delete item;
    }
    void addItem(QLayoutItem* item) override { items_.append(item); }
    int count() const override { return int(items_.size()); }
    // Gives null past the end, which is how Qt knows it has seen every item.
    QLayoutItem* itemAt(int i) const override { return items_.value(i); }
    QLayoutItem* takeAt(int i) override {
        return i >= 0 && i < items_.size() ? items_.takeAt(i) : nullptr;
    }
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    // Only the width matters here: place() never reads the rectangle's height.
    int heightForWidth(int width) const override { return place(QRect(0, 0, width, 0), false); }
    // The preferred size is all the buttons on one line, gaps included.
    QSize sizeHint() const override {
        int w = 0, h = 0;
        for (QLayoutItem* item : items_) {
            w += item->sizeHint().width() + 2 * GAP;
            h = std::max(h, item->sizeHint().height());
        }
        return {w, h};
    }
    // The least width is that of the widest button alone, so the page can shrink until each button
    // has its own line. The height is one line's; heightForWidth tells the real one.
    QSize minimumSize() const override {
        int w = 0, h = 0;
        for (QLayoutItem* item : items_) {
            w = std::max(w, item->sizeHint().width() + 2 * GAP);
            h = std::max(h, item->sizeHint().height());
        }
        return {w, h};
    }
    void setGeometry(const QRect& r) override {
        QLayout::setGeometry(r);
        place(r, true);
    }

private:
    static constexpr int GAP = 6;
    static constexpr int LINE_GAP = 8;

    // Places the buttons from left to right, or only measures when `move` is false, and returns
    // the height used. Two buttons 140 px wide take 152 each: 304 px holds both, while at 300 the
    // second wraps. With buttons 30 px high the result is then 30 + 8 + 30 = 68.
    int place(const QRect& r, bool move) const {
        int x = r.x(), y = r.y(), line = 0;
        for (QLayoutItem* item : items_) {
            const QSize s = item->sizeHint();
            // The first test keeps a button wider than the whole line from leaving an empty line
            // before it. QRect::right() is one pixel short of the edge, hence the + 1.
            if (x > r.x() && x + s.width() + 2 * GAP > r.right() + 1) {
                x = r.x();
                y += line + LINE_GAP;
                line = 0;
            }
            if (move) item->setGeometry(QRect(QPoint(x + GAP, y), s));
            x += s.width() + 2 * GAP;
            line = std::max(line, s.height());
        }
        // `line` is the last line's height, not yet added to y.
        return y + line - r.y();
    }

    QList<QLayoutItem*> items_;
};

} // namespace

CleanPageButtons build_clean_page(QWidget* tab) {
    auto* page = new QVBoxLayout(tab);
    page->setContentsMargins(18, 18, 18, 18);
    // No automatic spacing: the 18 px added further down is the whole gap between the cards.
    page->setSpacing(0);
    QFrame* box = card(tab, QStringLiteral("Nettoyage Windows sécurisé"));
    page->addWidget(box);
    QVBoxLayout* inside = card_layout(box);

    auto* description =
        new QLabel(QStringLiteral("Nettoie uniquement les caches temporaires accessibles sans "
                                  "administrateur. Les fichiers verrouillés sont ignorés."),
                   box);
    description->setObjectName(QStringLiteral("clean_description"));
    description->setFont(ui_font(11));
    // Unwrapped, the sentence asks for its full width on one line.
    description->setWordWrap(false);
    set_look(description, text_look(MUTED, CARD));
    auto* description_row = new QHBoxLayout;
    description_row->setContentsMargins(16, 0, 16, 12);
    description_row->addWidget(description, 0, Qt::AlignLeft);
    description_row->addStretch(1);
    inside->addLayout(description_row);

    auto* row = new QFrame(box);
    row->setObjectName(QStringLiteral("clean_buttons"));
    set_look(row, card_fill_look(QStringLiteral("QFrame"), QStringLiteral("clean_buttons"),
                                 QStringLiteral("border: none; ")));
    auto* buttons = new ButtonFlow(row);
    // The order of these calls is the order of the buttons on screen, and also the order in which
    // they wrap.
    auto add = [&](const QString& label, const QString& colour) {
        QPushButton* b = action_button(row, label, colour, 14, 9);
        buttons->addWidget(b);
        return b;
    };
    CleanPageButtons out;
    out.clean = add(QStringLiteral("Vider cache temporaire Windows"), BLUE);
    out.flush_dns = add(QStringLiteral("Vider cache DNS"), BLUE);
    out.reset_dns = add(QStringLiteral("Reset DNS complet"), ORANGE);
    out.report = add(QStringLiteral("Rapport nettoyage"), BLUE);
    // Short enough for the five to stand on one row at the window's minimum width, and named
    // as the console names its lines (« Aperçu : »).
    out.preview = add(QStringLiteral("Aperçu du nettoyage"), BLUE);
    // The same sentence serves as the tip and as what a screen reader reads out.
    const QString nothing_removed =
        QStringLiteral("Compte ce qu’un nettoyage supprimerait, sans rien supprimer.");
    out.preview->setToolTip(nothing_removed);
    out.preview->setAccessibleDescription(nothing_removed);
    auto* row_holder = new QHBoxLayout;
    row_holder->setContentsMargins(16, 0, 16, 18);
    // The stretch gives the row the card's full width, which decides where the buttons wrap.
    row_holder->addWidget(row, 1);
    inside->addLayout(row_holder);

    page->addSpacing(18);
    QFrame* last = card(tab, QStringLiteral("Dernier nettoyage"));
    // The stretch gives this card the height the first one leaves over.
    page->addWidget(last, 1);
    out.last = new CleanCard(last);
    card_layout(last)->addWidget(out.last, 1);
    return out;
}

} // namespace ndf
