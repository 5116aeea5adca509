#include <GLFW/glfw3.h>
#include <backends/imgui_impl_opengl3.h>
#include <imgui.h>
#include <malloc.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "atlas_texture.hpp"
#include "glfw_clipboard.hpp"
#include "orvane/gui/native.hpp"

// GLFW's X11 window id (an XID). Declared here rather than through
// glfw3native.h, which would pull in the Xlib and XRandR headers for one
// function; 0 when the window is not an X11 window.
extern "C" unsigned long glfwGetX11Window(GLFWwindow* window);

namespace orvane::gui {

namespace {

std::string& last_window_error() {
    static std::string text;
    return text;
}

void on_glfw_error(int code, const char* description) {
    last_window_error() =
        description != nullptr ? std::string(description) : "window system error " + std::to_string(code);
}

void release_free_memory() {
    // Under AddressSanitizer the allocator is the sanitizer's, and glibc's
    // arenas were never set up.
#if !defined(__SANITIZE_ADDRESS__)
    ::malloc_trim(0);
#endif
}

Error window_error(std::string_view what) {
    std::string text(what);
    if (!last_window_error().empty()) text += ": " + last_window_error();
    return Error(text);
}

// What the window's callbacks hand to the loop.
struct WindowState {
    Context* ctx = nullptr;
    float pixels_per_point = 1;
    bool woke = false;     // something happened that needs a frame
    bool input = false;    // an input event since the last frame
    bool exposed = false;  // the window's contents were lost and must be drawn again
};

WindowState& state_of(GLFWwindow* window) { return *static_cast<WindowState*>(glfwGetWindowUserPointer(window)); }

void push(GLFWwindow* window, const InputEvent& event) {
    WindowState& s = state_of(window);
    s.woke = s.input = true;
    if (s.ctx != nullptr) s.ctx->push_event(event);
}

Modifiers modifiers(int mods) {
    return {(mods & GLFW_MOD_CONTROL) != 0, (mods & GLFW_MOD_SHIFT) != 0, (mods & GLFW_MOD_ALT) != 0,
            (mods & GLFW_MOD_SUPER) != 0};
}

void install_callbacks(GLFWwindow* window) {
    glfwSetCursorPosCallback(window, [](GLFWwindow* w, double x, double y) {
        float ppp = state_of(w).pixels_per_point;
        push(w, InputEvent::pointer_moved({static_cast<float>(x) / ppp, static_cast<float>(y) / ppp}));
    });
    glfwSetCursorEnterCallback(window, [](GLFWwindow* w, int entered) {
        if (!entered) {
            push(w, InputEvent::pointer_left());
            return;
        }
        // GLFW reports no move when the pointer comes back where it left
        // (a dialog that covered the window has closed): without this the
        // next click there would land nowhere.
        double x = 0;
        double y = 0;
        glfwGetCursorPos(w, &x, &y);
        float ppp = state_of(w).pixels_per_point;
        push(w, InputEvent::pointer_moved({static_cast<float>(x) / ppp, static_cast<float>(y) / ppp}));
    });
    glfwSetMouseButtonCallback(window, [](GLFWwindow* w, int button, int action, int) {
        if (button < 0 || button > 2) return;
        push(w, InputEvent::pointer_button(static_cast<PointerButton>(button), action == GLFW_PRESS));
    });
    glfwSetScrollCallback(window, [](GLFWwindow* w, double dx, double dy) {
        push(w, InputEvent::scroll({static_cast<float>(dx), static_cast<float>(dy)}));
    });
    glfwSetKeyCallback(window, [](GLFWwindow* w, int key, int, int action, int mods) {
        if (key < 0 || key >= KEY_CODE_LIMIT) return;
        push(w, InputEvent::key_event(key, action != GLFW_RELEASE, modifiers(mods)));
    });
    glfwSetCharCallback(window, [](GLFWwindow* w, unsigned int code_point) {
        push(w, InputEvent::text_input(static_cast<char32_t>(code_point)));
    });
    glfwSetWindowFocusCallback(window, [](GLFWwindow* w, int focused) { push(w, InputEvent::focus(focused != 0)); });
    glfwSetWindowRefreshCallback(window, [](GLFWwindow* w) { state_of(w).woke = state_of(w).exposed = true; });
    glfwSetFramebufferSizeCallback(window,
                                   [](GLFWwindow* w, int, int) { state_of(w).woke = state_of(w).exposed = true; });
}

class Cursors {
public:
    Cursors() {
        cursors_[ImGuiMouseCursor_Arrow] = glfwCreateStandardCursor(GLFW_ARROW_CURSOR);
        cursors_[ImGuiMouseCursor_TextInput] = glfwCreateStandardCursor(GLFW_IBEAM_CURSOR);
        cursors_[ImGuiMouseCursor_Hand] = glfwCreateStandardCursor(GLFW_HAND_CURSOR);
        cursors_[ImGuiMouseCursor_ResizeNS] = glfwCreateStandardCursor(GLFW_VRESIZE_CURSOR);
        cursors_[ImGuiMouseCursor_ResizeEW] = glfwCreateStandardCursor(GLFW_HRESIZE_CURSOR);
    }
    ~Cursors() {
        for (GLFWcursor* c : cursors_) {
            if (c != nullptr) glfwDestroyCursor(c);
        }
    }
    void show(GLFWwindow* window, int cursor) {
        if (cursor == shown_) return;
        shown_ = cursor;
        GLFWcursor* c = cursor >= 0 && cursor < ImGuiMouseCursor_COUNT ? cursors_[cursor] : nullptr;
        glfwSetCursor(window, c != nullptr ? c : cursors_[ImGuiMouseCursor_Arrow]);
    }

private:
    GLFWcursor* cursors_[ImGuiMouseCursor_COUNT] = {};
    int shown_ = ImGuiMouseCursor_Arrow;
};

// A digest of everything the renderer draws a frame from: the framebuffer,
// the display rectangle, and every list's vertices, indices and commands.
// Kept instead of a copy, since the vertices spell out the texts on screen.
class DrawDigest {
public:
    std::uint64_t of(const ImDrawData& data, int fb_width, int fb_height) {
        value_ = 0xcbf29ce484222325ull;
        mix_value(fb_width);
        mix_value(fb_height);
        mix_value(data.DisplayPos);
        mix_value(data.DisplaySize);
        mix_value(data.FramebufferScale);
        mix_value(data.CmdListsCount);
        for (int i = 0; i < data.CmdListsCount; ++i) {
            const ImDrawList& list = *data.CmdLists[i];
            mix_bytes(list.VtxBuffer.Data, static_cast<std::size_t>(list.VtxBuffer.Size) * sizeof(ImDrawVert));
            mix_bytes(list.IdxBuffer.Data, static_cast<std::size_t>(list.IdxBuffer.Size) * sizeof(ImDrawIdx));
            for (const ImDrawCmd& cmd : list.CmdBuffer) {
                mix_value(cmd.ClipRect);
                mix_value(cmd.TextureId);
                mix_value(cmd.VtxOffset);
                mix_value(cmd.IdxOffset);
                mix_value(cmd.ElemCount);
                mix_value(cmd.UserCallback);
            }
        }
        return value_;
    }

private:
    template <class T>
    void mix_value(const T& value) {
        mix_bytes(&value, sizeof value);
    }
    void mix_bytes(const void* data, std::size_t size) {
        std::size_t h = std::hash<std::string_view>{}(std::string_view(static_cast<const char*>(data), size));
        value_ = (value_ ^ h) * 0x100000001b3ull;
        value_ ^= value_ >> 32;
    }

