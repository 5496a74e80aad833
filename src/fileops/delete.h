// Deleting the selection: into the recycle bin or for good; and the storage
// report's removal of empty folders.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

struct AppState;
struct ConfirmRequest;

// Asks first when the setting says so, else deletes at once.
void start_delete(AppState& st);
// With the bin on, a failed move deletes nothing for good: the entries that
// did move are recorded and can be restored.
void carry_out_delete(AppState& st, const ConfirmRequest& req);
// rmdir of each folder (only still-empty ones go); the number removed.
std::size_t remove_folders_if_empty(const std::vector<std::string>& folders);
// X on the storage report: asks first, with the number of empty folders.
void remove_empty_folders(AppState& st);
// The question accepted: removes the report's empty folders, toasts, scans again.
void carry_out_remove_empty_folders(AppState& st);
