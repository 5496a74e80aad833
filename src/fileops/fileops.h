// Local file operations: names, create, rename, batch rename, properties.
#pragma once
#include <string>
#include <utility>
#include <vector>

struct Properties {
    std::string title;
    std::vector<std::pair<std::string, std::string>> rows; // label, value
};

struct AppState;
struct TextEntryRequest;
// Menu entry points: open the text entry for each purpose, or the panel.
void begin_rename(AppState& st);
void begin_new_folder(AppState& st);
void begin_new_file(AppState& st);
void begin_batch_rename(AppState& st, std::vector<std::string> paths);
void show_properties(AppState& st);
// Confirmed text of the Rename, NewFolder, NewFile and BatchRename purposes.
void finish_file_entry(AppState& st, TextEntryRequest req);
