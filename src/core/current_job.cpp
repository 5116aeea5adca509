/*
 * Keeps one cancellation per thread in a thread-local pointer; JobScope swaps its own in on
 * construction and restores the previous one on destruction, so scopes nest.
 */
#include "core/current_job.hpp"

#include <utility>

namespace orvane {
namespace {

thread_local std::shared_ptr<Cancellation> thread_job_cancellation;

}  // namespace

const std::shared_ptr<Cancellation>& current_job_cancellation() { return thread_job_cancellation; }

JobScope::JobScope(std::shared_ptr<Cancellation> cancellation)
    : previous_(std::exchange(thread_job_cancellation, std::move(cancellation))) {}

JobScope::~JobScope() { thread_job_cancellation = std::move(previous_); }

}  // namespace orvane
