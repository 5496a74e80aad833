/*
 * Carries out the list's changes to files: renaming, creating, pasting, deleting, restoring and
 * emptying the bin. An action gathers paths, often passes through a text entry or a question,
 * changes the disk, reloads the listing and reports in a toast. Single renames, moves and deletes
 * also edit the game lists afterwards, and ListNotes turns the outcome into the toast's tail. A
 * delete to the bin leaves its batches in last_deleted and last_deleted_also, which the media
 * delete adds to and the restore uses up. Only the paste starts a worker here; the other
 * operations finish within the call.
 */
#include "screens/file_actions.h"
#include "base/files.h"
#include "base/paths.h"
#include "base/text.h"
#include "fileops/delete.h"
#include "fileops/fileops.h"
#include "fileops/fsops.h"
#include "fileops/gamesets.h"
#include "fileops/paste.h"
#include "fileops/trash.h"
#include "fsentry/fsentry.h"
#include "ports/gamelist_edit.h"
#include "ports/ports.h"
#include "screens/confirm.h"
#include "screens/list.h"
#include "screens/storage.h"
#include "screens/text_entry.h"
#include "state/state.h"
#include "texts/texts.h"

#include <algorithm>
#include <charconv>
#include <ctime>
#include <initializer_list>
#include <set>
#include <unordered_map>

namespace {

std::string failure(const AppState& st, const Tr& label, const std::string& e) {
    return std::string(st.t(label)) + ": " + e;
}

bool listed_in(const std::vector<std::string>& paths, const std::string& p) {
    return std::any_of(paths.begin(), paths.end(), [&](const std::string& q) { return same_path(q, p); });
}

// The sets of the disc sheets among `paths` (folders and unreadable sheets left out).
std::vector<GameSet> sets_among(const std::vector<std::string>& paths) {
    std::vector<GameSet> sets;
    for (const auto& p : paths) {
        // A folder can carry a name that looks like a sheet's, so the name alone does not decide.
        if (!is_set_head(last_component(p)) || is_folder(p)) continue;
        if (auto set = read_game_set(p)) sets.push_back(std::move(*set));
    }
    return sets;
}

// What the game lists' edits add to a toast: entries removed, games moved out
// of a list's tree, a list left alone.
struct ListNotes {
    // Leaves out the games counted in moved_out, so that the toast does not tell of them twice.
    std::size_t removed = 0;
    std::size_t moved_out = 0;
    bool damaged = false;
    std::string error; // the first other failure
    std::vector<std::string> orphan_media;
    std::vector<std::pair<std::string, std::string>> taken_out; // (list, its removed entries)

