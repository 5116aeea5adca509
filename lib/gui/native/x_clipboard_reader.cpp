#include "x_clipboard_reader.hpp"

#include <poll.h>
#include <sys/ioctl.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "orvane/utf8.hpp"

namespace orvane::gui {

namespace {

// Bytes of zeros read back after a paste: the text passed through XCB's
// input queue (4 KiB) on its way to the replies, and stays there until later
// traffic overwrites it.
constexpr std::uint32_t QUEUE_OVERWRITE_BYTES = 16 * 1024;
// How long the rest of a long text may take to be drained.
constexpr std::chrono::seconds DRAIN_LIMIT{60};
// How often a wait looks whether the reader is being closed.
constexpr std::int64_t POLL_SLICE_MS = 50;
// How long the reply of zeros may take to arrive whole, in milliseconds.
constexpr int QUEUE_OVERWRITE_WAIT_MS = 500;

std::uint32_t intern(xcb_connection_t* c, std::string_view name) {
    xcb_intern_atom_reply_t* reply =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(name.size()), name.data()), nullptr);
    if (reply == nullptr) return XCB_ATOM_NONE;
    std::uint32_t atom = reply->atom;
    std::free(reply);
    return atom;
}

void free_wiped(xcb_get_property_reply_t* reply) {
    if (reply == nullptr) return;
    secure_zero(xcb_get_property_value(reply), static_cast<std::size_t>(xcb_get_property_value_length(reply)));
    std::free(reply);
}

}  // namespace

std::unique_ptr<XClipboardReader> XClipboardReader::connect() {
    int screen_number = 0;
    xcb_connection_t* c = xcb_connect(nullptr, &screen_number);
    if (c == nullptr || xcb_connection_has_error(c)) {
        if (c != nullptr) xcb_disconnect(c);
        return nullptr;
    }
    std::unique_ptr<XClipboardReader> reader(new XClipboardReader());
    reader->connection_ = c;
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int i = 0; i < screen_number && screens.rem > 0; ++i) xcb_screen_next(&screens);
    if (screens.rem == 0) return nullptr;
    // An unmapped window to receive the text on, told when its properties change.
    reader->window_ = xcb_generate_id(c);
    const std::uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(c, XCB_COPY_FROM_PARENT, reader->window_, screens.data->root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &events);
    reader->clipboard_ = intern(c, "CLIPBOARD");
    reader->utf8_string_ = intern(c, "UTF8_STRING");
    reader->incr_ = intern(c, "INCR");
    reader->property_ = intern(c, "ORVANE_PASTE");
    reader->scratch_ = intern(c, "ORVANE_PASTE_WIPE");
    if (reader->clipboard_ == XCB_ATOM_NONE || reader->utf8_string_ == XCB_ATOM_NONE ||
        reader->incr_ == XCB_ATOM_NONE || reader->property_ == XCB_ATOM_NONE || reader->scratch_ == XCB_ATOM_NONE)
        return nullptr;
    reader->start();
    return reader;
}

XClipboardReader::~XClipboardReader() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    if (worker_.joinable()) worker_.join();
    if (connection_ != nullptr) xcb_disconnect(connection_);
}

void XClipboardReader::start() {
    worker_ = std::thread([this] { serve(); });
}

SecretBuffer XClipboardReader::read(std::size_t limit, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::unique_lock lock(mutex_);
    // The rest of an earlier transfer may still be on its way.
    if (!changed_.wait_until(lock, deadline, [&] { return !busy_ && !asked_; })) return {};
    asked_ = Ask{limit, deadline};
    waiting_ = true;
    changed_.notify_all();
    const bool answered = changed_.wait_until(lock, deadline, [&] { return answer_.has_value(); });
    waiting_ = false;
    if (!answered) return {};
    SecretBuffer text = std::move(*answer_);
    answer_.reset();
    return text;
}

void XClipboardReader::serve() {
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [&] { return stopping_ || asked_.has_value(); });
        if (stopping_) return;
        const Ask ask = *asked_;
        asked_.reset();
        busy_ = true;
        lock.unlock();
        transfer(ask);
        lock.lock();
        busy_ = false;
        changed_.notify_all();
    }
}

void XClipboardReader::answer(SecretBuffer text) {
    std::lock_guard lock(mutex_);
    // A paste that gave up waiting takes nothing: the text is wiped here.
    if (waiting_) answer_ = std::move(text);
    changed_.notify_all();
}

