/*
 * Builds the action menu from the state of the file list, runs the chosen action and paints the
 * menu over the screen. The build fills menu_items, which input and painting then read through
 * menu_cursor, so both see the same rows until the next build. Input hands the chosen code to
 * run_action, which does small changes itself and passes the rest to the module in charge. Actions
 * that need typed text come back later through finish_text_entry, which sorts them by purpose.
 */
#include "screens/menu.h"
#include "base/text.h"
#include "browser/browser.h"
#include "browser/places.h"
#include "fileops/delete.h"
#include "fileops/fileops.h"
#include "fileops/paste.h"
#include "fileops/storage.h"
#include "fileops/trash.h"
#include "ftp/ftp.h"
#include "ports/ports.h"
#include "screens/checksums.h"
#include "screens/compress.h"
#include "screens/confirm.h"
#include "screens/extract.h"
#include "screens/file_actions.h"
#include "screens/ftp.h"
#include "screens/games.h"
#include "screens/list.h"
#include "screens/places.h"
#include "screens/ports.h"
#include "screens/properties.h"
#include "screens/settings.h"
#include "screens/share.h"
#include "screens/storage.h"
#include "screens/theme.h"
#include "screens/views.h"
#include "state/labels.h"
#include "state/state.h"
#include "texts/texts.h"
#include "ui/layout.h"
#include "ui/textfit.h"
#include "ui/theme.h"

// Refills the rows from the cursor, marks, clipboard and last delete as they are now, then opens
// the menu on its first row. An empty folder gives no valid cursor, so the rows that act on an
// entry are left out while those that act on the folder stay.
void build_action_menu(AppState& st) {
    using A = Action;
    std::vector<Action>& m = st.menu_items;
    m.clear();
    bool valid = st.cursor < st.entries.size();
    std::size_t marks = st.marks.size();
    if (valid) {
        m.insert(m.end(), {A::Copy, A::Cut});
        // Rename and Properties work on one entry, so two or more marks leave only Delete here.
        if (marks <= 1)
            m.insert(m.end(), {A::Rename, A::Delete, A::Properties});
        else
            m.push_back(A::Delete);
    }
    if (!st.clipboard.empty()) m.push_back(A::Paste);
    m.insert(m.end(), {A::NewFolder, A::NewFile});
    // Two marks are the least for a batch rename, the same limit run_action checks again.
    // Extracting is offered only with at most one mark and the cursor on a non-folder whose name
    // extracts_here accepts.
    if (marks > 1)
        m.push_back(A::BatchRename);
    else if (valid && !st.entries[st.cursor].is_dir) {
        if (extracts_here(st.entries[st.cursor].name)) m.push_back(A::ExtractHere);
    }
    m.push_back(A::Search);
    if (marks > 0)
        m.push_back(A::ClearMarks);
    else if (!st.entries.empty())
        m.push_back(A::SelectAll);
    m.insert(m.end(), {A::SortBy, A::Theme});
    if (st.last_deleted) m.push_back(A::RestoreLastDelete);
    m.push_back(A::HiddenFiles);
    m.insert(m.end(), {A::BookmarkFolder, A::Bookmarks, A::Places, A::GoToPath, A::ShareWifi,
                       A::StorageReport, A::PortsManager, A::Settings, A::About, A::ConnectFtp, A::MountSmb,
                       A::Controls, A::EmptyTrash, A::Refresh, A::Quit});
    // The rows from here on depend on what the folder or selection holds: each is added only if
    // its own lookup finds something to work on.
    if (!checksum_targets(st).files.empty()) m.push_back(A::Checksums);
    if (valid || marks > 0) m.push_back(A::CompressZip);
    if (!m3u_discs(st).empty()) m.push_back(A::MakeM3u);
    if (!folder_game_list(st).empty()) m.push_back(A::CleanGameList);
    st.menu_cursor = 0;
    st.screen = Screen::MenuScreen;
}

