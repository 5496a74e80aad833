// The program's recycle bin: batch folders with a ".restore" record each.
#pragma once
#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// MORVEL_SAVE_DIR + "/trash", else HOME + "/.local/share/vek-files/trash",
// else "/tmp/vek-files/trash".
std::string trash_root();
std::string trash_root(const std::optional<std::string>& save_dir, const std::optional<std::string>& home);

// A move into the bin that stopped part-way. The entries moved before the
// failure are recorded in the batch's ".restore", so the batch can be restored.
struct TrashFailure {
    std::string error;
    std::string batch; // empty when no batch folder was left behind
    std::size_t moved = 0;
    std::vector<std::string> batches; // every batch folder left behind, `batch` first
};

// Name of the bin folder at the top of a file system other than the home bin's.
inline constexpr const char* kVolumeTrashName = ".vek-files-trash";
// The bin an entry goes to: `root` when the entry is on root's mount, else the
// bin at the top of the entry's own mount (made on demand by move_to_trash).
std::string trash_for(const std::string& path, const std::string& root);
// The volume bins that exist at the top of the mounted file systems.
std::vector<std::string> volume_trash_roots();

// Moves the paths into a new batch folder named after the time; returns it
// (the first one when the entries went to the bins of several volumes).
// Refused before anything moves: a path holding a tab or line feed, a folder
// with a file system mounted below it.
std::expected<std::string, TrashFailure> move_to_trash(const std::vector<std::string>& paths,
                                                       const std::string& root);
std::expected<std::string, TrashFailure> move_to_trash(const std::vector<std::string>& paths,
                                                       const std::string& root, std::int64_t now_seconds);
// The same, returning every batch folder made, one per bin.
std::expected<std::vector<std::string>, TrashFailure>
move_to_trash_batches(const std::vector<std::string>& paths, const std::string& root,
                      std::int64_t now_seconds);
// How a move into the bin reports and stops.
struct TrashOptions {
    std::function<bool()> cancel = {};                // empty: never
    std::atomic<std::uint64_t>* bytes_done = nullptr; // grows by each entry's bytes as it moves
    std::atomic<std::uint64_t>* items_done = nullptr; // grows by one per entry moved
    // All or nothing: a cancel or failure part-way moves the entries already
    // in the bin back to where they were.
    bool whole = false;
};
// The same, honouring the options; a stop is the error kCancelled.
std::expected<std::vector<std::string>, TrashFailure>
move_to_trash_batches(const std::vector<std::string>& paths, const std::string& root,
                      std::int64_t now_seconds, const TrashOptions& options);
// One ".restore" line: parent folder, tab, name inside the batch, line feed.
std::string restore_line(const std::string& path, const std::string& name_in_batch);
// Puts the batch's entries back; the number restored.
std::expected<std::size_t, std::string> restore_batch(const std::string& batch);
// Removes everything at the top level of the bin; the number removed.
std::size_t empty_trash(const std::string& root);