void XClipboardReader::transfer(const Ask& ask) {
    SecretBuffer text;
    xcb_delete_property(connection_, window_, property_);
    xcb_convert_selection(connection_, window_, clipboard_, utf8_string_, property_, XCB_CURRENT_TIME);
    xcb_flush(connection_);
    bool ended = true;
    if (wait_for_event(XCB_SELECTION_NOTIFY, ask.deadline)) {
        // A character is at most four bytes: reading that much past the
        // limit tells where to cut.
        const std::size_t wanted = ask.limit + 4;
        if (take_property(text, wanted) == incr_) {
            // Sent in pieces: each comes as a new value of the property,
            // which the window deletes to ask for the next; an empty one ends.
            text.wipe();
            ended = false;
            while (!ended && text.size() < wanted && wait_for_event(XCB_PROPERTY_NOTIFY, ask.deadline)) {
                const std::size_t before = text.size();
                ended = take_property(text, wanted - text.size()) == XCB_ATOM_NONE || text.size() == before;
            }
        }
    }
    text.resize(utf8_cut_length(text.view(), ask.limit));
    answer(std::move(text));
    // The owner serves no one else until its transfer has ended: the rest
    // is taken piece by piece and deleted unread, from the piece that was
    // read only in part, while the window goes on.
    xcb_delete_property(connection_, window_, property_);
    xcb_flush(connection_);
    const auto drain_deadline = std::chrono::steady_clock::now() + DRAIN_LIMIT;
    while (!ended && wait_for_event(XCB_PROPERTY_NOTIFY, drain_deadline)) ended = drop_piece();
    xcb_delete_property(connection_, window_, property_);
    overwrite_input_queue();
    // XCB reads a reply through buffers in its own frames too: the text stays
    // in this thread's dead stack, which nothing else overwrites while the
    // reader waits for the next paste.
    wipe_stack();
}

bool XClipboardReader::wait_for_event(std::uint8_t type, std::chrono::steady_clock::time_point deadline) {
    for (;;) {
        while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
            const std::uint8_t kind = event->response_type & 0x7F;
            bool ours = false;
            if (kind == XCB_SELECTION_NOTIFY && kind == type) {
                auto* notify = reinterpret_cast<xcb_selection_notify_event_t*>(event);
                ours = notify->requestor == window_;
                // The owner refused: no text to be had.
                if (ours && notify->property == XCB_ATOM_NONE) {
                    std::free(event);
                    return false;
                }
            } else if (kind == XCB_PROPERTY_NOTIFY && kind == type) {
                auto* notify = reinterpret_cast<xcb_property_notify_event_t*>(event);
                ours =
                    notify->window == window_ && notify->atom == property_ && notify->state == XCB_PROPERTY_NEW_VALUE;
            }
            std::free(event);
            if (ours) return true;
        }
        if (xcb_connection_has_error(connection_)) return false;
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        if (stopping_) return false;
        pollfd fd{xcb_get_file_descriptor(connection_), POLLIN, 0};
        ::poll(&fd, 1, static_cast<int>(std::min<std::int64_t>(left.count(), POLL_SLICE_MS)));
    }
}

std::uint32_t XClipboardReader::take_property(SecretBuffer& out, std::size_t room) {
    // The length is counted in 32-bit units.
    const auto units = static_cast<std::uint32_t>(std::min<std::size_t>(room / 4 + 1, UINT32_MAX / 4));
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        connection_, xcb_get_property(connection_, 1, window_, property_, XCB_GET_PROPERTY_TYPE_ANY, 0, units),
        nullptr);
    if (reply == nullptr) return XCB_ATOM_NONE;
    const std::uint32_t type = reply->type;
    if (reply->format == 8) {
        const auto length = static_cast<std::size_t>(xcb_get_property_value_length(reply));
        const auto* value = static_cast<const char*>(xcb_get_property_value(reply));
        // A text ends at its first NUL, as the toolkit reads it.
        const std::size_t used = std::min({length, room, static_cast<std::size_t>(strnlen(value, length))});
        out.reserve(out.size() + used + 1);
        out.append(value, used);
    }
    free_wiped(reply);
    return type;
}

bool XClipboardReader::drop_piece() {
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        connection_, xcb_get_property(connection_, 0, window_, property_, XCB_GET_PROPERTY_TYPE_ANY, 0, 0), nullptr);
    const bool last = reply == nullptr || reply->bytes_after == 0;
    free_wiped(reply);
    xcb_delete_property(connection_, window_, property_);
    xcb_flush(connection_);
    return last;
}

void XClipboardReader::overwrite_input_queue() {
    static const unsigned char zeros[QUEUE_OVERWRITE_BYTES] = {};
    xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window_, scratch_, XCB_ATOM_STRING, 8,
                        QUEUE_OVERWRITE_BYTES, zeros);
    const xcb_get_property_cookie_t cookie =
        xcb_get_property(connection_, 1, window_, scratch_, XCB_GET_PROPERTY_TYPE_ANY, 0, QUEUE_OVERWRITE_BYTES / 4);
    xcb_flush(connection_);
    // XCB reads into its queue what the socket holds, up to the queue's
    // size: only a read that finds the whole reply waiting fills all of it.
    const int fd = xcb_get_file_descriptor(connection_);
    for (int waited = 0; waited < QUEUE_OVERWRITE_WAIT_MS; ++waited) {
        int pending = 0;
        if (::ioctl(fd, FIONREAD, &pending) != 0 || pending >= static_cast<int>(QUEUE_OVERWRITE_BYTES)) break;
        ::poll(nullptr, 0, 1);
    }
    free_wiped(xcb_get_property_reply(connection_, cookie, nullptr));
}

}  // namespace orvane::gui
