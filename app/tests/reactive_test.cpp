/*
 * Pins down when a Stream delivers and how its waits end. add only queues: listeners run once the
 * Dispatcher is run, and a subscription cancelled or a context destroyed before that holds back
 * values already queued. firstWhere turns the stream into a Task that ends with the first match,
 * or with a cancellation when the stream closes or is destroyed. The tests therefore act on the
 * stream first, then run the dispatcher or flush the virtual time, and then look at the outcome.
 */
#include "runtime/reactive.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "test_support.h"

namespace lw::test {
namespace {

class StreamTest : public AppTest {};

TEST_F(StreamTest, DeliversLaterInSubscriptionOrder) {
    Stream<int> stream;
    std::vector<std::string> seen;
    Subscription first = stream.listen([&](const int& v) { seen.push_back("first " + std::to_string(v)); });
    Subscription second = stream.listen([&](const int& v) { seen.push_back("second " + std::to_string(v)); });
    stream.add(1);
    stream.add(2);
    EXPECT_TRUE(seen.empty());
    Dispatcher::instance().runPending();
    EXPECT_EQ(seen, (std::vector<std::string>{"first 1", "second 1", "first 2", "second 2"}));
}

TEST_F(StreamTest, ListenersSeeOnlyValuesAddedAfterTheySubscribed) {
    Stream<int> stream;
    std::vector<int> seen;
    // No one listens yet, so this value is lost to the subscription made next, even though nothing
    // has been delivered when it is made.
    stream.add(1);
    Subscription subscription = stream.listen([&](const int& v) { seen.push_back(v); });
    stream.add(2);
    Dispatcher::instance().runPending();
    EXPECT_EQ(seen, (std::vector<int>{2}));
}

TEST_F(StreamTest, CancelledOrContextlessListenersGetNothingMore) {
    Stream<int> stream;
    std::vector<int> bySubscription;
    std::vector<int> byContext;
    auto context = std::make_unique<QObject>();
    Subscription subscription = stream.listen([&](const int& v) { bySubscription.push_back(v); });
    Subscription bound = stream.listen(context.get(), [&](const int& v) { byContext.push_back(v); });
    stream.add(1);
    // Both go after the add but before the delivery, so a value already queued must still be held
    // back.
    subscription.cancel();
    context.reset();
    Dispatcher::instance().runPending();
    EXPECT_TRUE(bySubscription.empty());
    EXPECT_TRUE(byContext.empty());
    EXPECT_FALSE(stream.hasListeners() && bySubscription.size() + byContext.size() > 0);
}

TEST_F(StreamTest, APublishedListIsSeenAsItIsAtDelivery) {
    Reactive<std::shared_ptr<std::vector<int>>> repository;
    auto list = std::make_shared<std::vector<int>>(std::vector<int>{1});
    std::vector<std::size_t> sizes;
    Subscription subscription = repository.dataStream().listen([&](const auto& l) { sizes.push_back(l->size()); });
    repository.notifyListeners(list);
    // The stream carries the shared pointer, not a copy of the list: changed between notify and
    // delivery, the list is seen with 2 elements instead of 1.
    list->push_back(2);
    Dispatcher::instance().runPending();
    EXPECT_EQ(sizes, (std::vector<std::size_t>{2}));
}

TEST_F(StreamTest, FirstWhereWaitsForAMatchingValue) {
    Stream<int> stream;
    Task<int> task = stream.firstWhere([](const int& v) { return v > 2; });
    // 1 fails the test v > 2, 3 ends the wait, and 4 comes too late to replace it.
    stream.add(1);
    stream.add(3);
    stream.add(4);
    time.flush();
    ASSERT_TRUE(task.isDone());
    EXPECT_EQ(task.result(), 3);
    EXPECT_FALSE(stream.hasListeners());
}

// Holds a token while its frame lives: the frame's end shows in the token's expiry.
Task<void> waitForThree(Stream<int>& stream, std::shared_ptr<int> token, bool& cancelled) {
    try {
        co_await stream.firstWhere([](const int& v) { return v == 3; });
    } catch (const TaskCancelled&) {
        cancelled = true;
        // Rethrown so that the task itself ends as cancelled; swallowing it would let the
        // coroutine finish as if the value had come.
        throw;
    }
    (void)token;
}

TEST_F(StreamTest, ClosingEndsAPendingWaitSoItsFrameIsFreed) {
    auto stream = std::make_unique<Stream<int>>();
    auto token = std::make_shared<int>(0);
    std::weak_ptr<int> watched = token;
    bool cancelled = false;
    Lifetime owner;
    // The token is moved into the lambda and on into the coroutine's parameter, so the frame is
    // its sole owner; a copy left here would keep watched from expiring.
    spawn(owner,
          [&, token = std::move(token)]() mutable { return waitForThree(*stream, std::move(token), cancelled); });
    time.flush();
    EXPECT_FALSE(watched.expired()) << "the wait holds its frame";
    stream->close();
    time.flush();
    EXPECT_TRUE(cancelled);
    EXPECT_TRUE(watched.expired()) << "the unwound frame is gone";
    EXPECT_FALSE(stream->hasListeners());
}

TEST_F(StreamTest, AStreamThatGoesEndsItsWaits) {
    auto stream = std::make_unique<Stream<int>>();
    Task<int> task = stream->firstWhere([](const int&) { return true; });
    // The task outlives the stream it waits on, so the stream's end must finish it rather than
    // leave it pending.
    stream.reset();
    time.flush();
    ASSERT_TRUE(task.isDone());
    EXPECT_TRUE(isCancellation(task.error()));
}

TEST_F(StreamTest, AClosedStreamDeliversNothingAndEndsNewWaitsAtOnce) {
    Stream<int> stream;
    std::vector<int> seen;
    Subscription subscription = stream.listen([&](const int& v) { seen.push_back(v); });
    stream.close();
    stream.add(1);
    Subscription late = stream.listen([&](const int& v) { seen.push_back(v); });
    EXPECT_FALSE(late.isActive());
    Task<int> task = stream.firstWhere([](const int&) { return true; });
    time.flush();
    EXPECT_TRUE(seen.empty());
    ASSERT_TRUE(task.isDone());
    EXPECT_TRUE(isCancellation(task.error()));
    EXPECT_TRUE(stream.isClosed());
}

}  // namespace
}  // namespace lw::test