    // Adds one list's result to the totals. The three errors about the list's own content only
    // raise the flag, which has a fixed text; of the others the first is kept and later ones are
    // dropped.
    void take(const std::expected<GameListChange, std::string>& r) {
        if (!r) {
            const std::string& e = r.error();
            if (e == kGameListDamaged || e == kGameListNotUtf8 || e == kGameListNotGameList)
                damaged = true;
            else if (error.empty())
                error = e;
            return;
        }
        // The change's removed count includes the games moved out: 5 removed with 2 of them moved
        // out adds 3 here and 2 below.
        removed += r->removed - r->moved_out.size();
        moved_out += r->moved_out.size();
        for (const auto& m : r->orphan_media)
            if (std::find(orphan_media.begin(), orphan_media.end(), m) == orphan_media.end())
                orphan_media.push_back(m);
    }
    // Each part brings its own leading separator, and nothing to tell gives an empty string, so
    // callers can append the result as it is.
    std::string text(const AppState& st) const {
        std::string out;
        if (removed > 0)
            out +=
                " · " + fill_count(st, tr::game_list_entry_removed, tr::game_list_entries_removed, removed);
        if (moved_out > 0) out += " · " + fill_count(st, tr::game_moved_out, tr::games_moved_out, moved_out);
        if (damaged) out += " · " + std::string(st.t(tr::game_list_damaged));
        if (!error.empty()) out += " · " + std::string(st.t(tr::game_list_not_updated)) + ": " + error;
        return out;
    }
};

// The entries of deleted games leave the lists governing their folders.
ListNotes drop_from_game_lists(const std::vector<std::string>& gone) {
    ListNotes notes;
    for (const auto& [list, paths] : game_lists_for_paths(gone)) {
        auto r = remove_game_list_entries(list, paths);
        // Only entries that really left a written list are recorded. A record of entries still in
        // their list would have the restore put them back on top of themselves.
        if (r && r->written && !r->removed_text.empty()) notes.taken_out.emplace_back(list, r->removed_text);
        notes.take(r);
    }
    return notes;
}

// The game-list entries a delete to the bin took out, kept in its first
// batch, so that restoring the delete puts them back: per list its path,
// the text's length and the text.
constexpr const char* kTakenEntriesFile = ".game-list-entries";

// Writes the records one after another with no separator: a text of 12 bytes becomes the list's
// path, a line break, "12", a line break and those 12 bytes. The length in front lets the text
// hold line breaks of its own.
void keep_taken_entries(const std::string& batch,
                        const std::vector<std::pair<std::string, std::string>>& taken) {
    if (taken.empty()) return;
    std::string record;
    for (const auto& [list, text] : taken)
        record += list + "\n" + std::to_string(text.size()) + "\n" + text;
    // Without it the undo brings the files back and the lists stay as they are now.
    (void)write_file_atomic(join_path(batch, kTakenEntriesFile), record);
}

// Reads the records back and stops at the first malformed one, keeping those before it. No file in
// the batch means no entries. For "L", "3" and "abc" the line breaks are at a = 1 and b = 3, the
// text starts at 4, and the next record would start at 7, the end.
std::vector<std::pair<std::string, std::string>> read_taken_entries(const std::string& batch) {
    std::vector<std::pair<std::string, std::string>> out;
    auto record = read_file(join_path(batch, kTakenEntriesFile));
    if (!record) return out;
    std::size_t at = 0;
    while (at < record->size()) {
        std::size_t a = record->find('\n', at);
        if (a == std::string::npos) break;
        std::size_t b = record->find('\n', a + 1);
        if (b == std::string::npos) break;
        std::string list = record->substr(at, a - at);
        std::size_t size = 0;
        const std::string digits = record->substr(a + 1, b - a - 1);
        auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), size);
        // The whole line must be a number, and the text must fit in what is left. The size is
        // compared with the remainder instead of being added to b, so a huge number cannot
        // overflow; b is a valid index, so the subtraction cannot wrap.
        if (ec != std::errc() || end != digits.data() + digits.size() || size > record->size() - b - 1) break;
        out.emplace_back(std::move(list), record->substr(b + 1, size));
        at = b + 1 + size;
    }
    return out;
}

// The lists of the sources' folders follow renames and moves, each (old, new).
ListNotes follow_in_game_lists(const std::vector<std::pair<std::string, std::string>>& moves) {
    ListNotes notes;
    std::vector<std::string> from;
    from.reserve(moves.size());
    for (const auto& m : moves)
        from.push_back(m.first);
    // The lists are looked up by the old paths, since those are what their entries still name.
    // Each list then gets just the pairs it governs, matched as exact strings.
    for (const auto& [list, paths] : game_lists_for_paths(from)) {
        std::vector<std::pair<std::string, std::string>> these;
        for (const auto& m : moves)
            if (std::find(paths.begin(), paths.end(), m.first) != paths.end()) these.push_back(m);
        notes.take(repath_game_entries(list, these));
    }
    return notes;
}

} // namespace

// Compares whole path strings against the current listing, so after a change on disk the listing
// has to be reloaded first. A path that is not listed leaves cursor and scroll as they were.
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
    // The path travels with the request, so finishing the rename does not depend on where the
    // cursor is by then.
    open_text_entry(st, entry_request(tr::rename_to, EntryPurpose::Rename, e.name, true, {e.path}));
}

void begin_new_folder(AppState& st) {
    open_text_entry(st, entry_request(tr::new_folder_title, EntryPurpose::NewFolder));
}

void begin_new_file(AppState& st) {
    open_text_entry(st, entry_request(tr::new_file_title, EntryPurpose::NewFile));
}

void begin_batch_rename(AppState& st, std::vector<std::string> paths) {
    // Numbered in the order the list shows; paths not listed here keep their order after them.
    std::unordered_map<std::string, std::size_t> rows;
    for (std::size_t i = 0; i < st.entries.size(); ++i)
        rows.emplace(st.entries[i].path, i);
    // With a, b, c listed and the marks c, x, a, where x is not listed, the pairs are (2,0),
    // (3,1), (0,2) and sort to a, c, x. Unlisted paths share the row past the end, so their
    // position in the marks decides among them.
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
    open_text_entry(
        st, entry_request(tr::batch_rename_title, EntryPurpose::BatchRename, "file", true, std::move(paths)));
}

