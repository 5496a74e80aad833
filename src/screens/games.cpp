#include "screens/games.h"
#include "base/paths.h"
#include "base/text.h"
#include "fileops/fileops.h"
#include "fileops/gamesets.h"
#include "ports/gamelist_edit.h"
#include "ports/ports.h"
#include "screens/confirm.h"
#include "screens/file_actions.h"
#include "screens/list.h"
#include "state/state.h"
#include "texts/texts.h"

#include <sys/stat.h>

namespace {

bool has_disc_number(const std::string& path) {
    return disc_name(last_component(path)).has_value();
}

// make_m3u's errors in the current language; the names they quote are kept.
std::string m3u_error_text(const AppState& st, const std::string& e) {
    struct Known {
        std::string_view tail;
        const Tr& text;
    };
    static const Known known[] = {
        {": no disc number", tr::m3u_no_number},
        {": in another folder", tr::m3u_other_folder},
        {": the same disc number", tr::m3u_same_number},
        {": exists", tr::m3u_exists},
    };
    if (e == "no discs") return std::string(st.t(tr::m3u_no_discs));
    for (const Known& k : known) {
        if (!e.ends_with(k.tail)) continue;
        std::string names = e.substr(0, e.size() - k.tail.size());
        if (auto at = names.find("' and '"); at != std::string::npos) names.replace(at, 7, "', '");
        return fill(st.t(k.text), {names});
    }
    const std::string other = "': another game than '";
    if (auto at = e.find(other); at != std::string::npos && e.ends_with('\''))
        return fill(st.t(tr::m3u_other_game), {e.substr(0, at + 1) + ", " + e.substr(at + other.size() - 1)});
    return std::string(st.t(tr::m3u_failed)) + ": " + e;
}

std::string game_list_error_text(const AppState& st, const std::string& e) {
    if (e == kGameListDamaged) return std::string(st.t(tr::game_list_damaged));
    if (e == kGameListNotUtf8) return std::string(st.t(tr::game_list_not_utf8));
    if (e == kGameListNotGameList) return std::string(st.t(tr::game_list_no_root));
    return std::string(st.t(tr::game_list_failed)) + ": " + e;
}

// The first names of the entries, as many as fit a line, "…" when more.
std::string first_names(const std::vector<std::string>& names) {
    constexpr std::size_t kShown = 3;
    std::string out;
    for (std::size_t i = 0; i < names.size() && i < kShown; ++i)
        out += (i ? ", " : "") + names[i];
    if (names.size() > kShown) out += ", …";
    return out;
}
} // namespace

std::vector<std::string> m3u_discs(const AppState& st) {
    std::vector<std::string> discs;
    if (!st.marks.empty()) {
        for (const std::string& p : st.marks)
            if (has_disc_number(p)) discs.push_back(p);
        if (discs.size() < 2) discs.clear();
        return discs;
    }
    if (st.cursor >= st.entries.size()) return discs;
    const FsEntry& e = st.entries[st.cursor];
    if (e.is_dir || !has_disc_number(e.path)) return discs;
    discs = disc_siblings(folder_of(e.path), e.name);
    if (discs.size() < 2) discs.clear();
    return discs;
}

void make_m3u_here(AppState& st) {
    st.screen = Screen::ListScreen;
    std::vector<std::string> discs = m3u_discs(st);
    auto r = make_m3u(discs);
    if (!r) {
        set_toast(st, m3u_error_text(st, r.error()));
        return;
    }
    st.marks.clear();
    reload_listing(st);
    put_cursor_on(st, *r);
    set_toast(st, fill(st.t(tr::m3u_created), {last_component(*r), std::to_string(discs.size())}));
}

std::string folder_game_list(const AppState& st) {
    std::string list = join_path(st.cwd, kGameListFile);
    struct stat sb{};
    if (stat(list.c_str(), &sb) != 0 || !S_ISREG(sb.st_mode)) return {};
    return list;
}

void start_clean_game_list(AppState& st) {
    st.screen = Screen::ListScreen;
    std::string list = folder_game_list(st);
    if (list.empty()) return;
    auto r = clean_game_list(list, true);
    if (!r) {
        set_toast(st, game_list_error_text(st, r.error()));
        return;
    }
    if (r->removed == 0) {
        set_toast(st, std::string(st.t(tr::game_list_none)));
        return;
    }
    ConfirmRequest req;
    req.kind = ConfirmKind::CleanGameList;
    req.paths = {list};
    req.subject = first_names(r->removed_names);
    req.message = tr::game_list_question;
    req.message_text = fill_count(st, tr::game_list_question_one, tr::game_list_question, r->removed);
    req.choice = true;
    open_confirm(st, std::move(req));
}

void carry_out_clean_game_list(AppState& st, const ConfirmRequest& req) {
    st.screen = Screen::ListScreen;
    if (req.paths.empty()) return;
    auto r = clean_game_list(req.paths.front(), false);
    if (!r) {
        set_toast(st, game_list_error_text(st, r.error()));
        return;
    }
    reload_listing(st); // the list's backup may have appeared
    if (r->removed == 0) {
        set_toast(st, std::string(st.t(tr::game_list_none)));
        return;
    }
    set_toast(st, fill_count(st, tr::game_list_cleaned_one, tr::game_list_cleaned, r->removed));
}
