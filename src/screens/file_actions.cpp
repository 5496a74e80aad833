#include "screens/file_actions.h"
#include "base/paths.h"
#include "base/text.h"
#include "fileops/delete.h"
#include "fileops/fileops.h"
#include "fileops/fsops.h"
#include "fileops/paste.h"
#include "fileops/trash.h"
#include "ports/ports.h"
#include "screens/confirm.h"
#include "screens/list.h"
#include "screens/storage.h"
#include "screens/text_entry.h"
#include "state/state.h"
#include "texts/texts.h"

#include <algorithm>
#include <ctime>
#include <unordered_map>

namespace {

std::string failure(const AppState& st, const Tr& label, const std::string& e) {
    return std::string(st.t(label)) + ": " + e;
}
} // namespace

void put_cursor_on(AppState& st, const std::string& path) {
    for (std::size_t i = 0; i < st.entries.size(); ++i) {
        if (st.entries[i].path == path) {
            st.cursor = i;
            repair_scroll(st);
            return;
        }
    }
}

void begin_rename(AppState& st) {
    if (st.cursor >= st.entries.size()) return;
    const FsEntry& e = st.entries[st.cursor];
    TextEntryRequest req;
    req.text = e.name;
    req.replace_on_edit = true;
    req.title = tr::rename_to;
    req.purpose = EntryPurpose::Rename;
    req.paths = {e.path};
    open_text_entry(st, std::move(req));
}

void begin_new_folder(AppState& st) {
    TextEntryRequest req;
    req.title = tr::new_folder_title;
    req.purpose = EntryPurpose::NewFolder;
    open_text_entry(st, std::move(req));
}

void begin_new_file(AppState& st) {
    TextEntryRequest req;
    req.title = tr::new_file_title;
    req.purpose = EntryPurpose::NewFile;
    open_text_entry(st, std::move(req));
}

void begin_batch_rename(AppState& st, std::vector<std::string> paths) {
    // Numbered in the order the list shows; paths not listed here keep their order after them.
    std::unordered_map<std::string, std::size_t> rows;
    for (std::size_t i = 0; i < st.entries.size(); ++i)
        rows.emplace(st.entries[i].path, i);
    std::vector<std::pair<std::size_t, std::size_t>> order; // (row, position in the marks)
    for (std::size_t i = 0; i < paths.size(); ++i) {
        auto it = rows.find(paths[i]);
        order.push_back({it == rows.end() ? st.entries.size() : it->second, i});
    }
    std::sort(order.begin(), order.end());
    std::vector<std::string> sorted;
    sorted.reserve(order.size());
    for (const auto& o : order)
        sorted.push_back(std::move(paths[o.second]));
    paths = std::move(sorted);
    TextEntryRequest req;
    req.text = "file";
    req.replace_on_edit = true;
    req.title = tr::batch_rename_title;
    req.purpose = EntryPurpose::BatchRename;
    req.paths = std::move(paths);
    open_text_entry(st, std::move(req));
}

void finish_file_entry(AppState& st, TextEntryRequest req) {
    std::string t = trim(req.text);
    switch (req.purpose) {
    case EntryPurpose::Rename: {
        if (t.empty()) {
            set_toast(st, std::string(st.t(tr::name_cannot_be_empty)));
            return;
        }
        if (req.paths.empty()) return;
        // The shown name confirmed unchanged: nothing is renamed, whatever its bytes.
        std::string shown = lossy_utf8(last_component(req.paths.front()));
        if (req.text == shown || t == shown) {
            put_cursor_on(st, req.paths.front());
            set_toast(st, std::string(st.t(tr::renamed)));
            return;
        }
        if (!name_allowed_on(dest_fs_kind(folder_of(req.paths.front())), t)) {
            set_toast(st, failure(st, tr::rename_failed, name_refused_text(t, st.lang_zh)));
            return;
        }
        auto r = rename_entry(req.paths.front(), t);
        if (!r) {
            set_toast(st, failure(st, tr::rename_failed, r.error()));
            return;
        }
        reload_listing(st);
        put_cursor_on(st, *r);
        set_toast(st, std::string(st.t(tr::renamed)));
        return;
    }
    case EntryPurpose::NewFolder:
    case EntryPurpose::NewFile: {
        bool folder = req.purpose == EntryPurpose::NewFolder;
        if (t.empty()) {
            if (folder) return;
            t = "新建文件.txt";
        }
        if (!name_allowed_on(dest_fs_kind(st.cwd), t)) {
            set_toast(st, failure(st, tr::create_failed, name_refused_text(t, st.lang_zh)));
            return;
        }
        auto r = folder ? create_folder(st.cwd, t) : create_file(st.cwd, t);
        if (!r) {
            set_toast(st, failure(st, tr::create_failed, r.error()));
            return;
        }
        reload_listing(st);
        put_cursor_on(st, *r);
        set_toast(st, std::string(st.t(folder ? tr::folder_created : tr::file_created)));
        return;
    }
    case EntryPurpose::BatchRename: {
        if (t.empty()) {
            set_toast(st, std::string(st.t(tr::prefix_cannot_be_empty)));
            return;
        }
        auto r = batch_rename(req.paths, t);
        if (!r) {
            set_toast(st, failure(st, tr::batch_rename_failed, r.error()));
            return;
        }
        st.marks.clear();
        reload_listing(st);
        set_toast(st, counted(st, tr::renamed, *r));
        return;
    }
    default:
        return;
    }
}

