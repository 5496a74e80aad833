/*
 * Shows places, bookmarks and search results by putting them into the file list in place of the
 * folder's own entries. Such a list leaves cwd alone and carries its title in st.search, so
 * reload_listing brings the folder back. Typed folders and search words are asked for through a
 * text entry, and finish_places_entry picks up the confirmed text.
 */
#include "screens/places.h"
#include "base/paths.h"
#include "base/text.h"
#include "browser/places.h"
#include "screens/list.h"
#include "screens/text_entry.h"
#include "state/settings.h"
#include "state/state.h"
#include "texts/texts.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>

namespace {
// The name becomes the whole path, since rows from different folders could share a last component.
// Only the name is made valid UTF-8; the path stays as make_entry set it.
std::vector<FsEntry> entries_with_full_names(const std::vector<std::string>& paths) {
    std::vector<FsEntry> out;
    out.reserve(paths.size());
    for (const std::string& p : paths) {
        FsEntry e = make_entry(p);
        e.name = lossy_utf8(p);
        out.push_back(std::move(e));
    }
    return out;
}

// Cursor and scroll return to the top because the old positions belong to the replaced entries.
void show_temporary_list(AppState& st, std::vector<FsEntry> entries, std::string title) {
    st.entries = std::move(entries);
    st.cursor = 0;
    st.scroll_top = 0;
    st.search = std::move(title);
    st.screen = Screen::ListScreen;
}
} // namespace

void open_places(AppState& st) {
    // getenv gives null when HOME is unset, and a string must not be built from null; the empty
    // optional stands for that case.
    std::optional<std::string> home;
    if (const char* h = std::getenv("HOME")) home = h;
    show_temporary_list(st, entries_with_full_names(place_folders(home)),
                        std::string(st.t(tr::places_title)));
}

void open_bookmarks(AppState& st) {
    if (st.bookmarks.empty()) {
        set_toast(st, std::string(st.t(tr::no_bookmarks)));
        st.screen = Screen::ListScreen;
        return;
    }
    // A copy is sorted, so the saved order stays. Paths compare part by part: "/a/b" comes before
    // "/a-b", while plain text order would put "/a-b" first.
    std::vector<std::string> sorted = st.bookmarks;
    std::stable_sort(sorted.begin(), sorted.end(), [](const std::string& a, const std::string& b) {
        return std::filesystem::path(a) < std::filesystem::path(b);
    });
    show_temporary_list(st, entries_with_full_names(sorted), std::string(st.t(tr::bookmarks_title)));
}

void bookmark_this_folder(AppState& st) {
    auto same = [&](const std::string& b) { return same_path(b, st.cwd); };
    // Works as a switch: if cwd is bookmarked, every entry for the same path is removed,
    // duplicates included; otherwise it is added.
    bool removed = std::erase_if(st.bookmarks, same) > 0;
    if (!removed) st.bookmarks.push_back(lossy_utf8(st.cwd));
    save_bookmarks(st.bookmarks, st.bookmarks_path);
    set_toast(st, std::string(st.t(removed ? tr::bookmark_removed : tr::bookmarked)));
    st.screen = Screen::ListScreen;
}

void begin_go_to_path(AppState& st) {
    open_text_entry(st,
                    entry_request(tr::go_to_path_title, EntryPurpose::GoToPath, lossy_utf8(st.cwd), true));
}

void begin_search(AppState& st) {
    open_text_entry(st, entry_request(tr::search_title, EntryPurpose::Search));
}

// Expects the list to be the current screen already, as finish_text_entry sets it. An empty path
// does nothing, while an empty search reloads the folder and so ends an earlier search.
void finish_places_entry(AppState& st, const TextEntryRequest& req) {
    std::string text = trim(req.text);
    if (req.purpose == EntryPurpose::GoToPath) {
        if (text.empty()) return;
        // enter_folder ignores a non-folder silently, so the check here is what lets the user be
        // told.
        if (is_folder(text)) {
            st.marks.clear();
            enter_folder(st, text);
        } else {
            set_toast(st, std::string(st.t(tr::no_such_directory)));
        }
        return;
    }
    if (req.purpose != EntryPurpose::Search) return;
    if (text.empty()) {
        reload_listing(st);
        return;
    }
    std::vector<FsEntry> found;
    for (const std::string& p : find_names(st.cwd, text))
        found.push_back(make_entry(p));
    sort_entries(found, st.sort_key, st.sort_desc, st.settings.dirs_first);
    // Counted before the move below, after which found no longer has a reliable size.
    std::size_t n = found.size();
    show_temporary_list(st, std::move(found), text);
    set_toast(st, counted(st, tr::found, n));
}
