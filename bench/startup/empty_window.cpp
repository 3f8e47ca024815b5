// The yardstick: the emptiest Qt Widgets window, built with the same Qt and flags as the program.
#include <QApplication>
#include <QWidget>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QWidget window;
    window.resize(1100, 720);
    window.show();
    return app.exec();
}