// Takes the confirmed text back by purpose. A refusal or a failure ends in a toast with the
// listing not reloaded; a success reloads first, so that the cursor can find the new path among
// the entries.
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
        // Both forms are compared because trimming can alter an unchanged name: for a file shown
        // as "a " with a trailing space the raw text matches, while the trimmed "a" would count as
        // a new name.
        if (req.text == shown || t == shown) {
            put_cursor_on(st, req.paths.front());
            set_toast(st, std::string(st.t(tr::renamed)));
            return;
        }
        // Which names are allowed depends on the file system of the entry's own folder, which need
        // not be the open one.
        if (!name_allowed_on(dest_fs_kind(folder_of(req.paths.front())), t)) {
            set_toast(st, failure(st, tr::rename_failed, name_refused_text(t, st.lang_zh)));
            return;
        }
        const std::string& from = req.paths.front();
        // A disc sheet takes its tracks along and names them anew inside.
        if (is_set_head(last_component(from)) && !is_folder(from)) {
            auto r = rename_game_set(from, t);
            if (!r) {
                set_toast(st, failure(st, tr::rename_failed, r.error()));
                return;
            }
            reload_listing(st);
            put_cursor_on(st, r->head);
            std::string text = r->moved.size() > 1
                                   ? fill_count(st, tr::renamed_files, tr::renamed_files, r->moved.size())
                                   : std::string(st.t(tr::renamed));
            // Building this text also does work: follow_in_game_lists rewrites the lists before
            // its notes are turned into words. It runs only after the rename succeeded, with every
            // file that moved.
            set_toast(st, text + follow_in_game_lists(r->moved).text(st));
            return;
        }
        auto r = rename_entry(from, t);
        if (!r) {
            set_toast(st, failure(st, tr::rename_failed, r.error()));
            return;
        }
        reload_listing(st);
        put_cursor_on(st, *r);
        // As for a set, the game lists are updated while the toast is put together, here with a
        // single pair.
        set_toast(st, std::string(st.t(tr::renamed)) + follow_in_game_lists({{from, *r}}).text(st));
        return;
    }
    case EntryPurpose::NewFolder:
    case EntryPurpose::NewFile: {
        bool folder = req.purpose == EntryPurpose::NewFolder;
        // An empty folder name quietly ends the entry, while an empty file name gets a default
        // one.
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
        // The marks hold the old paths, which the rename has just made stale. After a failure they
        // stay.
        st.marks.clear();
        reload_listing(st);
        set_toast(st, counted(st, tr::renamed, *r));
        return;
    }
    // Other purposes are finished elsewhere, such as the zip password by finish_extract_password.
    default:
        return;
    }
}

// Plans every source and destination up front, then hands the pairs to a worker. There is one job
// at a time, so a running one makes this a no-op.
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
    // A move's game lists follow the games that went, on the frame once the job is done.
    if (is_move)
        job.on_done = [pairs, progress = job.progress](AppState& s,
                                                       const std::expected<void, std::string>& res) {
            // This sets the toast that the notes are appended to below, so it has to come first;
            // set later, it would replace them.
            finish_paste_job(s, *progress, res);
            // What moved is judged by the disk and not by the job's result: the source is gone and
            // the destination is there. A move that was cancelled or failed halfway thus still
            // updates the lists for the games that did go.
            std::vector<std::pair<std::string, std::string>> moved;
            for (const auto& p : pairs)
                if (!exists_no_follow(p.source) && exists_no_follow(p.destination))
                    moved.emplace_back(p.source, p.destination);
            std::string notes = follow_in_game_lists(moved).text(s);
            if (!notes.empty() && s.toast) s.toast->text += notes;
        };
    // The worker takes the pairs by move, so the callback above must have made its copy already;
    // in the other order it would hold an empty list.
    auto worker =
        start_worker([pairs = std::move(pairs), is_move, cancel = job.cancel, progress = job.progress] {
            return paste_worker(pairs, is_move, cancel, progress);
        });
    if (!worker) {
        set_toast(st, std::string(st.t(tr::could_not_start)) + ": " + worker.error());
        st.screen = Screen::ListScreen;
        return;
    }
    // The state gets the job only once its worker runs, so a failed start leaves no job behind to
    // block the next one.
    job.worker = std::move(*worker);
    st.job = std::move(job);
    st.screen = Screen::ProgressScreen;
}

