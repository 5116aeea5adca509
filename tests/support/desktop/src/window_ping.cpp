// The window manager's view of the program: does its window answer a ping,
// and can it be given the keyboard.
#include <poll.h>

#include <chrono>

#include "desktop/user_desktop.hpp"

// Xlib last: its macros (None, Status, ...) would clash with the names above.
#include <X11/Xlib.h>

namespace orvane::testing {

Result<std::chrono::microseconds> UserDesktop::ping_window(std::chrono::milliseconds limit) const {
    if (window_ == 0) return fail("the program has no window");
    Display* x = XOpenDisplay(display().c_str());
    if (x == nullptr) return fail("cannot open the display " + display());
    const Window root = DefaultRootWindow(x);
    // The reply goes to the root window for whoever listens there (the
    // window manager); SubstructureNotify lets us listen without being one.
    XSelectInput(x, root, SubstructureNotifyMask);
    const Atom protocols = XInternAtom(x, "WM_PROTOCOLS", False);
    const Atom ping = XInternAtom(x, "_NET_WM_PING", False);
    static long stamp = 0;
    const long this_stamp = ++stamp;

    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window_;
    event.xclient.message_type = protocols;
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(ping);
    event.xclient.data.l[1] = this_stamp;
    event.xclient.data.l[2] = static_cast<long>(window_);
    const auto sent = std::chrono::steady_clock::now();
    XSendEvent(x, window_, False, NoEventMask, &event);
    XFlush(x);

    const auto deadline = sent + limit;
    Result<std::chrono::microseconds> outcome = fail("the window did not answer the ping");
    while (std::chrono::steady_clock::now() < deadline) {
        while (XPending(x) > 0) {
            XEvent reply{};
            XNextEvent(x, &reply);
            if (reply.type == ClientMessage && reply.xclient.message_type == protocols &&
                static_cast<Atom>(reply.xclient.data.l[0]) == ping && reply.xclient.data.l[1] == this_stamp &&
                static_cast<Window>(reply.xclient.data.l[2]) == window_) {
                outcome =
                    std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - sent);
                XCloseDisplay(x);
                return outcome;
            }
        }
        pollfd wait{ConnectionNumber(x), POLLIN, 0};
        ::poll(&wait, 1, 10);
    }
    XCloseDisplay(x);
    return outcome;
}

Result<void> UserDesktop::focus_window() const {
    if (window_ == 0) return fail("the program has no window");
    return xdotool("windowfocus --sync " + window_id());
}

}  // namespace orvane::testing
