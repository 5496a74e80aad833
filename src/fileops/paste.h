// Copy and move jobs: planning the paste and the worker that carries it out.
#pragma once
#include <atomic>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <vector>

struct AppState;
struct JobProgress;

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

// Starts the paste job for the clipboard ("Nothing to paste" when nothing is left).
void paste_clipboard(AppState& st);
