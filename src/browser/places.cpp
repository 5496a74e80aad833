#include "browser/places.h"
#include "base/paths.h"
#include "base/text.h"
#include "browser/browser.h"
#include "fileops/fileops.h"
#include "screens/text_entry.h"
#include "state/settings.h"
#include "state/state.h"
#include "texts/texts.h"

#include <algorithm>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace {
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

void show_temporary_list(AppState& st, std::vector<FsEntry> entries, std::string title) {
    st.entries = std::move(entries);
    st.cursor = 0;
    st.scroll_top = 0;
    st.search = std::move(title);
    st.screen = Screen::ListScreen;
}
} // namespace

std::vector<std::string> place_folders(const std::optional<std::string>& home,
                                       const std::vector<std::string>& fixed) {
    std::vector<std::string> out;
    for (const std::string& p : fixed)
        if (is_folder(p)) out.push_back(p);
    if (home && !home->empty() && is_folder(*home) &&
        std::none_of(out.begin(), out.end(), [&](const std::string& p) { return same_path(p, *home); }))
        out.insert(out.begin(), *home);
    return out;
}

std::vector<std::string> find_names(const std::string& root, std::string_view query, std::size_t limit,
                                    std::size_t max_entries) {
    std::vector<std::string> results;
    std::string needle = unicode_lower(std::string(query));
    std::vector<std::string> stack{root};
    std::size_t examined = 0;
    while (!stack.empty()) {
        std::string dir = std::move(stack.back());
        stack.pop_back();
        int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) continue;
        DIR* d = ::fdopendir(fd);
        if (!d) {
            ::close(fd);
            continue;
        }
        while (dirent* de = ::readdir(d)) {
            const char* nm = de->d_name;
            if (nm[0] == '.' && (nm[1] == 0 || (nm[1] == '.' && nm[2] == 0))) continue;
            if (++examined > max_entries || results.size() >= limit) {
                ::closedir(d);
                return results;
            }
            bool is_dir = de->d_type == DT_DIR;
            if (de->d_type == DT_UNKNOWN) {
                struct stat sb;
                is_dir = ::fstatat(fd, nm, &sb, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(sb.st_mode);
            }
            bool match = unicode_lower(nm).find(needle) != std::string::npos;
            if (!match && !is_dir) continue;
            std::string path = join_path(dir, nm);
            if (match) results.push_back(path);
            if (is_dir) stack.push_back(std::move(path));
        }
        ::closedir(d);
    }
    return results;
}

void open_places(AppState& st) {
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
    std::vector<std::string> sorted = st.bookmarks;
    std::stable_sort(sorted.begin(), sorted.end(), [](const std::string& a, const std::string& b) {
        return std::filesystem::path(a) < std::filesystem::path(b);
    });
    show_temporary_list(st, entries_with_full_names(sorted), std::string(st.t(tr::bookmarks_title)));
}

void bookmark_this_folder(AppState& st) {
    auto same = [&](const std::string& b) { return same_path(b, st.cwd); };
    bool removed = std::erase_if(st.bookmarks, same) > 0;
    if (!removed) st.bookmarks.push_back(lossy_utf8(st.cwd));
    save_bookmarks(st.bookmarks, st.bookmarks_path);
    set_toast(st, std::string(st.t(removed ? tr::bookmark_removed : tr::bookmarked)));
    st.screen = Screen::ListScreen;
}

void begin_go_to_path(AppState& st) {
    TextEntryRequest req;
    req.text = lossy_utf8(st.cwd);
    req.replace_on_edit = true;
    req.title = tr::go_to_path_title;
    req.purpose = EntryPurpose::GoToPath;
    open_text_entry(st, std::move(req));
}

void begin_search(AppState& st) {
    TextEntryRequest req;
    req.title = tr::search_title;
    req.purpose = EntryPurpose::Search;
    open_text_entry(st, std::move(req));
}

void finish_places_entry(AppState& st, TextEntryRequest req) {
    std::string text = trim(req.text);
    if (req.purpose == EntryPurpose::GoToPath) {
        if (text.empty()) return;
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
    std::size_t n = found.size();
    show_temporary_list(st, std::move(found), text);
    set_toast(st, counted(st, tr::found, n));
}
