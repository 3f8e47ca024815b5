// A second yardstick: the empty window with one label of text and an emoji, as the tabs have.
// Against ndf_empty_window it shows what text alone costs a start (fontconfig's configuration,
// the font database, the first font and the emoji font), which every window with text pays.
#include <QApplication>
#include <QLabel>
#include <QWidget>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QWidget window;
    window.resize(1100, 720);
    QLabel label(QStringLiteral("🏠 Accueil"), &window);
    window.show();
    return app.exec();
}