// Carries out one action code. Each case returns by itself and there is no default, so a code
// without a case would change nothing and leave the current screen open.
void run_action(AppState& st, Action code) {
    using A = Action;
    switch (code) {
    case A::Copy:
    case A::Cut:
    case A::CopyAlias:
        // The flag is true for Cut alone; Copy and CopyAlias both pass false.
        put_on_clipboard(st, code == A::Cut);
        return;
    case A::Paste:
        paste_clipboard(st);
        return;
    case A::Rename:
        // The cursor is 0 even in an empty listing, so it must be checked before an entry is used;
        // when it is out of range the menu just stays open.
        if (st.cursor < st.entries.size()) begin_rename(st);
        return;
    case A::NewFolder:
        begin_new_folder(st);
        return;
    case A::NewFile:
        begin_new_file(st);
        return;
    case A::BatchRename: {
        // selected_paths falls back to the row under the cursor, so no marks or a single one give
        // at most one path. That is too few for a batch, and the list comes back instead.
        auto sel = selected_paths(st);
        if (sel.size() < 2)
            st.screen = Screen::ListScreen;
        else
            begin_batch_rename(st, std::move(sel));
        return;
    }
    case A::Delete:
        start_delete(st);
        return;
    case A::Properties:
        if (st.cursor < st.entries.size()) show_properties(st);
        return;
    case A::SelectAll:
        // Old marks go first, so that the count in the toast covers this listing alone.
        st.marks.clear();
        for (const FsEntry& e : st.entries)
            st.marks.insert(e.path);
        st.screen = Screen::ListScreen;
        set_toast(st, counted(st, tr::selected, st.marks.size()));
        return;
    case A::ClearMarks:
        st.marks.clear();
        st.screen = Screen::ListScreen;
        return;
    case A::Refresh:
        // The reload also clears the search, so refreshing a temporary list such as the bookmarks
        // returns to the real content of cwd.
        reload_listing(st);
        st.screen = Screen::ListScreen;
        set_toast(st, std::string(st.t(tr::refreshed)));
        return;
    case A::HiddenFiles:
        // The flag must flip before the reload, which would otherwise still run under the old
        // setting.
        st.show_hidden = !st.show_hidden;
        reload_listing(st);
        st.screen = Screen::ListScreen;
        return;
    case A::SortBy:
        // The sort screen opens with its cursor on the key in use.
        st.sort_cursor = st.sort_key;
        st.screen = Screen::SortScreen;
        return;
    case A::RestoreLastDelete:
        restore_last_delete(st);
        return;
    case A::EmptyTrash:
        open_empty_trash_confirm(st);
        return;
    case A::Theme:
        open_theme_chooser(st);
        return;
    case A::ConnectFtp:
        begin_ftp_connect(st);
        return;
    case A::MountSmb:
        begin_smb_mount(st);
        return;
    case A::ExtractHere:
        if (st.cursor < st.entries.size()) open_extract_confirm(st);
        return;
    case A::DownloadHere:
    case A::UploadFile:
    case A::NewRemoteFolder:
    case A::DeleteRemote:
    case A::RefreshRemote:
    case A::Disconnect:
        ftp_run_action(st, code);
        return; // FTP browser's own menu
    case A::Search:
        begin_search(st);
        return;
    case A::BookmarkFolder:
        bookmark_this_folder(st);
        return;
    case A::Bookmarks:
        open_bookmarks(st);
        return;
    case A::Places:
        open_places(st);
        return;
    case A::GoToPath:
        begin_go_to_path(st);
        return;
    case A::Controls:
        st.screen = Screen::HelpScreen;
        return;
    case A::ShareWifi:
        start_sharing(st);
        return;
    case A::StorageReport:
        open_storage_report(st);
        return;
    case A::PortsManager:
        open_ports(st);
        return;
    case A::Settings:
        st.settings_cursor = 0;
        st.screen = Screen::SettingsScreen;
        return;
    case A::About:
        st.screen = Screen::AboutScreen;
        return;
    case A::Quit: {
        ConfirmRequest req;
        req.kind = ConfirmKind::Quit;
        req.message = tr::quit_question;
        req.choice = true;
        open_confirm(st, std::move(req));
        return;
    }
    case A::Checksums:
        start_checksums(st);
        return;
    case A::CompressZip:
        start_compression(st);
        return;
    case A::MakeM3u:
        make_m3u_here(st);
        return;
    case A::CleanGameList:
        start_clean_game_list(st);
        return;
    }
}

