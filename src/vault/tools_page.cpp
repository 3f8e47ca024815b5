#include "vault/tools_page.h"

#include "ui/look.h"
#include "ui/palette.h"
#include "ui/widgets.h"
#include "vault/form_check.h"
#include "vault/length_field.h"

#include <QFontMetrics>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace ndf {

namespace {

// The layout has no parent at first; adding it to another layout hands over its ownership. It
// serves to put margins around a single widget.
QHBoxLayout* cell(int left, int top, int right, int bottom) {
    auto* l = new QHBoxLayout;
    l->setContentsMargins(left, top, right, bottom);
    l->setSpacing(0);
    return l;
}

QLineEdit* entry(QWidget* parent, const QString& name) {
    QLineEdit* e = entry_field(parent, name);
    // Qt's default of 32767 would cut a long paste without a word.
    e->setMaxLength(FIELD_MAX_UNITS);
    // 55 characters wide, a character measured as the toolkit does (its digit); the 8 px are
    // the 1 px edge, the 1 px padding and the line edit's own 2 px text margin on each side.
    const QFontMetrics fm(e->font());
    e->setMinimumWidth(fm.horizontalAdvance(QLatin1Char('0')) * 55 + 8);
    return e;
}

// A line of text on the card in TEXT, the toolkit's default font; the page fills it in.
QLabel* info_line(QWidget* parent, const QString& object_name, const QString& accessible_name) {
    auto* l = new QLabel(parent);
    l->setObjectName(object_name);
    l->setAccessibleName(accessible_name);
    set_look(l, text_look(TEXT, CARD));
    // One line's height even while empty, so that nothing below moves as it fills.
    l->setMinimumHeight(l->fontMetrics().height());
    return l;
}

} // namespace

