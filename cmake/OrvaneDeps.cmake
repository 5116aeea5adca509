# System libraries from Debian 12 (scripts/setup.sh installs them).
find_package(PkgConfig REQUIRED)
find_package(OpenSSL 3 REQUIRED)
find_package(Threads REQUIRED)
pkg_check_modules(SODIUM REQUIRED IMPORTED_TARGET libsodium)
pkg_check_modules(SECP256K1 REQUIRED IMPORTED_TARGET libsecp256k1)
pkg_check_modules(GLIB REQUIRED IMPORTED_TARGET glib-2.0)
# The file-chooser portal is reached over the session bus with GDBus.
pkg_check_modules(GIO REQUIRED IMPORTED_TARGET gio-2.0)
# The window: Dear ImGui (its static library also holds the GLFW and OpenGL 3
# backends and the FreeType font builder), GLFW, OpenGL, fontconfig.
pkg_check_modules(IMGUI REQUIRED IMPORTED_TARGET imgui)
pkg_check_modules(FREETYPE REQUIRED IMPORTED_TARGET freetype2)
pkg_check_modules(FONTCONFIG REQUIRED IMPORTED_TARGET fontconfig)
pkg_check_modules(GLFW REQUIRED IMPORTED_TARGET glfw3)
# Xlib, to see whether the window still owns the clipboard it offers, and
# XCB, to read what other programs offer.
pkg_check_modules(X11 REQUIRED IMPORTED_TARGET x11)
pkg_check_modules(XCB REQUIRED IMPORTED_TARGET xcb)
# QR codes of the receive screen.
pkg_check_modules(QRENCODE REQUIRED IMPORTED_TARGET libqrencode)
set(OpenGL_GL_PREFERENCE GLVND)
find_package(OpenGL REQUIRED)