// Chooses the toast by outcome, then returns to the reloaded list. Skipped entries are told apart
// from full success; among the errors a cancel comes first, then a file too large for the
// destination, which has a clearer text than the raw error.
void finish_paste_job(AppState& st, const JobProgress& pr, const std::expected<void, std::string>& res) {
    if (res && pr.skipped > 0) {
        // Entries the destination refused by name stay where they were.
        set_toast(st, skip_summary(st.clipboard_cut ? tr::moved_label : tr::copied_label, pr.copied,
                                   tr::items, pr.skipped, pr.first_skipped, st.lang_zh));
    } else if (res) {
        set_toast(st, counted(st, tr::done_count, pr.total.load()));
        // After a complete move the clipboard's paths no longer exist, so it is emptied. A copy
        // keeps it for another paste, and so does a move with skipped entries or an error, whose
        // remaining sources can be pasted again.
        if (st.clipboard_cut) {
            st.clipboard.clear();
            st.clipboard_cut = false;
        }
    } else if (res.error() == "cancelled") {
        set_toast(st, std::string(st.t(tr::cancelled)));
    } else if (!pr.too_large.empty()) {
        set_toast(st, std::string(st.t(tr::failed)) + ": " + too_large_text(pr.too_large, st.lang_zh));
    } else {
        set_toast(st, std::string(st.t(tr::failed)) + ": " + res.error());
    }
    st.screen = Screen::ListScreen;
    reload_listing(st);
}

void put_on_clipboard(AppState& st, bool cut) {
    std::vector<std::string> sel = selected_paths(st);
    if (sel.empty()) return;
    // A sheet's tracks go with it. The paste writes every entry into the one
    // destination folder, so a member in a folder below its sheet (an .m3u
    // naming "discs/x.cue") would land beside the sheet, where the sheet's
    // name for it no longer finds it: such members stay off the clipboard
    // (unless marked themselves), and the toast says so.
    std::set<std::string> below;
    // A set and not a list, so that a member named by two of the selected sheets is counted once
    // in the toast.
    for (const GameSet& set : sets_among(sel))
        for (const auto& m : set.members)
            if (!same_path(parent_path(m), parent_path(set.head)) && !listed_in(sel, m)) below.insert(m);
    std::vector<std::string> all = with_sets(sel);
    std::erase_if(all, [&](const std::string& p) { return below.contains(p); });
    st.clipboard = std::move(all);
    st.clipboard_cut = cut;
    st.marks.clear();
    st.screen = Screen::ListScreen;
    // Counts what really is on the clipboard, so one marked sheet with two tracks beside it reads
    // as 3.
    std::string text = counted(st, tr::in_clipboard, st.clipboard.size());
    if (!below.empty())
        text += " · " + fill_count(st, tr::clipboard_left_out_one, tr::clipboard_left_out, below.size());
    set_toast(st, text);
}

