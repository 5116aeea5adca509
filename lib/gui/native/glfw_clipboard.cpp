#include "glfw_clipboard.hpp"

#include <GLFW/glfw3.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string_view>

#include "orvane/secret.hpp"
#include "orvane/utf8.hpp"
#include "x_clipboard_reader.hpp"

// From glfw3native.h, which would pull in every native API GLFW knows.
extern "C" Display* glfwGetX11Display(void);
extern "C" unsigned long glfwGetX11Window(GLFWwindow* window);

namespace orvane::gui {

namespace {

// How long a paste waits for the program that owns the clipboard; GLFW
// would wait for ever.
constexpr std::chrono::milliseconds PASTE_TIMEOUT{2000};

// Xlib's output buffer is 16 KiB unless XLIBBUFFERSIZE asks for more, XCB's
// input queue 4 KiB: four times the larger is overwritten.
constexpr std::size_t OVERWRITE_BYTES = 64 * 1024;
constexpr std::size_t OVERWRITE_PIECE_BYTES = 1024;

// The window offers what it copies through GLFW, which keeps one copy of
// it and frees that without wiping it when it replaces it: so a copy out of
// a secret field is wiped here, through the pointer GLFW hands out, before
// GLFW lets it go. What other programs offer is read by an XClipboardReader,
// never by GLFW, which would keep it whole in memory it frees unwiped.
class GlfwClipboard final : public Clipboard {
public:
    explicit GlfwClipboard(GLFWwindow* window) : window_(window) {
        if (Display* display = glfwGetX11Display()) {
            display_ = display;
            clipboard_atom_ = XInternAtom(display, "CLIPBOARD", False);
        }
    }

    SecretBuffer get(std::size_t limit) override {
        if (owns_clipboard()) {
            // What this window offers: GLFW hands back its own copy, with no round trip.
            const char* text = glfwGetClipboardString(window_);
            if (text == nullptr) return {};
            const std::size_t seen = strnlen(text, limit + 1);
            SecretBuffer pasted(seen + 1);
            pasted.append(text, utf8_cut_length(std::string_view(text, seen), limit));
            return pasted;
        }
        // Another program's text.
        if (!reader_) reader_ = XClipboardReader::connect();
        if (!reader_) return {};
        return reader_->read(limit, PASTE_TIMEOUT);
    }

    void set(std::string_view text) override {
        // GLFW wants a terminated string: one that is wiped after GLFW copied it.
        SecretBuffer terminated(text.size() + 1);
        terminated.append(text);
        terminated.push_back(0);
        glfwSetClipboardString(window_, reinterpret_cast<const char*>(terminated.data()));
        helper_ = display_ != nullptr ? XGetSelectionOwner(display_, clipboard_atom_) : None;
    }

    void give_up() override {
        if (!owns_clipboard()) return;
        // While GLFW owns the clipboard it hands back its own copy.
        if (const char* offered = glfwGetClipboardString(window_))
            secure_zero(const_cast<char*>(offered), std::strlen(offered));
        glfwSetClipboardString(window_, "");
        overwrite_connection_buffers();
    }

private:
    // Each program that read what the window offered got it through Xlib's
    // output buffer, which keeps what it sent until later requests overwrite
    // it. A property of zeros set in pieces well below the buffer's size
    // (copied into it, not sent past it) overwrites all of it; reading it
    // back whole, deleting it, does the same for the input queue under Xlib.
    void overwrite_connection_buffers() {
        if (display_ == nullptr) return;
        const auto window = static_cast<Window>(glfwGetX11Window(window_));
        if (window == None) return;
        const Atom scratch = XInternAtom(display_, "ORVANE_CLIPBOARD_WIPE", False);
        static const unsigned char zeros[OVERWRITE_PIECE_BYTES] = {};
        for (std::size_t sent = 0; sent < OVERWRITE_BYTES; sent += sizeof zeros) {
            XChangeProperty(display_, window, scratch, XA_STRING, 8, sent == 0 ? PropModeReplace : PropModeAppend,
                            zeros, static_cast<int>(sizeof zeros));
        }
        Atom type = None;
        int format = 0;
        unsigned long items = 0;
        unsigned long after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(display_, window, scratch, 0, OVERWRITE_BYTES / 4, True, AnyPropertyType, &type, &format,
                               &items, &after, &data) == Success &&
            data != nullptr)
            XFree(data);
    }

    // Whether the clipboard is still GLFW's: set() took it through a window
    // of GLFW's own, and another program may have taken it since.
    bool owns_clipboard() const {
        return display_ != nullptr && helper_ != None && XGetSelectionOwner(display_, clipboard_atom_) == helper_;
    }

    GLFWwindow* window_;
    Display* display_ = nullptr;
    Atom clipboard_atom_ = None;
    Window helper_ = None;  // the window through which GLFW last took the clipboard
    std::unique_ptr<XClipboardReader> reader_{};
};

}  // namespace

std::shared_ptr<Clipboard> make_glfw_clipboard(GLFWwindow* window) { return std::make_shared<GlfwClipboard>(window); }

}  // namespace orvane::gui
