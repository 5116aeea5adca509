#include <GLFW/glfw3.h>
#include <backends/imgui_impl_opengl3.h>
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "orvane/gui/native.hpp"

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

Error window_error(std::string_view what) {
    std::string text(what);
    if (!last_window_error().empty()) text += ": " + last_window_error();
    return Error(text);
}

class GlfwClipboard final : public Clipboard {
public:
    explicit GlfwClipboard(GLFWwindow* window) : window_(window) {}
    std::string get() override {
        const char* text = glfwGetClipboardString(window_);
        return text != nullptr ? std::string(text) : std::string();
    }
    void set(std::string_view text) override { glfwSetClipboardString(window_, std::string(text).c_str()); }

private:
    GLFWwindow* window_;
};

// What the window's callbacks hand to the loop.
struct WindowState {
    Context* ctx = nullptr;
    float pixels_per_point = 1;
    bool woke = false;   // something happened that needs a frame
    bool input = false;  // an input event since the last frame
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
        if (!entered) push(w, InputEvent::pointer_left());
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
    glfwSetWindowRefreshCallback(window, [](GLFWwindow* w) { state_of(w).woke = true; });
    glfwSetFramebufferSizeCallback(window, [](GLFWwindow* w, int, int) { state_of(w).woke = true; });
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

    auto clock = std::make_shared<SteadyClock>();
    ContextOptions context_options;
    context_options.clock = clock;
    context_options.fonts = options.fonts;
    context_options.fonts.pixels_per_point = ppp;
    context_options.clipboard = std::make_shared<GlfwClipboard>(window);
    auto created = Context::create(std::move(context_options));
    if (!created) return fail(created.error());
    std::unique_ptr<Context> ctx = std::move(*created);
    if (!ImGui_ImplOpenGL3_Init(glsl)) return fail(Error("the OpenGL renderer cannot start"));

    WindowState state;
    state.ctx = ctx.get();
    state.pixels_per_point = ppp;
    glfwSetWindowUserPointer(window, &state);
    install_callbacks(window);
    Cursors cursors;

    std::unique_ptr<App> app = creator(*ctx);
    std::optional<Instant> due = clock->now();
    while (!glfwWindowShouldClose(window)) {
        Instant now = clock->now();
        if (!state.woke && due && *due > now) {
            glfwWaitEventsTimeout(static_cast<double>(due->since(now).value.count()) / 1e9);
        } else if (!state.woke && !due) {
            glfwWaitEvents();
        } else {
            glfwPollEvents();
        }
        now = clock->now();
        if (!state.woke && !(due && *due <= now)) continue;
        bool had_input = state.input;
        state.woke = state.input = false;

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
        ctx->begin_frame(logical);
        app->update(*ctx);
        FrameOutput out = ctx->end_frame();
        if (out.title) glfwSetWindowTitle(window, out.title->c_str());
        cursors.show(window, out.cursor);
        if (fb_width > 0 && fb_height > 0) {
            glViewport(0, 0, fb_width, fb_height);
            glClearColor(0, 0, 0, 1);
            glClear(GL_COLOR_BUFFER_BIT);
            ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
            glfwSwapBuffers(window);
        }
        due = out.repaint_at;
        // Hover and focus settle one frame after the input that moved them.
        if (had_input && (!due || *due > ctx->now())) due = ctx->now();
    }
    // The application goes first: dropping it wipes its secrets.
    app.reset();
    ctx->wipe_edit_state();
    ImGui::SetCurrentContext(ctx->imgui());
    ImGui_ImplOpenGL3_Shutdown();
    ctx.reset();
    return {};
}

}  // namespace orvane::gui