ToolsPage build_tools_page(QWidget* tab) {
    ToolsPage p;
    auto* page = new QVBoxLayout(tab);
    page->setContentsMargins(18, 18, 18, 18);
    QFrame* box = card(tab, QStringLiteral("Générateur + coffre mots de passe local"));
    page->addWidget(box, 1);
    QVBoxLayout* column = card_layout(box);

    auto* form = new QFrame(box);
    form->setObjectName(QStringLiteral("tools_form"));
    set_look(form, card_fill_look(QStringLiteral("QFrame"), QStringLiteral("tools_form")));
    auto* grid = new QGridLayout(form);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);
    grid->setColumnStretch(1, 1);
    p.service = entry(form, QStringLiteral("Service"));
    p.username = entry(form, QStringLiteral("Identifiant"));
    p.pwd = entry(form, QStringLiteral("Mot de passe"));
    // Never the password: the level, its bits and how many other services hold it.
    p.strength = info_line(form, QStringLiteral("pwd_strength"),
                           QStringLiteral("Robustesse du mot de passe"));
    p.strength->setTextFormat(Qt::RichText); // the level's word in its colour
    // The toolkit's own colours and arrows: no style sheet on the field.
    p.length = new LengthField(form, 20); // the length at start
    p.length->setAccessibleName(QStringLiteral("Longueur"));
    // One row each: its label, its field, and whether the field takes the row's width.
    const struct {
        QWidget* field;
        bool fills;
    } rows[] = {{p.service, true}, {p.username, true}, {p.pwd, true}, {p.length, false}};
    int row = 0;
    for (const auto& r : rows) {
        auto* label = new QLabel(r.field->accessibleName(), form);
        set_look(label, text_look(TEXT, CARD));
        label->setContentsMargins(0, 5, 0, 5);
        label->setBuddy(r.field);
        if (r.field == p.pwd) {
            // The entry, and its strength as the cell's second line; the label stays level
            // with the entry.
            label->setMinimumHeight(r.field->sizeHint().height() + 10);
            grid->addWidget(label, row, 0, Qt::AlignLeft | Qt::AlignTop);
            auto* c = new QVBoxLayout;
            c->setContentsMargins(8, 5, 8, 5);
            c->setSpacing(3);
            c->addWidget(r.field);
            c->addWidget(p.strength);
            grid->addLayout(c, row++, 1);
            continue;
        }
        grid->addWidget(label, row, 0, Qt::AlignLeft | Qt::AlignVCenter);
        // The field's margins: 8 px left and right, 5 px above and below, as its label's.
        QHBoxLayout* c = cell(8, 5, 8, 5);
        if (r.fills) {
            c->addWidget(r.field, 1);
        } else {
            c->addWidget(r.field, 0, Qt::AlignLeft);
            c->addStretch(1);
        }
        grid->addLayout(c, row++, 1);
    }

    // Each part's margins inside the card: 16 px left and right, and above and below 10 px
    // for the form, 8 px for the buttons, 12 px for the listing.
    QHBoxLayout* form_holder = cell(16, 10, 16, 10);
    form_holder->addWidget(form, 1);
    column->addLayout(form_holder);

    auto* buttons = new QFrame(box);
    buttons->setObjectName(QStringLiteral("tools_buttons"));
    set_look(buttons, card_fill_look(QStringLiteral("QFrame"), QStringLiteral("tools_buttons")));
    auto* row_layout = new QHBoxLayout(buttons);
    // 4 px on each side of every button: 8 px between neighbours.
    row_layout->setContentsMargins(4, 0, 4, 0);
    row_layout->setSpacing(8);
    auto add_button = [&](const QString& label, const QString& colour) {
        // Inner spacing: 12 px left and right of the label, 8 px above and below.
        QPushButton* b = action_button(buttons, label, colour, 12, 8);
        row_layout->addWidget(b);
        return b;
    };
    p.generate = add_button(QStringLiteral("Générer"), BLUE);
    p.copy = add_button(QStringLiteral("Copier"), BLUE);
    p.save = add_button(QStringLiteral("Enregistrer"), ORANGE);
    p.export_txt = add_button(QStringLiteral("Exporter TXT"), BLUE);
    QHBoxLayout* buttons_holder = cell(16, 8, 16, 8);
    buttons_holder->addWidget(buttons, 0, Qt::AlignLeft);
    buttons_holder->addStretch(1);
    column->addLayout(buttons_holder);

    // No wrap mode of its own: long lines wrap at any character, as in the report pane.
    p.pwd_list = text_pane(box, Wrap::Anywhere, QStringLiteral("Coffre de mots de passe"));
    p.pwd_list->setTabChangesFocus(true); // Tab leaves it, so the keyboard is never caught
    p.pwd_list->setAccessibleDescription(
        QStringLiteral("Une ligne par entrée. Touche Menu ou Maj+F10 sur une ligne : copier "
                       "le mot de passe ou l’identifiant de cette entrée."));
    // 12 lines asked for (the 8 px are the document's 4 px margin above and below); at the
    // smallest window it gives up what the two health lines take, as a packed pane does,
    // rather than push the page past the card: 9 lines at least.
    const QFontMetrics fm(p.pwd_list->font());
    p.pwd_list->setMinimumHeight(fm.lineSpacing() * 9 + 8);
    QHBoxLayout* list_holder = cell(16, 12, 16, 12);
    list_holder->addWidget(p.pwd_list, 1);
    column->addLayout(list_holder, 1);

    // Services only, never a password, in its tooltip and description.
    p.vault_report =
        info_line(box, QStringLiteral("vault_report"), QStringLiteral("Bilan du coffre"));
    p.vault_report->setTextFormat(Qt::PlainText);
    p.vault_report->setWordWrap(true); // two lines rather than cut at the smallest size
    QHBoxLayout* report_holder = cell(16, 0, 16, 12);
    report_holder->addWidget(p.vault_report, 1);
    column->addLayout(report_holder);
    return p;
}

} // namespace ndf
