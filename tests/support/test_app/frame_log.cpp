#include "frame_log.hpp"

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <utility>

namespace orvane::testing {
namespace {

// One reading of the window thread's clocks: the monotonic time, and how
// long the thread has waited, runnable, for a processor (the kernel's
// schedstat run delay; 0 where the kernel keeps no count), in microseconds.
struct ThreadTime {
    std::int64_t monotonic = 0;
    std::int64_t run_delay = 0;
};

std::int64_t monotonic_micros() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

ThreadTime thread_time() {
    ThreadTime time{.monotonic = monotonic_micros()};
    if (std::FILE* stat = std::fopen("/proc/thread-self/schedstat", "re")) {
        unsigned long long on_cpu = 0;
        unsigned long long waiting = 0;
        if (std::fscanf(stat, "%llu %llu", &on_cpu, &waiting) == 2) {
            time.run_delay = static_cast<std::int64_t>(waiting / 1000);
        }
        std::fclose(stat);
    }
    return time;
}

}  // namespace

// Times the application's update, less the time the machine kept it waiting
// for a processor: a loaded machine makes a frame take longer on the wall
// without the program doing anything more, while a wait the program itself
// makes (a process, a pipe, the disk) stays in it. Everything else of the
// frame is the toolkit's. A frame laid out more than once before it is shown
// counts every pass.
class FrameLog::TimedApp final : public gui::App {
public:
    TimedApp(std::shared_ptr<FrameLog> log, std::unique_ptr<gui::App> app)
        : log_(std::move(log)), app_(std::move(app)) {}

    void update(gui::Context& ctx) override {
        const ThreadTime start = thread_time();
        app_->update(ctx);
        const ThreadTime end = thread_time();
        const std::int64_t spent =
            std::max<std::int64_t>((end.monotonic - start.monotonic) - (end.run_delay - start.run_delay), 0);
        if (ctx.layout_stale()) {
            log_->earlier_passes_micros_ += spent;
            return;
        }
        log_->update_micros_ = std::exchange(log_->earlier_passes_micros_, 0) + spent;
    }

private:
    std::shared_ptr<FrameLog> log_;
    std::unique_ptr<gui::App> app_;
};

std::shared_ptr<FrameLog> FrameLog::open(const char* path) {
    int fd = ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) return nullptr;
    return std::shared_ptr<FrameLog>(new FrameLog(fd));
}

FrameLog::~FrameLog() { ::close(fd_); }

std::unique_ptr<gui::App> FrameLog::timed(std::shared_ptr<FrameLog> log, std::unique_ptr<gui::App> app) {
    return std::make_unique<TimedApp>(std::move(log), std::move(app));
}

// One write() a frame on a descriptor opened for appending, so a reader in
// another process sees whole lines and nothing waits for a buffer to fill.
void FrameLog::frame_ran(bool presented) {
    char line[64];
    int n = std::snprintf(line, sizeof line, "%lld %c %lld\n", static_cast<long long>(monotonic_micros()),
                          presented ? 'p' : 's', static_cast<long long>(update_micros_));
    if (n > 0) (void)!::write(fd_, line, static_cast<std::size_t>(n));
}

}  // namespace orvane::testing
