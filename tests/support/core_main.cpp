// gtest's main for the logic tests: a QCoreApplication for the event loop and no window.
#include "support/test_env.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    const ndf::test::IsolatedEnvironment isolated;
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
