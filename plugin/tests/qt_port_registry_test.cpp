/*
 * Checks the port registry that the plug-in's tests rely on, with no engine involved. Messages go
 * in through the static post function and come out in receivers that run only while the test turns
 * the event loop. Refusals are read straight from post's answer, so those tests need no turn of
 * the loop.
 */
#include "qt_port_registry.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

namespace {

using Vyx::Bridge::Testing::PortMessage;
using Vyx::Bridge::Testing::processEventsUntil;
using Vyx::Bridge::Testing::QtPortRegistry;

TEST(QtPortRegistry, DeepCopiesAndDeliversInPostOrderPerPortOnTheLoopThread) {
    QtPortRegistry registry;
    const auto loopThread = std::this_thread::get_id();
    std::vector<int64_t> received;
    std::vector<std::string> texts;
    bool onLoopThread = true;
    const int64_t numbers = registry.openPort([&](const PortMessage& message) {
        onLoopThread = onLoopThread && std::this_thread::get_id() == loopThread;
        received.push_back(message.value);
    });
    const int64_t lines = registry.openPort([&](const PortMessage& message) { texts.push_back(message.text); });

    // The poster is joined before the loop first turns, so all 201 messages wait in the queue and
    // the receivers don't race with the poster for the vectors.
    std::thread poster([&] {
        for (int64_t i = 0; i < 200; ++i) {
            const VyxPortMessage message{VyxPortMessage_int64, {.int64Value = i}};
            EXPECT_TRUE(QtPortRegistry::post(numbers, &message));
        }
        char line[16];
        std::strcpy(line, "first");
        VyxPortMessage text{VyxPortMessage_text, {.text = line}};
        EXPECT_TRUE(QtPortRegistry::post(lines, &text));
        // Overwrites the buffer while the message is still undelivered; a registry that kept the
        // pointer would not deliver "first".
        std::strcpy(line, "XXXXX");  // the registry kept its own copy
    });
    poster.join();

    ASSERT_TRUE(processEventsUntil([&] { return received.size() == 200 && texts.size() == 1; }));
    for (int64_t i = 0; i < 200; ++i) EXPECT_EQ(received[static_cast<size_t>(i)], i);
    EXPECT_EQ(texts[0], "first");
    EXPECT_TRUE(onLoopThread);
}

TEST(QtPortRegistry, RefusesUnknownPortsAndMalformedMessages) {
    QtPortRegistry registry;
    const int64_t port = registry.openPort([](const PortMessage&) {});
    const VyxPortMessage number{VyxPortMessage_int64, {.int64Value = 7}};
    // Only one port was opened, so the next number is unknown.
    EXPECT_FALSE(QtPortRegistry::post(port + 1, &number));
    EXPECT_FALSE(QtPortRegistry::post(0, &number));
    const VyxPortMessage nullText{VyxPortMessage_text, {.text = nullptr}};
    EXPECT_FALSE(QtPortRegistry::post(port, &nullText));
    VyxPortMessage nullArray{VyxPortMessage_int64Array, {}};
    // Null values are malformed only because the count is 2; with count 0 the message would be
    // accepted.
    nullArray.value.int64Array = {nullptr, 2};
    EXPECT_FALSE(QtPortRegistry::post(port, &nullArray));
    EXPECT_FALSE(QtPortRegistry::post(port, nullptr));
    registry.closePort(port);
    EXPECT_FALSE(QtPortRegistry::post(port, &number));
}

TEST(QtPortRegistry, PostAfterTheRegistryIsGoneIsRefused) {
    int64_t port = 0;
    {
        QtPortRegistry registry;
        port = registry.openPort([](const PortMessage&) {});
    }
    // The message is well formed, so the refusal comes from the missing registry alone.
    const VyxPortMessage number{VyxPortMessage_int64, {.int64Value = 1}};
    EXPECT_FALSE(QtPortRegistry::post(port, &number));
}

}  // namespace
