/*
 * Tests a single-message channel: make_one_shot gives a sender and a receiver, and try_receive
 * reports Empty, Message or Closed through Polled. Tracked counts its live instances in a shared
 * counter, so each test can see where the message is destroyed: when the caller drops what it
 * received, when a refused send hands it back, or when the receiver goes with the message still
 * inside.
 */
#include "main/one_shot.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <thread>

namespace orvane {
namespace {

// Counts how many are alive, to see where a message is released.
struct Tracked {
    explicit Tracked(std::shared_ptr<int> counter) : alive(std::move(counter)) { ++*alive; }
    // The move takes the counter without incrementing, and the moved-from object's destructor sees
    // a null pointer, so the count stays equal to the instances that still own a message.
    Tracked(Tracked&& other) noexcept : alive(std::move(other.alive)) {}
    ~Tracked() {
        if (alive) --*alive;
    }
    std::shared_ptr<int> alive;
};

using Kind = Polled<Tracked>::Kind;

TEST(OneShot, EmptyUntilSentThenTheMessageOnce) {
    auto alive = std::make_shared<int>(0);
    auto [sender, receiver] = make_one_shot<Tracked>();
    EXPECT_EQ(receiver.try_receive().kind, Kind::Empty);
    EXPECT_TRUE(sender.send(Tracked(alive)));
    Polled<Tracked> polled = receiver.try_receive();
    ASSERT_EQ(polled.kind, Kind::Message);
    EXPECT_EQ(*alive, 1);
    // Resetting the received message destroys the only counted instance, so the count falls from 1
    // to 0, showing the channel kept no second copy.
    polled.message.reset();
    EXPECT_EQ(*alive, 0);
}

TEST(OneShot, ASenderDroppedWithoutSendingClosesTheChannel) {
    auto [sender, receiver] = make_one_shot<Tracked>();
    { OneShotSender<Tracked> gone = std::move(sender); }
    EXPECT_EQ(receiver.try_receive().kind, Kind::Closed);
}

TEST(OneShot, ASendToADroppedReceiverComesBackToTheSender) {
    auto alive = std::make_shared<int>(0);
    auto [sender, receiver] = make_one_shot<Tracked>();
    { OneShotReceiver<Tracked> gone = std::move(receiver); }
    {
        Tracked message(alive);
        EXPECT_FALSE(sender.send(std::move(message)));
        // A refused send leaves the argument unmoved, so the object still owns its counter and is
        // destroyed at the end of this block, not inside the channel.
        EXPECT_TRUE(message.alive) << "an undelivered message stays with the sender's caller";
        EXPECT_EQ(*alive, 1);
    }
    EXPECT_EQ(*alive, 0);
}

TEST(OneShot, AMessageNeverTakenIsReleasedWhenTheReceiverGoes) {
    auto alive = std::make_shared<int>(0);
    auto [sender, receiver] = make_one_shot<Tracked>();
    ASSERT_TRUE(sender.send(Tracked(alive)));
    // The refused temporary raises the count to 2 and is destroyed by the end of the statement, so
    // the 1 that remains is the stored first message.
    EXPECT_FALSE(sender.send(Tracked(alive))) << "a second message is refused";
    EXPECT_EQ(*alive, 1);
    { OneShotReceiver<Tracked> gone = std::move(receiver); }
    EXPECT_EQ(*alive, 0);
}

TEST(OneShot, AcrossThreads) {
    auto alive = std::make_shared<int>(0);
    auto [sender, receiver] = make_one_shot<Tracked>();
    // The sender is moved into the thread, so the send happens and the sender is destroyed on the
    // worker thread before join.
    std::thread worker([s = std::move(sender), alive]() mutable { EXPECT_TRUE(s.send(Tracked(alive))); });
    worker.join();
    EXPECT_EQ(receiver.try_receive().kind, Kind::Message);
}

}  // namespace
}  // namespace orvane
