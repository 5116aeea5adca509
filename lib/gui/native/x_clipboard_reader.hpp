#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "orvane/secret.hpp"

struct xcb_connection_t;

namespace orvane::gui {

// Reads the text another program offers on the X clipboard over an X
// connection of its own. GLFW's reading keeps the whole text, however
// large, in buffers that Xlib and GLFW free without wiping; a pasted
// password or phrase would stay behind in freed memory. This one reads no
// more than a field can take, straight into a secret buffer, and wipes every
// reply it got before freeing it. It works on a thread of its own, so that
// the rest of a long text, which the owner still sends before it serves
// anyone else, is drained while the window goes on.
class XClipboardReader {
public:
    // None when the X server cannot be reached.
    static std::unique_ptr<XClipboardReader> connect();
    ~XClipboardReader();
    XClipboardReader(const XClipboardReader&) = delete;
    XClipboardReader& operator=(const XClipboardReader&) = delete;

    // The clipboard's UTF-8 text, at most `limit` bytes and cut at a
    // character boundary; empty when the clipboard holds no text, or when
    // its owner has not answered by `timeout`.
    SecretBuffer read(std::size_t limit, std::chrono::milliseconds timeout);

private:
    struct Ask {
        std::size_t limit = 0;
        std::chrono::steady_clock::time_point deadline{};
    };

    XClipboardReader() = default;
    void start();
    // The worker: one transfer after the other.
    void serve();
    // Reads the text for `ask` and hands it over, then takes the rest of a
    // longer text from its owner.
    void transfer(const Ask& ask);
    void answer(SecretBuffer text);
    bool wait_for_event(std::uint8_t type, std::chrono::steady_clock::time_point deadline);
    // Appends the property's value (deleting it), at most `room` bytes; the
    // value's type, or none when it cannot be read.
    std::uint32_t take_property(SecretBuffer& out, std::size_t room);
    // Deletes the property unread; whether it was the empty, last piece.
    bool drop_piece();
    void overwrite_input_queue();

    xcb_connection_t* connection_ = nullptr;
    std::uint32_t window_ = 0;
    std::uint32_t clipboard_ = 0;
    std::uint32_t utf8_string_ = 0;
    std::uint32_t incr_ = 0;
    std::uint32_t property_ = 0;
    std::uint32_t scratch_ = 0;

    // The connection is the worker's alone once it runs; these are shared.
    std::thread worker_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::optional<Ask> asked_{};
    std::optional<SecretBuffer> answer_{};
    bool waiting_ = false;  // a paste waits for the answer
    bool busy_ = false;     // the worker is at a transfer
    std::atomic<bool> stopping_{false};
};

}  // namespace orvane::gui
