// "Extract here": the question, the job on a worker thread with the progress
// overlay, and the archive's password.
#pragma once
#include <string_view>

struct AppState;
struct ConfirmRequest;
struct TextEntryRequest;

// Whether "Extract here" takes the file: a zip, 7z or tar archive (also
// where this build has no libarchive: the job says so).
bool extracts_here(std::string_view name);
// "Extract here": asks first, naming the archive and the new folder.
void open_extract_confirm(AppState& st);
// Starts the extraction as a job with the progress overlay; an archive with
// encrypted entries asks for its password first (once), on the text entry.
// The job makes the new folder and takes it away again when it is
// cancelled or refused, so nothing partial is left; afterwards the listing
// has the cursor on the folder.
void carry_out_extract(AppState& st, const ConfirmRequest& req);
void finish_extract_password(AppState& st, TextEntryRequest req);
