// The program's recycle bin: batch folders with a ".restore" record each.
#pragma once
#include <cstdint>
#include <expected>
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
};

// Moves the paths into a new batch folder named after the time; returns it.
std::expected<std::string, TrashFailure> move_to_trash(const std::vector<std::string>& paths,
                                                       const std::string& root);
std::expected<std::string, TrashFailure> move_to_trash(const std::vector<std::string>& paths,
                                                       const std::string& root, std::int64_t now_seconds);
// One ".restore" line: parent folder, tab, name inside the batch, line feed.
std::string restore_line(const std::string& path, const std::string& name_in_batch);
// Puts the batch's entries back; the number restored.
std::expected<std::size_t, std::string> restore_batch(const std::string& batch);
// Removes everything at the top level of the bin; the number removed.
std::size_t empty_trash(const std::string& root);

struct AppState;
void restore_last_delete(AppState& st);
void open_empty_trash_confirm(AppState& st);
void carry_out_empty_trash(AppState& st);
