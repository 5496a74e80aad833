/*
 * Runs a callable on a new thread, either joinable with a state shared between thread and owner,
 * or detached, and turns a failure to start into an error string.
 */
#include "base/worker.h"
#include "base/error.h"

#include <system_error>

std::expected<Worker, std::string> start_worker(std::function<std::expected<void, std::string>()> fn) {
    Worker w;
    w.state = std::make_shared<WorkerState>();
    auto st = w.state;
    try {
        w.thread = std::thread([st, fn = std::move(fn)]() mutable {
            try {
                st->result = fn();
            } catch (...) {
                st->died = true;
                st->result = std::unexpected(std::string("thread"));
            }
            // This store comes last: whoever reads true through the acquire load in
            // Worker::finished then also sees result and died as written above.
            st->finished.store(true, std::memory_order_release);
        });
    } catch (const std::system_error& e) {
        return std::unexpected(os_error(e.code().value()));
    }
    return w;
}

std::expected<void, std::string> start_detached(std::function<void()> fn) {
    try {
        std::thread([fn = std::move(fn)] {
            try {
                fn();
            } catch (...) { // NOLINT(bugprone-empty-catch): a detached task has nobody to report to
            }
        }).detach();
    } catch (const std::system_error& e) {
        return std::unexpected(os_error(e.code().value()));
    }
    return {};
}
