// Deleting the selection: into the recycle bin or for good.
#pragma once

struct AppState;
struct ConfirmRequest;

// Asks first when the setting says so, else deletes at once.
void start_delete(AppState& st);
void carry_out_delete(AppState& st, const ConfirmRequest& req);
