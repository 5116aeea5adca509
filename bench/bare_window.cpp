// The floor the window's figures are compared with: a bare GLFW + OpenGL 3
// window of the program's size that clears and swaps, nothing else. It marks
// its first frame the way the test build of the program does (the file named
// by ORVANE_TEST_ITEMS renamed into place, just before the buffers swap), so
// that app_figures_bench times both alike, then redraws only when the window
// system asks and ends when the window is closed.
#include <GLFW/glfw3.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

constexpr int WIDTH = 1320;
constexpr int HEIGHT = 900;

void mark_first_frame() {
    const char* items = std::getenv("ORVANE_TEST_ITEMS");
    if (items == nullptr) return;
    const std::string path = items;
    const std::string temporary = path + ".tmp";
    if (std::FILE* file = std::fopen(temporary.c_str(), "wb")) {
        std::fclose(file);
        std::rename(temporary.c_str(), path.c_str());
    }
}

void draw(GLFWwindow* window) {
    int width = 0;
    int height = 0;
    glfwGetFramebufferSize(window, &width, &height);
    glViewport(0, 0, width, height);
    glClearColor(0.06f, 0.07f, 0.05f, 1);
    glClear(GL_COLOR_BUFFER_BIT);
}

}  // namespace

int main() {
    if (!glfwInit()) return 1;
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 2);
    glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
    glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);
    GLFWwindow* window = glfwCreateWindow(WIDTH, HEIGHT, "Bare window", nullptr, nullptr);
    if (window == nullptr) {
        glfwTerminate();
        return 1;
    }
    glfwMakeContextCurrent(window);
    glfwSwapInterval(1);
    glfwSetWindowRefreshCallback(window, [](GLFWwindow* w) {
        draw(w);
        glfwSwapBuffers(w);
    });
    draw(window);
    mark_first_frame();
    glfwSwapBuffers(window);
    while (!glfwWindowShouldClose(window)) glfwWaitEvents();
    glfwDestroyWindow(window);
    glfwTerminate();
    return 0;
}
