// A worker thread whose completion can be checked without blocking, so the
// frame joins it only when it has finished.
#pragma once
#include <atomic>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <thread>

struct WorkerState {
    std::atomic<bool> finished{false};
    bool died = false;                         // unhandled failure in the worker
    std::expected<void, std::string> result{}; // written before `finished`
};

struct Worker {
    std::shared_ptr<WorkerState> state;
    std::thread thread;

    bool finished() const { return state && state->finished.load(std::memory_order_acquire); }
};

// Starts fn on a new thread; an exception inside fn marks the worker as died.
// Fails with the system's reason when no thread can be started.
std::expected<Worker, std::string> start_worker(std::function<std::expected<void, std::string>()> fn);

// Starts fn on a detached thread (tasks that report over a channel).
std::expected<void, std::string> start_detached(std::function<void()> fn);
