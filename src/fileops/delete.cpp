#include "fileops/delete.h"
#include "app/app.h"

// Placeholders until deletion is built.
void start_delete(AppState&) {}
void carry_out_delete(AppState&, const ConfirmRequest&) {}
