#pragma once

#include <cstdint>
#include <memory>

#include "orvane/gui/native.hpp"

namespace orvane::testing {

// The test program's frame log: after every frame the loop ran, one line
// with the monotonic time in microseconds, "p" when the frame was presented
// or "s" when it matched the screen and was skipped, and how long (in
// microseconds) the application's own update of that frame took. This is the
// one place that times the program's frames.
class FrameLog {
public:
    // Appends to the file at `path`; none when it cannot be opened.
    static std::shared_ptr<FrameLog> open(const char* path);
    ~FrameLog();
    FrameLog(const FrameLog&) = delete;
    FrameLog& operator=(const FrameLog&) = delete;

    // The application, its every update timed for the log.
    static std::unique_ptr<gui::App> timed(std::shared_ptr<FrameLog> log, std::unique_ptr<gui::App> app);
    // The line of the frame the loop just ran.
    void frame_ran(bool presented);

private:
    class TimedApp;
    explicit FrameLog(int fd) : fd_(fd) {}

    int fd_;
    // A frame laid out more than once before it is shown: its passes so far.
    std::int64_t earlier_passes_micros_ = 0;
    std::int64_t update_micros_ = 0;
};

}  // namespace orvane::testing
