// The actions on local files that change the state: rename, new folder and
// file, batch rename, paste, delete, the recycle bin's restore and emptying,
// and the storage report's removal of empty folders.
#pragma once
#include <string>
#include <vector>

struct AppState;
struct ConfirmRequest;
struct TextEntryRequest;

// Menu entry points: open the text entry for each purpose.
void begin_rename(AppState& st);
void begin_new_folder(AppState& st);
void begin_new_file(AppState& st);
void begin_batch_rename(AppState& st, std::vector<std::string> paths);
// Confirmed text of the Rename, NewFolder, NewFile and BatchRename purposes.
void finish_file_entry(AppState& st, TextEntryRequest req);
// Puts the cursor on the row with this path, if listed, and scrolls it into view.
void put_cursor_on(AppState& st, const std::string& path);

// Starts the paste job for the clipboard ("Nothing to paste" when nothing is left).
void paste_clipboard(AppState& st);

// Asks first when the setting says so, else deletes at once.
void start_delete(AppState& st);
// With the bin on, a failed move deletes nothing for good: the entries that
// did move are recorded and can be restored.
void carry_out_delete(AppState& st, const ConfirmRequest& req);
// Records the bin batches of a move into the bin as the last delete (restorable, with its undo).
void remember_trash_batches(AppState& st, const std::vector<std::string>& batches);
// X on the storage report: asks first, with the number of empty folders.
void remove_empty_folders(AppState& st);
// The question accepted: removes the report's empty folders, toasts, scans again.
void carry_out_remove_empty_folders(AppState& st);

void restore_last_delete(AppState& st);
void open_empty_trash_confirm(AppState& st);
void carry_out_empty_trash(AppState& st);
