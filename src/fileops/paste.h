// Copy and move jobs: planning the paste and the worker that carries it out.
#pragma once
#include <atomic>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <vector>

// Counters of a running job, written by its worker and read by the frame.
struct JobProgress {
    std::atomic<std::uint64_t> done{0};
    std::atomic<std::uint64_t> total{0};
    // Bytes copied so far; bytes_total is valid once `sized` is set by the worker.
    std::atomic<std::uint64_t> bytes_done{0};
    std::atomic<std::uint64_t> bytes_total{0};
    std::atomic<bool> sized{false};
    // Written by the worker, read by the frame once it has finished: entries
    // written, entries the destination refused by name (the first one's
    // name), and a file too large for the destination that refused the job.
    std::uint64_t copied = 0;
    std::uint64_t skipped = 0;
    std::string first_skipped;
    std::string too_large;
};

struct PastePair {
    std::string source;
    std::string destination;
};

// Source/destination pairs for pasting `clipboard` into `cwd`: a cut into the
// folder it is in and a folder into its own tree are skipped.
std::vector<PastePair> plan_paste(const std::vector<std::string>& clipboard, bool cut,
                                  const std::string& cwd);

// Runs on the worker thread: every pair is tried; the first error is the result.
std::expected<void, std::string> paste_worker(const std::vector<PastePair>& pairs, bool is_move,
                                              const std::shared_ptr<std::atomic<bool>>& cancel,
                                              const std::shared_ptr<JobProgress>& progress);

// The progress panel's byte line: "1.20 G / 4.00 G · 23.0 M/s · 2 min"; the
// speed and time left appear once a quarter of a second has passed.
std::string progress_bytes_line(std::uint64_t done, std::uint64_t total, double seconds, bool lang_zh);
