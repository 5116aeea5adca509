#pragma once

#include <memory>
#include <mutex>
#include <utility>

namespace orvane {

// A channel that carries at most one message from a worker thread to the GUI
// thread. The sending end is moved into the worker; the receiving end stays
// with the application, which only ever polls it. Dropping the sender without
// sending closes the channel, which is how the receiver learns that a worker
// ended without replying; dropping the receiver makes a later send fail, so
// the worker keeps (and releases) what it would have sent.
template <class T>
class OneShotSender;
template <class T>
class OneShotReceiver;

namespace one_shot_detail {

template <class T>
struct State {
    std::mutex mutex;
    std::unique_ptr<T> message;
    bool sender_gone = false;
    bool receiver_gone = false;
};

}  // namespace one_shot_detail

template <class T>
std::pair<OneShotSender<T>, OneShotReceiver<T>> make_one_shot();

template <class T>
class OneShotSender {
public:
    OneShotSender(OneShotSender&&) noexcept = default;
    OneShotSender& operator=(OneShotSender&&) = delete;
    OneShotSender(const OneShotSender&) = delete;
    OneShotSender& operator=(const OneShotSender&) = delete;
    ~OneShotSender() { close(); }

    // Delivers the message (taking it) and answers true; the sender is spent
    // afterwards. When the receiver is gone, or a message was already sent,
    // the message is left with the caller, so that whatever it owns is
    // released on the caller's thread.
    bool send(T&& message) {
        if (!state_) return false;
        bool delivered = false;
        {
            std::lock_guard lock(state_->mutex);
            if (!state_->receiver_gone && !state_->message && !state_->sender_gone) {
                state_->message = std::make_unique<T>(std::move(message));
                delivered = true;
            }
        }
        close();
        return delivered;
    }

private:
    friend std::pair<OneShotSender<T>, OneShotReceiver<T>> make_one_shot<T>();
    explicit OneShotSender(std::shared_ptr<one_shot_detail::State<T>> state) : state_(std::move(state)) {}

    void close() {
        if (!state_) return;
        {
            std::lock_guard lock(state_->mutex);
            state_->sender_gone = true;
        }
        state_.reset();
    }

    std::shared_ptr<one_shot_detail::State<T>> state_;
};

// What a poll of the receiver found.
template <class T>
struct Polled {
    enum class Kind { Empty, Closed, Message };
    Kind kind = Kind::Empty;
    std::unique_ptr<T> message{};
};

template <class T>
class OneShotReceiver {
public:
    OneShotReceiver(OneShotReceiver&&) noexcept = default;
    OneShotReceiver& operator=(OneShotReceiver&& other) noexcept {
        if (this != &other) {
            close();
            state_ = std::move(other.state_);
        }
        return *this;
    }
    OneShotReceiver(const OneShotReceiver&) = delete;
    OneShotReceiver& operator=(const OneShotReceiver&) = delete;
    ~OneShotReceiver() { close(); }

    // Never waits: the message when one arrived (the receiver is spent
    // then), Closed when the sender went without sending, else Empty.
    Polled<T> try_receive() {
        using Kind = typename Polled<T>::Kind;
        if (!state_) return {Kind::Closed, nullptr};
        Polled<T> polled;
        {
            std::lock_guard lock(state_->mutex);
            if (state_->message) {
                polled.kind = Kind::Message;
                polled.message = std::move(state_->message);
            } else if (state_->sender_gone) {
                polled.kind = Kind::Closed;
            }
        }
        if (polled.kind != Kind::Empty) close();
        return polled;
    }

private:
    friend std::pair<OneShotSender<T>, OneShotReceiver<T>> make_one_shot<T>();
    explicit OneShotReceiver(std::shared_ptr<one_shot_detail::State<T>> state) : state_(std::move(state)) {}

    // A message that arrived but was never taken is released here, outside
    // the lock, rather than by whichever end happens to go last.
    void close() {
        if (!state_) return;
        std::unique_ptr<T> unread;
        {
            std::lock_guard lock(state_->mutex);
            state_->receiver_gone = true;
            unread = std::move(state_->message);
        }
        state_.reset();
        unread.reset();
    }

    std::shared_ptr<one_shot_detail::State<T>> state_;
};

template <class T>
std::pair<OneShotSender<T>, OneShotReceiver<T>> make_one_shot() {
    auto state = std::make_shared<one_shot_detail::State<T>>();
    return {OneShotSender<T>(state), OneShotReceiver<T>(state)};
}

}  // namespace orvane
