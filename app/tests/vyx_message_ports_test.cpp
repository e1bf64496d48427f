/*
 * Checks the ports through which native code, on whatever thread it runs, hands messages to the
 * event loop. A post looks up the port by number, copies the message and returns at once; the
 * listener is called later, when the loop runs. A message that reaches no listener goes to the
 * port's undelivered handler if one is set, and is dropped otherwise. The tests therefore post
 * first and then pump the loop before they look at what arrived.
 */
#include "bridge/vyx_message_ports.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "test_support.h"

namespace lw::test {
namespace {

// The two helpers take different routes, one through the runtime interface that native code
// receives and one directly, and both end in the same function. The message lives on the stack,
// which is enough because post() copies it.
class VyxMessagePortsTest : public AppTest {
protected:
    static bool postText(std::int64_t port, const char* text) {
        VyxPortMessage message{};
        message.type = VyxPortMessage_text;
        message.value.text = text;
        return VyxMessagePorts::runtimeApi()->post(port, &message);
    }
    static bool postInt(std::int64_t port, std::int64_t value) {
        VyxPortMessage message{};
        message.type = VyxPortMessage_int64;
        message.value.int64Value = value;
        return VyxMessagePorts::post(port, &message);
    }
};

TEST_F(VyxMessagePortsTest, TheRuntimeInterfaceCarriesItsVersionAndPost) {
    const VyxRuntimeApi* api = VyxMessagePorts::runtimeApi();
    EXPECT_EQ(api->version, VYX_RUNTIME_API_VERSION);
    EXPECT_EQ(api->post, &VyxMessagePorts::post);
}

TEST_F(VyxMessagePortsTest, AMessageIsCopiedBeforePostReturnsAndArrivesOnTheLoop) {
    VyxReceivePort port("test port");
    std::vector<VyxPortValue> received;
    Subscription listening = port.listen([&](const VyxPortValue& value) { received.push_back(value); });

    // The repeated bytes C2 A7 are the UTF-8 form of the section sign, so the text also shows that
    // multi-byte characters arrive unchanged.
    char text[] = "3\xC2\xA7\xC2\xA7\xC2\xA7\xC2\xA7[VYX_LOGIC]: hello";
    std::vector<std::int64_t> values = {11, 22};
    ASSERT_TRUE(postText(port.nativePort(), text));
    VyxPortMessage array{};
    array.type = VyxPortMessage_int64Array;
    // An array message is a pointer and a count, so post() has to copy the elements and not just
    // this pair.
    array.value.int64Array = {values.data(), 2};
    ASSERT_TRUE(VyxMessagePorts::post(port.nativePort(), &array));
    // The poster may reuse its memory at once.
    std::memset(text, 'x', sizeof(text) - 1);
    values = {0, 0};
    // Nothing has run the loop so far, so a filled list would mean that post() had called the
    // listener directly.
    EXPECT_TRUE(received.empty()) << "delivery waits for the event loop";

    ASSERT_TRUE(pumpUntil([&] { return received.size() == 2; }));
    EXPECT_EQ(std::get<std::string>(received[0]), "3\xC2\xA7\xC2\xA7\xC2\xA7\xC2\xA7[VYX_LOGIC]: hello");
    EXPECT_EQ(std::get<std::vector<std::int64_t>>(received[1]), (std::vector<std::int64_t>{11, 22}));
}

TEST_F(VyxMessagePortsTest, PostsToAnUnknownOrClosedPortOrMalformedMessagesAnswerFalse) {
    auto port = std::make_unique<VyxReceivePort>("closing");
    const std::int64_t id = port->nativePort();
    EXPECT_FALSE(postInt(0, 1));
    EXPECT_FALSE(postInt(id + 1000, 1));
    EXPECT_FALSE(VyxMessagePorts::post(id, nullptr));
    // The port is open during these checks, so each refusal is due to the message: a text without
    // a pointer, an array that claims three elements without a pointer, and an unknown type.
    VyxPortMessage bad{};
    bad.type = VyxPortMessage_text;
    bad.value.text = nullptr;
    EXPECT_FALSE(VyxMessagePorts::post(id, &bad));
    bad.type = VyxPortMessage_int64Array;
    bad.value.int64Array = {nullptr, 3};
    EXPECT_FALSE(VyxMessagePorts::post(id, &bad));
    bad.type = 7;
    EXPECT_FALSE(VyxMessagePorts::post(id, &bad));

    // A valid post succeeds first, which shows that the later refusal comes from the port being
    // gone and not from the number.
    EXPECT_TRUE(postInt(id, 1));
    port.reset();
    EXPECT_FALSE(postInt(id, 2));
}

TEST_F(VyxMessagePortsTest, MessagesQueuedBeforeAPortClosesReachTheUndeliveredHandlerNotTheListener) {
    // Both results are declared outside the block because the undelivered handler still runs after
    // the port object is destroyed.
    std::vector<std::int64_t> undelivered;
    int received = 0;
    {
        VyxReceivePort port("closing");
        port.onUndelivered([&](const VyxPortValue& v) { undelivered.push_back(std::get<std::int64_t>(v)); });
        Subscription listening = port.listen([&](const VyxPortValue&) { ++received; });
        ASSERT_TRUE(postInt(port.nativePort(), 1));
        ASSERT_TRUE(postInt(port.nativePort(), 2));
        port.close();
    }  // the port is gone before the loop runs
    // The two messages were accepted while the port was open, so they are still handed out, in
    // order, but no longer to the listener. This gives an owner the chance to release what a
    // message refers to.
    QCoreApplication::processEvents();
    EXPECT_EQ(received, 0);
    EXPECT_EQ(undelivered, (std::vector<std::int64_t>{1, 2}));
}

TEST_F(VyxMessagePortsTest, OnlyMessagesNoListenerTookReachTheUndeliveredHandler) {
    VyxReceivePort port("partly heard");
    std::vector<std::int64_t> heard;
    std::vector<std::int64_t> undelivered;
    port.onUndelivered([&](const VyxPortValue& v) { undelivered.push_back(std::get<std::int64_t>(v)); });
    ASSERT_TRUE(postInt(port.nativePort(), 1));
    // The port is open here, but without a listener message 1 goes to the undelivered handler as
    // soon as the loop gets to it.
    QCoreApplication::processEvents();  // nobody listens yet
    {
        Subscription listening =
            port.listen([&](const VyxPortValue& v) { heard.push_back(std::get<std::int64_t>(v)); });
        ASSERT_TRUE(postInt(port.nativePort(), 2));
        ASSERT_TRUE(pumpUntil([&] { return heard.size() == 1; }));
    }
    // Each message ends up in exactly one of the lists: 2 was heard and 1 was not.
    EXPECT_EQ(heard, std::vector<std::int64_t>{2});
    EXPECT_EQ(undelivered, std::vector<std::int64_t>{1});
}

TEST_F(VyxMessagePortsTest, EachPortKeepsTheOrderOfItsPostsAcrossThreads) {
    constexpr int kThreads = 4;
    constexpr int kPerThread = 500;
    std::vector<std::unique_ptr<VyxReceivePort>> ports;
    // Sized up front, so the listeners can index it by port. They run on the loop and not on the
    // posting threads, so the lists need no lock.
    std::vector<std::vector<std::int64_t>> received(kThreads);
    std::vector<Subscription> listening;
    for (int t = 0; t < kThreads; ++t) {
        ports.push_back(std::make_unique<VyxReceivePort>("port " + std::to_string(t)));
        listening.push_back(ports.back()->listen(
            [&received, t](const VyxPortValue& value) { received[t].push_back(std::get<std::int64_t>(value)); }));
    }
    // The posting threads share this counter, hence the atomic; the check itself waits until they
    // have been joined.
    std::atomic<int> refused{0};
    std::vector<std::thread> posters;
    for (int t = 0; t < kThreads; ++t) {
        // The port number is read before the thread starts, so the thread itself does not touch
        // the port object.
        posters.emplace_back([&, t, port = ports[t]->nativePort()] {
            for (int i = 0; i < kPerThread; ++i) {
                if (!postInt(port, i)) {
                    ++refused;
                }
            }
        });
    }
    for (auto& poster : posters) {
        poster.join();
    }
    EXPECT_EQ(refused.load(), 0);
    // All 2000 posts are queued by now, and pumping goes on until each port has its 500.
    ASSERT_TRUE(pumpUntil([&] {
        for (const auto& r : received) {
            if (r.size() < kPerThread) {
                return false;
            }
        }
        return true;
    }));
    for (int t = 0; t < kThreads; ++t) {
        for (int i = 0; i < kPerThread; ++i) {
            // Value i has to sit at index i, so a lost, doubled or swapped message shows up at the
            // first wrong place. No order is promised between different ports.
            ASSERT_EQ(received[t][i], i) << "port " << t;
        }
    }
}

TEST_F(VyxMessagePortsTest, MessagesWithoutAListenerAreDroppedAndAListenerCanBeReplaced) {
    VyxReceivePort port("replace");
    std::vector<std::int64_t> first;
    std::vector<std::int64_t> second;
    ASSERT_TRUE(postInt(port.nativePort(), 1));
    // Message 1 is used up here. It is not kept for a later listener, which is why the first list
    // holds just 2.
    QCoreApplication::processEvents();  // delivered to nobody
    {
        Subscription a = port.listen([&](const VyxPortValue& v) { first.push_back(std::get<std::int64_t>(v)); });
        ASSERT_TRUE(postInt(port.nativePort(), 2));
        ASSERT_TRUE(pumpUntil([&] { return first.size() == 1; }));
    }
    // The first subscription ended with its block, so the port is free for a new listener and
    // message 3 reaches that one alone.
    Subscription b = port.listen([&](const VyxPortValue& v) { second.push_back(std::get<std::int64_t>(v)); });
    ASSERT_TRUE(postInt(port.nativePort(), 3));
    ASSERT_TRUE(pumpUntil([&] { return second.size() == 1; }));
    EXPECT_EQ(first, std::vector<std::int64_t>{2});
    EXPECT_EQ(second, std::vector<std::int64_t>{3});
}

}  // namespace
}  // namespace lw::test
