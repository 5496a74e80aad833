// The actions on local files that change the state: rename, new folder and
// file, batch rename, copy, cut and paste, delete, the recycle bin's restore and emptying,
// and the storage report's removal of empty folders.
#pragma once
#include <expected>
#include <optional>
#include <string>
#include <vector>

struct AppState;
struct JobProgress;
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

// Copy and Cut: the selection, disc sheets with their tracks, onto the clipboard.
void put_on_clipboard(AppState& st, bool cut);
// Starts the paste job for the clipboard ("Nothing to paste" when nothing is left).
// A move's game lists follow the moved games once it is done.
void paste_clipboard(AppState& st);
// The paste job's toast and return to the list.
void finish_paste_job(AppState& st, const JobProgress& pr, const std::expected<void, std::string>& res);

// Asks first when the setting says so, else deletes at once. Disc sheets go
// with their tracks (the question names them and a track left alone).
void start_delete(AppState& st);
// With the bin on, a failed move deletes nothing for good: the entries that
// did move are recorded and can be restored. The game lists of the folders
// lose the entries of what went; media only those entries named are offered
// to go too (ConfirmKind::DeleteMedia).
void carry_out_delete(AppState& st, const ConfirmRequest& req);
// Moves the paths into the bin and records the batches as the last delete
// (restorable, with its undo; `join`: added to the last delete). The error
// when not everything went; what did go is recorded all the same.
std::optional<std::string> trash_as_last_delete(AppState& st, const std::vector<std::string>& paths,
                                                bool join = false);
// The question after a delete whose list entries alone named these media.
void ask_about_media(AppState& st, std::vector<std::string> media);
// The media question accepted: they go the way the delete went; the undo of
// the delete restores them with it.
void carry_out_delete_media(AppState& st, const ConfirmRequest& req);
// X on the storage report: asks first, with the number of empty folders.
void remove_empty_folders(AppState& st);
// The question accepted: removes the report's empty folders, toasts, scans again.
void carry_out_remove_empty_folders(AppState& st);

void restore_last_delete(AppState& st);
void open_empty_trash_confirm(AppState& st);
void carry_out_empty_trash(AppState& st);
