// Extracting a zip archive into a new folder, on a worker thread.
#pragma once

struct AppState;
struct ConfirmRequest;

// "Extract here": asks first, naming the archive and the new folder.
void open_extract_confirm(AppState& st);
void carry_out_extract(AppState& st, const ConfirmRequest& req);
