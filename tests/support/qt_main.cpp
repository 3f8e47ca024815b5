// gtest's main for the window tests: a QApplication, drawing offscreen in the same process.
#include "app/windows_defaults.h"
#include "support/test_env.h"

#include <QApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    const ndf::test::IsolatedEnvironment isolated;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    ndf::choose_windows_defaults(); // as the program does
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
