// Starts Qt as the program does, from its own name only, and prints what Qt made of the
// command line: "direction style platform". With NDF_PROBE_ALL_ARGUMENTS set it hands Qt
// every argument instead, to show that the options given would act.
#include "app/qt_arguments.h"

#include <QApplication>
#include <QStyle>

#include <cstdio>

int main(int argc, char** argv) {
    ndf::QtArguments qt_args(argv);
    int all_argc = argc;
    const bool all = qEnvironmentVariableIsSet("NDF_PROBE_ALL_ARGUMENTS");
    QApplication qapp(all ? all_argc : qt_args.argc(), all ? argv : qt_args.argv());
    std::printf("%s %s %s\n", QGuiApplication::layoutDirection() == Qt::RightToLeft ? "rtl" : "ltr",
                qPrintable(QApplication::style()->name()),
                qPrintable(QGuiApplication::platformName()));
    return 0;
}
