#pragma once

#include <memory>

#include "orvane/gui/context.hpp"

struct GLFWwindow;

namespace orvane::gui {

// The X clipboard through the window's GLFW connection.
std::shared_ptr<Clipboard> make_glfw_clipboard(GLFWwindow* window);

}  // namespace orvane::gui
