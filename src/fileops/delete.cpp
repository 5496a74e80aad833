#include "fileops/delete.h"
#include "base/paths.h"
#include "base/text.h"
#include "browser/browser.h"
#include "fileops/fsops.h"
#include "fileops/storage.h"
#include "fileops/trash.h"
#include "screens/menu.h"
#include "state/state.h"
#include "texts/texts.h"

#include <ctime>
#include <unistd.h>

void start_delete(AppState& st) {
    std::vector<std::string> sel = selected_paths(st);
    if (sel.empty()) return;
    ConfirmRequest req;
    req.kind = ConfirmKind::Delete;
    req.subject =
        sel.size() == 1 ? lossy_utf8(last_component(sel.front())) : tr::items_text(sel.size(), st.lang_zh);
    req.message = st.settings.use_trash ? tr::delete_to_trash_message : tr::delete_for_good_message;
    req.choice = true;
    req.paths = std::move(sel);
    if (st.settings.confirm_delete)
        open_confirm(st, std::move(req));
    else
        carry_out_delete(st, req);
}

void carry_out_delete(AppState& st, const ConfirmRequest& req) {
    st.marks.clear();
    std::size_t n = req.paths.size();
    if (st.settings.use_trash) {
        auto r =
            move_to_trash_batches(req.paths, trash_root(), static_cast<std::int64_t>(std::time(nullptr)));
        auto remember = [&](const std::vector<std::string>& batches) {
            st.last_deleted = batches.front();
            st.last_deleted_also.assign(batches.begin() + 1, batches.end());
        };
        if (r) {
            remember(*r);
            set_toast(st, counted(st, tr::moved_to_trash, n));
        } else {
            if (r.error().moved > 0 && !r.error().batches.empty()) remember(r.error().batches);
            set_toast(st, std::string(st.t(tr::delete_failed)) + ": " + r.error().error);
        }
        reload_listing(st);
        st.screen = Screen::ListScreen;
        return;
    }
    std::size_t f = 0;
    for (const auto& p : req.paths)
        if (!remove_path(p)) ++f;
    reload_listing(st);
    st.screen = Screen::ListScreen;
    if (f > 0)
        set_toast(st, std::string(st.t(tr::some_failed)) + " " + std::to_string(f));
    else
        set_toast(st, counted(st, tr::deleted, n));
}

std::size_t remove_folders_if_empty(const std::vector<std::string>& folders) {
    std::size_t n = 0;
    for (const auto& f : folders)
        if (::rmdir(f.c_str()) == 0) ++n;
    return n;
}

void remove_empty_folders(AppState& st) {
    if (!st.storage_report || !st.scan_done || st.storage_report->empty_folders.empty()) return;
    ConfirmRequest req;
    req.kind = ConfirmKind::RemoveEmptyFolders;
    req.subject = tr::items_text(st.storage_report->empty_folders.size(), st.lang_zh);
    req.message = tr::remove_empty_message;
    req.choice = true;
    open_confirm(st, std::move(req));
}

void carry_out_remove_empty_folders(AppState& st) {
    st.screen = Screen::StorageScreen;
    if (!st.storage_report || !st.scan_done) return;
    std::size_t n = remove_folders_if_empty(st.storage_report->empty_folders);
    set_toast(st, std::string(st.t(tr::removed_empty_folders)) + " " + std::to_string(n) + " " +
                      std::string(st.t(tr::folders_unit)));
    refresh_storage_report(st);
}