// Handles one frame of menu input. B wins over everything else; otherwise the cursor moves first,
// so A in the same frame runs the row just reached.
void menu_screen_input(AppState& st, const InputFrame& in) {
    if (in.was_pressed(Button::B)) {
        // Going back to the FTP browser needs both the flag and a live st.ftp; if the session is
        // gone, the file list opens instead.
        st.screen = st.menu_from_ftp && st.ftp ? Screen::FtpScreen : Screen::ListScreen;
        st.menu_from_ftp = false;
        return;
    }
    std::size_t n = st.menu_items.size();
    // Without rows the modulo below would divide by zero and the lookup would read past the end.
    if (n == 0) return;
    // The cursor wraps at both ends: with 5 rows, Up from 0 gives 4 and Down from 4 gives (4 + 1)
    // % 5 = 0. The test for 0 is needed because the index is unsigned.
    if (in.was_pressed(Button::Up)) st.menu_cursor = st.menu_cursor == 0 ? n - 1 : st.menu_cursor - 1;
    if (in.was_pressed(Button::Down)) st.menu_cursor = (st.menu_cursor + 1) % n;
    if (in.was_pressed(Button::A) || in.was_pressed(Button::Right))
        run_action(st, st.menu_items[st.menu_cursor]);
    // Once an action has left the menu the flag is dropped, or B in a menu opened later from the
    // file list could lead to the FTP browser. While the menu stays open, the flag is kept.
    if (st.screen != Screen::MenuScreen) st.menu_from_ftp = false;
}

void finish_text_entry(AppState& st, TextEntryRequest req) {
    // The list is set as the next screen before the routing, so that a finishing function can
    // still choose another one.
    st.screen = Screen::ListScreen;
    // A password is taken as typed.
    if (req.purpose != EntryPurpose::ZipPassword) req.text = trim(req.text);
    // Purposes without a case of their own go to finish_remote_entry, so a new local purpose needs
    // its case here.
    switch (req.purpose) {
    case EntryPurpose::Rename:
    case EntryPurpose::NewFolder:
    case EntryPurpose::NewFile:
    case EntryPurpose::BatchRename:
        finish_file_entry(st, std::move(req));
        break;
    case EntryPurpose::GoToPath:
    case EntryPurpose::Search:
        finish_places_entry(st, req);
        break;
    case EntryPurpose::SharedFolder:
        finish_shared_folder_entry(st, req);
        break;
    case EntryPurpose::ZipPassword:
        finish_extract_password(st, std::move(req));
        break;
    default:
        finish_remote_entry(st, std::move(req));
        break;
    }
}

void paint_menu_overlay(const AppState& st, Painter& p) {
    const Palette& c = modal_palette();
    const float s = st.ui_scale;
    std::size_t count = st.menu_items.size();
    ModalSize m = menu_modal(st.screen_w, st.screen_h, s, count);
    RectF r = paint_modal_frame(st, p, m.w, m.h, m.scrim);
    p.text(st.t(tr::menu_title), c.accent, r.x + 16 * s, r.y + 12 * s, 16 * s, 0.4f * s);
    // Only the rows of this window are drawn. Each is 30 units high below a 40 unit title: at
    // scale 1 with first = 3, row 5 starts at r.y + 40 + 30 * 2 = r.y + 100.
    MenuWindow win = menu_window(count, st.menu_cursor);
    for (std::size_t i = win.first; i < std::min(win.first + win.visible, count); ++i) {
        float top = r.y + 40 * s + 30 * s * static_cast<float>(i - win.first);
        bool cur = i == st.menu_cursor;
        if (cur) highlight(p, r, s, top, 30 * s);
        Action a = st.menu_items[i];
        // The danger colour wins over the cursor colour; the bar painted above still shows where
        // the cursor is.
        Rgba col = cannot_be_undone(st, a) ? c.danger : cur ? c.text : c.text_dim;
        // Of the 50 units taken off the width, 20 are the left margin and 30 stay free on the
        // right, where a long label is cut at its end.
        std::string label = fit_end(p.measure, menu_label(st, a), m.w - 50 * s, 17 * s, 0.3f * s);
        p.text(label, col, r.x + 20 * s, top + 5 * s, 17 * s, 0.3f * s);
    }
    if (auto t = menu_thumb(r, s, count, st.menu_cursor)) p.rounded(*t, 1.0f, faded(c.accent, 0.7f));
}
