#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "orvane/secret.hpp"

struct xcb_connection_t;

namespace orvane::gui {

// Reads the text another program offers on the X clipboard over an X
// connection of its own. GLFW's reading keeps the whole text, however
// large, in buffers that Xlib and GLFW free without wiping; a pasted
// password or phrase would stay behind in freed memory. This one reads no
// more than a field can take, straight into a secret buffer, and wipes every
// reply it got before freeing it.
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
    XClipboardReader() = default;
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
};

}  // namespace orvane::gui
