#include "fileops/paste.h"
#include "app/app.h"

// Placeholder until copy and move jobs are built.
void paste_clipboard(AppState& st) {
    if (st.clipboard.empty()) set_toast(st, std::string(st.t(tr::nothing_to_paste)));
}
