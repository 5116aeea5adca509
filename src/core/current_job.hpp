#pragma once

#include <memory>

#include "orvane/cancellation.hpp"

namespace orvane {

// The job the calling thread works for, as far as the wallet core needs to
// know it: the cancellation that the window raises when it abandons the job
// (on a lock, and when the window closes). Every network connection of the
// job's operation watches it, so that abandoning the job ends its network
// work at once; a wallet file locked by the job remembers it, so that an
// open refused meanwhile can say that it is this process's own abandoned
// job that still holds the file. A thread that works for no job has none.
const std::shared_ptr<Cancellation>& current_job_cancellation();

// Makes `cancellation` the calling thread's for as long as it lives.
class JobScope {
public:
    explicit JobScope(std::shared_ptr<Cancellation> cancellation);
    ~JobScope();
    JobScope(const JobScope&) = delete;
    JobScope& operator=(const JobScope&) = delete;

private:
    std::shared_ptr<Cancellation> previous_;
};

}  // namespace orvane