void paste_clipboard(AppState& st) {
    if (st.clipboard.empty() || st.job) return;
    std::vector<PastePair> pairs = plan_paste(st.clipboard, st.clipboard_cut, st.cwd);
    if (pairs.empty()) {
        set_toast(st, std::string(st.t(tr::nothing_to_paste)));
        return;
    }
    FileJob job;
    job.label = std::string(st.t(st.clipboard_cut ? tr::moving : tr::copying));
    job.started = st.clock;
    job.progress->total.store(pairs.size());
    bool is_move = st.clipboard_cut;
    auto worker =
        start_worker([pairs = std::move(pairs), is_move, cancel = job.cancel, progress = job.progress] {
            return paste_worker(pairs, is_move, cancel, progress);
        });
    if (!worker) {
        set_toast(st, std::string(st.t(tr::could_not_start)) + ": " + worker.error());
        st.screen = Screen::ListScreen;
        return;
    }
    job.worker = std::move(*worker);
    st.job = std::move(job);
    st.screen = Screen::ProgressScreen;
}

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

void remember_trash_batches(AppState& st, const std::vector<std::string>& batches) {
    if (batches.empty()) return;
    st.last_deleted = batches.front();
    st.last_deleted_also.assign(batches.begin() + 1, batches.end());
}

void carry_out_delete(AppState& st, const ConfirmRequest& req) {
    st.marks.clear();
    std::size_t n = req.paths.size();
    if (st.settings.use_trash) {
        auto r =
            move_to_trash_batches(req.paths, trash_root(), static_cast<std::int64_t>(std::time(nullptr)));
        if (r) {
            remember_trash_batches(st, *r);
            set_toast(st, counted(st, tr::moved_to_trash, n));
        } else {
            if (r.error().moved > 0 && !r.error().batches.empty())
                remember_trash_batches(st, r.error().batches);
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

void restore_last_delete(AppState& st) {
    st.screen = Screen::ListScreen;
    if (!st.last_deleted) {
        st.last_deleted_also.clear();
        set_toast(st, std::string(st.t(tr::nothing_to_restore)));
        return;
    }
    std::size_t n = 0;
    std::vector<std::string> batches{*st.last_deleted};
    batches.insert(batches.end(), st.last_deleted_also.begin(), st.last_deleted_also.end());
    // An uninstalled port's game-list entry goes back into its list.
    std::vector<std::string> lists;
    for (const auto& b : batches)
        for (std::string& f : pending_entry_folders(b))
            lists.push_back(std::move(f));
    for (const auto& b : batches)
        if (auto r = restore_batch(b)) n += *r;
    for (const auto& f : lists)
        settle_pending_entries(f);
    st.last_deleted.reset();
    st.last_deleted_also.clear();
    reload_listing(st);
    st.screen = Screen::ListScreen;
    if (n > 0)
        set_toast(st, counted(st, tr::restored, n));
    else
        set_toast(st, std::string(st.t(tr::nothing_to_restore)));
}

void open_empty_trash_confirm(AppState& st) {
    ConfirmRequest req;
    req.kind = ConfirmKind::EmptyTrash;
    req.subject = lossy_utf8(trash_root());
    req.message = tr::empty_trash_message;
    req.choice = true;
    open_confirm(st, std::move(req));
}

void carry_out_empty_trash(AppState& st) {
    std::string root = trash_root();
    std::size_t n = empty_trash(root);
    for (const auto& bin : volume_trash_roots())
        if (!same_path(bin, root)) n += empty_trash(bin);
    st.last_deleted.reset();
    st.last_deleted_also.clear();
    reload_listing(st);
    st.screen = Screen::ListScreen;
    set_toast(st, counted(st, tr::trash_emptied, n));
}
