#include "zip/extract.h"
#include "app/app.h"

// Placeholders until extraction is built.
void open_extract_confirm(AppState&) {}
void carry_out_extract(AppState&, const ConfirmRequest&) {}
