/*
 * A spin box whose typed text is left alone: validate accepts everything and fixup changes
 * nothing. Only a step rewrites the text, reading it with the generator's whole_number and
 * clamping the result.
 */
#include "vault/length_field.h"

#include "vault/generator.h"

#include <QLineEdit>
#include <QStyle>
#include <QStyleOptionSpinBox>

#include <algorithm>
#include <cmath>

namespace ndf {

LengthField::LengthField(QWidget* parent, int value) : QAbstractSpinBox(parent) {
    lineEdit()->setText(QString::number(value));
}

QValidator::State LengthField::validate(QString&, int&) const {
    return QValidator::Acceptable;
}

void LengthField::fixup(QString&) const {
}

void LengthField::stepBy(int steps) {
    // Text that is not a number counts as 8, so one step up from "abc" gives 9. From "100", one
    // step down gives 99, clamped to 64.
    const double from = whole_number(text()).value_or(MINIMUM);
    const double to = std::clamp(from + steps, double(MINIMUM), double(MAXIMUM));
    lineEdit()->setText(QString::number(to));
    selectAll();
}

QAbstractSpinBox::StepEnabled LengthField::stepEnabled() const {
    const auto v = whole_number(text());
    // With no number to compare, both arrows stay on, and either one replaces the text with a
    // valid length.
    if (!v) return StepUpEnabled | StepDownEnabled;
    StepEnabled e = StepNone;
    if (*v < MAXIMUM) e |= StepUpEnabled;
    if (*v > MINIMUM) e |= StepDownEnabled;
    return e;
}

QSize LengthField::sizeHint() const {
    // Eight characters of text, plus the frame and arrows the style draws around it.
    ensurePolished();
    const QFontMetrics fm(font());
    QStyleOptionSpinBox opt;
    initStyleOption(&opt);
    const QSize text(fm.horizontalAdvance(QLatin1Char('0')) * 8 + 4, std::max(fm.height(), 14) + 2);
    return style()->sizeFromContents(QStyle::CT_SpinBox, &opt, text, this);
}

QSize LengthField::minimumSizeHint() const {
    return sizeHint();
}

} // namespace ndf
