// The plug-in's tests run inside a QCoreApplication: the test ports deliver on its
// event loop, as the application's ports do on the application's.

#include <gtest/gtest.h>

#include <QCoreApplication>

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    QCoreApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
