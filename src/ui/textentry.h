// Text entry request and the on-screen keyboard's logic (drawing is separate).
#pragma once
#include "app/texts.h"
#include "fileops/actions.h"

#include <string>
#include <vector>

struct TextEntryRequest {
    std::string text;
    bool replace_on_edit = false;
    Tr title{};
    EntryPurpose purpose = EntryPurpose::NewFolder;
    std::vector<std::string> paths; // payload: the entry to rename, the group to batch-rename, ...
    std::string context;            // payload text of chained entries (host, user, ...)
};

struct AppState;
void open_text_entry(AppState& st, TextEntryRequest req);