// Builds the question from the selection: what goes, what goes along with it, and which shared
// tracks stay. The paths shown to the user and the paths deleted come from the same expanded list.
void start_delete(AppState& st) {
    std::vector<std::string> sel = selected_paths(st);
    if (sel.empty()) return;
    ConfirmRequest req;
    req.kind = ConfirmKind::Delete;
    req.subject =
        sel.size() == 1 ? lossy_utf8(last_component(sel.front())) : tr::items_text(sel.size(), st.lang_zh);
    req.message = st.settings.use_trash ? tr::delete_to_trash_message : tr::delete_for_good_message;
    // Cancel is preselected, so a quick A does not delete.
    req.choice = true;
    // Disc sheets go with their tracks; a track another sheet also names stays.
    std::vector<std::string> all = with_sets(sel);
    // The expanded list holds the selection plus the tracks it brings: one sheet with two tracks
    // gives 3 - 1 = 2 extra. This relies on with_sets never returning fewer paths than it was
    // given, as the subtraction is unsigned.
    std::size_t extra = all.size() - sel.size();
    if (extra > 0) {
        if (sel.size() == 1) {
            // The bare name is kept beside the full sentence because the painter needs both to
            // shorten the line around the name.
            req.subject_name = req.subject;
            req.subject = fill(st.t(extra == 1 ? tr::delete_set_one_track : tr::delete_set_one),
                               {req.subject_name, std::to_string(extra)});
        } else {
            req.subject = fill(st.t(extra == 1 ? tr::delete_sets_many_one : tr::delete_sets_many),
                               {req.subject, std::to_string(extra)});
        }
    }
    std::vector<SharedMember> kept;
    // A shared track is worth a mention only if it stays: not when the other sheet naming it is
    // selected too, and not when the track is itself in the list to delete.
    for (const GameSet& set : sets_among(sel))
        for (const SharedMember& m : set.shared)
            if (!listed_in(sel, m.other) && !listed_in(all, m.path)) kept.push_back(m);
    if (!kept.empty()) {
        req.detail_name = lossy_utf8(last_component(kept.front().other));
        req.detail = fill(st.t(tr::set_member_kept), {req.detail_name});
        // The text names the sheet of the first kept track and counts the rest, so three kept
        // tracks give one name and "2" more.
        if (kept.size() > 1)
            req.detail += " " + fill(st.t(tr::set_member_kept_more), {std::to_string(kept.size() - 1)});
    }
    req.paths = std::move(all);
    if (st.settings.confirm_delete)
        open_confirm(st, std::move(req));
    else
        carry_out_delete(st, req);
}

// Moves the paths to the bin and remembers the batches for the restore. Returns nothing on success
// and the error's text otherwise. A failure partway still records the batches that were made, so
// what did move can be brought back.
std::optional<std::string> trash_as_last_delete(AppState& st, const std::vector<std::string>& paths,
                                                bool join) {
    auto r = move_to_trash_batches(paths, trash_root(), static_cast<std::int64_t>(std::time(nullptr)));
    static const std::vector<std::string> none;
    const std::vector<std::string>& batches = r ? *r : r.error().moved > 0 ? r.error().batches : none;
    // When nothing was moved, the previous delete stays the one that can be restored.
    if (!batches.empty()) {
        // A fresh delete with batches A and B stores A as last_deleted and B in the further list,
        // replacing what was there. A media delete joined to it with batch C makes that list B, C.
        // Without a delete to join, the batches start a new one.
        if (join && st.last_deleted) {
            st.last_deleted_also.insert(st.last_deleted_also.end(), batches.begin(), batches.end());
        } else {
            st.last_deleted = batches.front();
            st.last_deleted_also.assign(batches.begin() + 1, batches.end());
        }
    }
    if (r) return std::nullopt;
    return r.error().error;
}

namespace {
// Deletes the paths the way the settings say (into the bin as the last
// delete, `join`ed to it, or for good); the toast's text.
std::string delete_paths(AppState& st, const std::vector<std::string>& paths, bool join) {
    const std::size_t n = paths.size();
    if (st.settings.use_trash) {
        auto failed = trash_as_last_delete(st, paths, join);
        return failed ? std::string(st.t(tr::delete_failed)) + ": " + *failed
                      : counted(st, tr::moved_to_trash, n);
    }
    // Deleting for good goes on past a failure, and the toast then gives the number of paths that
    // failed.
    std::size_t f = 0;
    for (const auto& p : paths)
        if (!remove_path(p)) ++f;
    return f > 0 ? std::string(st.t(tr::some_failed)) + " " + std::to_string(f) : counted(st, tr::deleted, n);
}
} // namespace

void carry_out_delete(AppState& st, const ConfirmRequest& req) {
    st.marks.clear();
    std::string text = delete_paths(st, req.paths, false);
    // The game lists of the folders lose the entries of what is gone.
    std::vector<std::string> gone;
    // A delete can fail for some of the paths, so the disk decides which are gone; the game-list
    // entries of files still present are kept.
    for (const auto& p : req.paths)
        if (!exists_no_follow(p)) gone.push_back(p);
    ListNotes notes = drop_from_game_lists(gone);
    // The record goes into the first batch, which exists only once the files have moved, and its
    // content is known only after the lists were edited. Hence this comes after both steps.
    if (st.settings.use_trash && st.last_deleted) keep_taken_entries(*st.last_deleted, notes.taken_out);
    reload_listing(st);
    st.screen = Screen::ListScreen;
    set_toast(st, text + notes.text(st));
    // Asked even with the delete's own question turned off: the media are not what was chosen.
    ask_about_media(st, std::move(notes.orphan_media));
}