    std::uint64_t value_ = 0;
};

// Wake-ups of the loop from other threads.
class WakeLine {
public:
    void wake() {
        std::lock_guard lock(mutex_);
        if (!open_) return;
        woken_ = true;
        glfwPostEmptyEvent();
    }
    // Whether a wake-up came since the last call.
    bool take() {
        std::lock_guard lock(mutex_);
        return std::exchange(woken_, false);
    }
    void close() {
        std::lock_guard lock(mutex_);
        open_ = false;
    }

private:
    std::mutex mutex_;
    bool open_ = true;
    bool woken_ = false;
};

struct GlfwSession {
    GLFWwindow* window = nullptr;
    ~GlfwSession() {
        if (window != nullptr) glfwDestroyWindow(window);
        glfwTerminate();
    }
};

GLFWwindow* create_window(std::string_view title, int width, int height, const char*& glsl) {
    std::string name(title);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 2);
    glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
    glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);
    glsl = "#version 150";
    GLFWwindow* window = glfwCreateWindow(width, height, name.c_str(), nullptr, nullptr);
    if (window != nullptr) return window;
    // Older drivers: a plain OpenGL 3.0 context.
    glfwDefaultWindowHints();
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 0);
    glsl = "#version 130";
    return glfwCreateWindow(width, height, name.c_str(), nullptr, nullptr);
}

}  // namespace

