#pragma once
// The password length field: a spin box from 8 to 64 that keeps whatever is typed. A
// QSpinBox rewrites "100", "12.7" or "abc" into its range as soon as it loses focus, that is
// before the generate button's click runs, so this one derives from QAbstractSpinBox and
// only its arrows keep to the range.
#include <QAbstractSpinBox>

namespace ndf {

class LengthField : public QAbstractSpinBox {
    Q_OBJECT
public:
    static constexpr int MINIMUM = 8;
    static constexpr int MAXIMUM = 64;

    explicit LengthField(QWidget* parent = nullptr, int value = 20);

    QValidator::State validate(QString& input, int& pos) const override;
    void fixup(QString& input) const override;
    void stepBy(int steps) override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    StepEnabled stepEnabled() const override;
};

} // namespace ndf
