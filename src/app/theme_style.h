#pragma once
// The program's base theme: Fusion, with a focus ring a keyboard user can see and the sound
// toggle's box kept in one colour with an edge that shows. Sizes and paddings are Fusion's,
// untouched.
#include <QProxyStyle>

namespace ndf {

class ThemeStyle final : public QProxyStyle {
public:
    ThemeStyle();
    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget = nullptr) const override;
};

} // namespace ndf