// Opening the question takes over the screen, so a delete calls this last, after it has set the
// list screen and its toast. Without media there is no question and the list stays.
void ask_about_media(AppState& st, std::vector<std::string> media) {
    if (media.empty()) return;
    ConfirmRequest req;
    req.kind = ConfirmKind::DeleteMedia;
    req.subject = fill_count(st, tr::delete_media_question_one, tr::delete_media_question, media.size());
    req.message = st.settings.use_trash ? tr::delete_to_trash_message : tr::delete_for_good_message;
    req.choice = true;
    req.paths = std::move(media);
    open_confirm(st, std::move(req));
}
// The files go the way the settings say, with their batches joined to the delete that left them
// behind.
void carry_out_delete_media(AppState& st, const ConfirmRequest& req) {
    st.screen = Screen::ListScreen;
    // The undo of the delete brings them back with the games.
    set_toast(st, delete_paths(st, req.paths, true));
    reload_listing(st);
}

void remove_empty_folders(AppState& st) {
    // The list of empty folders is complete only once the scan is done.
    if (!st.storage_report || !st.scan_done || st.storage_report->empty_folders.empty()) return;
    ConfirmRequest req;
    req.kind = ConfirmKind::RemoveEmptyFolders;
    req.subject = tr::items_text(st.storage_report->empty_folders.size(), st.lang_zh);
    req.message = tr::remove_empty_message;
    req.choice = true;
    // The request carries no paths. The accepted question reads the folders from the report again,
    // which is why it repeats the checks made here.
    open_confirm(st, std::move(req));
}

void carry_out_remove_empty_folders(AppState& st) {
    st.screen = Screen::StorageScreen;
    if (!st.storage_report || !st.scan_done) return;
    // The toast shows the number really removed, which can be lower than the one in the question.
    std::size_t n = remove_folders_if_empty(st.storage_report->empty_folders);
    set_toast(st, std::string(st.t(tr::removed_empty_folders)) + " " + std::to_string(n) + " " +
                      std::string(st.t(tr::folders_unit)));
    // The report still lists the folders just removed, so it is made anew.
    refresh_storage_report(st);
}

void restore_last_delete(AppState& st) {
    st.screen = Screen::ListScreen;
    if (!st.last_deleted) {
        // The further batches belong to the first one and mean nothing without it.
        st.last_deleted_also.clear();
        set_toast(st, std::string(st.t(tr::nothing_to_restore)));
        return;
    }
    std::size_t n = 0;
    const std::vector<std::string> batches = last_delete_batches(st);
    // An uninstalled port's game-list entry goes back into its list.
    std::vector<std::string> lists;
    // Both kinds of game-list notes are read from the batches before any batch is restored, while
    // the bin is still as the delete left it.
    for (const auto& b : batches)
        for (std::string& f : pending_entry_folders(b))
            lists.push_back(std::move(f));
    // So do the game-list entries the delete took out.
    std::vector<std::pair<std::string, std::string>> taken;
    for (const auto& b : batches)
        for (auto& t : read_taken_entries(b))
            taken.push_back(std::move(t));
    // A batch that cannot be restored adds nothing to the count, and the others are still tried.
    for (const auto& b : batches)
        if (auto r = restore_batch(b)) n += *r;
    // The lists get their entries back only after the files have returned, so an entry does not
    // come before its game.
    for (const auto& f : lists)
        settle_pending_entries(f);
    for (const auto& [list, text] : taken)
        (void)put_back_game_entries(list, text); // a list that cannot take them back stays as it is
    // Both fields are cleared together, or a later joined delete would attach itself to batches
    // already used up.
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
    // The main bin may also be among the volumes' bins; skipping it there keeps it from being
    // emptied a second time.
    for (const auto& bin : volume_trash_roots())
        if (!same_path(bin, root)) n += empty_trash(bin);
    // The remembered batches lay in the bins just emptied, so there is nothing left for a restore
    // to bring back.
    st.last_deleted.reset();
    st.last_deleted_also.clear();
    reload_listing(st);
    st.screen = Screen::ListScreen;
    set_toast(st, counted(st, tr::trash_emptied, n));
}
