// The plug-in's tests run inside a QCoreApplication: the test ports deliver on its
// event loop, as the application's ports do on the application's.

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <cstdlib>

int main(int argc, char** argv) {
    // The engine's output device runs on SDL's dummy driver: real-time pacing, no
    // sound card needed, unless the caller chose another driver.
    ::setenv("SDL_AUDIODRIVER", "dummy", 0);
    ::testing::InitGoogleTest(&argc, argv);
    QCoreApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