Result<void> run_native(std::string_view app_name, const NativeOptions& options, const AppCreator& creator) {
    last_window_error().clear();
    glfwSetErrorCallback(on_glfw_error);
    if (!glfwInit()) return fail(window_error("the window system cannot be reached"));
    GlfwSession session;

    float ppp = 1;
    if (GLFWmonitor* monitor = glfwGetPrimaryMonitor()) {
        float sx = 1;
        float sy = 1;
        glfwGetMonitorContentScale(monitor, &sx, &sy);
        if (std::isfinite(sy) && sy >= 0.5f && sy <= 4) ppp = std::round(sy * 4) / 4;
    }
    // The glyphs are rasterised while the window and its OpenGL context are
    // made: each takes a good part of the start, and the atlas needs neither.
    FontOptions font_options = options.fonts;
    font_options.pixels_per_point = ppp;
    auto fonts =
        std::async(std::launch::async | std::launch::deferred, [font_options] { return FontSet::load(font_options); });
    const char* glsl = nullptr;
    session.window = create_window(app_name, static_cast<int>(options.inner_size.x * ppp),
                                   static_cast<int>(options.inner_size.y * ppp), glsl);
    if (session.window == nullptr) return fail(window_error("no OpenGL 3 window can be opened"));
    GLFWwindow* window = session.window;
    if (options.min_inner_size.x > 0 && options.min_inner_size.y > 0) {
        glfwSetWindowSizeLimits(window, static_cast<int>(options.min_inner_size.x * ppp),
                                static_cast<int>(options.min_inner_size.y * ppp), GLFW_DONT_CARE, GLFW_DONT_CARE);
    }
    if (options.icon && options.icon->width > 0 && options.icon->height > 0 &&
        options.icon->rgba.size() == std::size_t(options.icon->width) * options.icon->height * 4) {
        std::vector<unsigned char> pixels(options.icon->rgba.begin(), options.icon->rgba.end());
        GLFWimage image{static_cast<int>(options.icon->width), static_cast<int>(options.icon->height), pixels.data()};
        glfwSetWindowIcon(window, 1, &image);
    }
    glfwMakeContextCurrent(window);
    glfwSwapInterval(1);

    std::shared_ptr<const Clock> clock = options.clock;
    if (!clock) clock = std::make_shared<SteadyClock>();
    ContextOptions context_options;
    context_options.clock = clock;
    auto loaded_fonts = fonts.get();
    if (!loaded_fonts) return fail(loaded_fonts.error());
    context_options.font_set = std::move(*loaded_fonts);
    context_options.clipboard = make_glfw_clipboard(window);
    auto created = Context::create(std::move(context_options));
    if (!created) return fail(created.error());
    std::unique_ptr<Context> ctx = std::move(*created);
    if (!ImGui_ImplOpenGL3_Init(glsl)) return fail(Error("the OpenGL renderer cannot start"));
    auto atlas_texture = std::make_optional<AtlasTexture>(*ImGui::GetIO().Fonts);
    // Rasterising left its freed scratch memory (the font file, FreeType's
    // buffers, the parts of the atlas) in the allocator's arenas of the
    // threads that did it: handed back, it is not resident for the window's life.
    release_free_memory();

    if (unsigned long x11 = glfwGetX11Window(window); x11 != 0) ctx->set_x11_window(static_cast<std::uint64_t>(x11));

    // A wake-up from another thread: the flag says a frame is due, the empty
    // event ends the loop's wait. A worker may outlive the window; once the
    // line is closed its wake-ups touch GLFW no more.
    auto wake_line = std::make_shared<WakeLine>();
    ctx->set_waker([wake_line] { wake_line->wake(); });
    struct CloseLine {
        WakeLine& line;
        ~CloseLine() { line.close(); }
    } close_line{*wake_line};
    WindowState state;
    state.ctx = ctx.get();
    state.pixels_per_point = ppp;
    glfwSetWindowUserPointer(window, &state);
    install_callbacks(window);
    Cursors cursors;

    std::unique_ptr<App> app = creator(*ctx);
    std::optional<Instant> due = clock->now();
    DrawDigest digest;
    // The digest of the frame on screen; none until one is drawn, and after
    // the window lost its contents.
    std::uint64_t shown = 0;
    bool showing = false;
    while (!glfwWindowShouldClose(window)) {
        Instant now = clock->now();
        if (!state.woke && due && *due > now) {
            glfwWaitEventsTimeout(static_cast<double>(clock->real_time_of(due->since(now)).count()) / 1e9);
        } else if (!state.woke && !due) {
            glfwWaitEvents();
        } else {
            glfwPollEvents();
        }
        now = clock->now();
        if (wake_line->take()) state.woke = true;
        if (!state.woke && !(due && *due <= now)) continue;
        bool had_input = state.input;
        if (state.exposed) showing = false;
        state.woke = state.input = state.exposed = false;

        int width = 0;
        int height = 0;
        int fb_width = 0;
        int fb_height = 0;
        glfwGetWindowSize(window, &width, &height);
        glfwGetFramebufferSize(window, &fb_width, &fb_height);
        Vec2 logical{static_cast<float>(width) / ppp, static_cast<float>(height) / ppp};
        ImGui::SetCurrentContext(ctx->imgui());
        if (logical.x > 0 && logical.y > 0) {
            ImGui::GetIO().DisplayFramebufferScale = {static_cast<float>(fb_width) / logical.x,
                                                      static_cast<float>(fb_height) / logical.y};
        }
        ImGui_ImplOpenGL3_NewFrame();
        // Without an atlas texture of our own the first new frame gave the
        // renderer's RGBA copy to OpenGL: the pixels here are megabytes the
        // window never reads again. Glyph metrics stay.
        if (ImFontAtlas* atlas = ImGui::GetIO().Fonts; atlas->TexPixelsAlpha8 != nullptr) atlas->ClearTexData();
        FrameOutput out = ctx->run_frame(logical, [&app](Context& c) { app->update(c); });
        if (out.title) glfwSetWindowTitle(window, out.title->c_str());
        cursors.show(window, out.cursor);
        // A frame that would draw exactly what the screen shows is not drawn
        // again: an idle window repaints a few times a second, and rendering
        // the whole window in software is what an idle frame would cost.
        std::uint64_t drawn = digest.of(*ImGui::GetDrawData(), fb_width, fb_height);
        bool presented = fb_width > 0 && fb_height > 0 && !(showing && shown == drawn);
        if (presented) {
            shown = drawn;
            showing = true;
            glViewport(0, 0, fb_width, fb_height);
            glClearColor(0, 0, 0, 1);
            glClear(GL_COLOR_BUFFER_BIT);
            ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
            glfwSwapBuffers(window);
        }
        if (options.on_frame) options.on_frame(presented);
        due = out.repaint_at;
        // Hover and focus settle one frame after the input that moved them.
        if (had_input && (!due || *due > ctx->now())) due = ctx->now();
    }
    // The application goes first: dropping it wipes its secrets.
    app.reset();
    ctx->wipe_edit_state();
    ImGui::SetCurrentContext(ctx->imgui());
    atlas_texture.reset();
    ImGui_ImplOpenGL3_Shutdown();
    ctx.reset();
    return {};
}

}  // namespace orvane::gui
