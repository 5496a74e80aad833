// Screenshot mode: walks the tour's screens on the real state and writes one
// PNG per screen into the working directory.
#include "app/app.h"
#include "app/platform_gfx.h"
#include "app/screens.h"
#include "app/tour.h"
#include "base/files.h"
#include "base/paths.h"
#include "base/text.h"
#include "fileops/fileops.h"
#include "fileops/fsops.h"
#include "fileops/gamesets.h"
#include "fileops/storage.h"
#include "ports/ports.h"
#include "screens/checksums.h"
#include "screens/extract.h"
#include "screens/file_actions.h"
#include "screens/ftp.h"
#include "screens/help.h"
#include "screens/list.h"
#include "screens/menu.h"
#include "screens/ports.h"
#include "screens/preview.h"
#include "screens/properties.h"
#include "screens/settings.h"
#include "screens/share.h"
#include "screens/storage.h"
#include "screens/theme.h"
#include "state/state.h"
#include "ui/theme.h"
#include "zip/compress.h"
#include "zip/extract.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <raylib.h>
#include <sys/stat.h>
#include <thread>
#include <utility>

namespace {
// The first frame may still load fonts and textures; the later ones show the result.
void shoot(AppState& st, FramePlatform& platform, std::string_view file) {
    for (int i = 0; i < 3; ++i) {
        platform.prepare(st);
        platform.draw(st);
    }
    // A string_view need not end in a null byte, while raylib takes a C string, hence the copy.
    std::string name(file);
#ifdef VEK_PLATFORM_DRM
    TakeScreenshot(name.c_str());
#else
    // The desktop build's TakeScreenshot writes next to the executable, not
    // into the working directory: do its work here with the plain file name.
    Image image = LoadImageFromScreen();
    ExportImage(image, name.c_str());
    // The pixels read back from the screen belong to the caller; without this, each shot would
    // leak one full frame.
    UnloadImage(image);
#endif
}

// Collects the running job until it ends, for at most 30 s.
void wait_for_job(AppState& st) {
    // 1500 rounds of 20 ms make the 30 s. A job still running after that stays in st.job. The
    // second test inside the loop skips the last sleep once collect_job has cleared it.
    for (int i = 0; i < 1500 && st.job; ++i) {
        collect_job(st);
        if (st.job) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// The progress overlay of the job just started (long enough in for a speed
// and a time left), then the wait for its end.
void shoot_job_then_wait(AppState& st, FramePlatform& platform, std::string_view running) {
    // If no job is set, because none was started, there is no progress picture and the wait below
    // returns at once.
    if (st.job) {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        // The sleep does not move st.clock, so the same 0.3 s is added by hand; otherwise the
        // overlay would see a job with no time elapsed.
        st.clock += 0.3;
        shoot(st, platform, running);
    }
    wait_for_job(st);
}

// Puts the cursor on the listed entry with this path; false when it is not listed.
bool cursor_to(AppState& st, const std::string& path) {
    put_cursor_on(st, path);
    // The bounds test comes first, so an empty listing gives false instead of an index past the
    // end. Comparing the path then tells a real hit from a cursor that rests on another entry.
    return st.cursor < st.entries.size() && st.entries[st.cursor].path == path;
}

bool exists(const std::string& path) {
    struct stat sb{};
    // lstat does not follow links, so a dangling symlink counts as existing. Any error, not just a
    // missing name, reads as false.
    return lstat(path.c_str(), &sb) == 0;
}

// The tour's test account: VEK_FTP_USER (default "anonymous") and
// VEK_FTP_PASSWORD (default empty).
bool connect_tour_ftp(AppState& st, const FtpTarget& target) {
    const char* user = std::getenv("VEK_FTP_USER");
    const char* password = std::getenv("VEK_FTP_PASSWORD");
    // An empty user name is treated like an unset one and becomes "anonymous"; an empty password
    // is passed on as it is.
    return ftp_open_session_now(st, target.host, target.port, user && *user ? user : "anonymous",
                                password ? password : "");
}

void print_analysis(const AppState& st) {
    // The counters stay 0 when there is no report, so the line is printed in the same form either
    // way.
    std::size_t files = 0, kinds = 0, big = 0, empty = 0;
    if (st.storage_report) {
        const StorageReport& r = *st.storage_report;
        files = r.files;
        kinds = r.kinds.size();
        big = r.largest_files.size();
        empty = r.empty_folders.size();
    }
    std::fprintf(stderr, "analyze -> files=%zu kinds=%zu big_files=%zu empty=%zu\n", files, kinds, big,
                 empty);
}

// Carries out the extraction asked for on the confirmation, waits for it,
// shows the result, then deletes the folder it made.
void extract_and_clean(AppState& st, FramePlatform& platform, const std::string& archive,
                       std::string_view file) {
    // Normally the Extract shot has left its request in st.confirm. Only without one is the
    // archive looked up and the question opened here; if that yields no request either, the shot
    // is skipped.
    if (!st.confirm && cursor_to(st, archive)) open_extract_confirm(st);
    if (!st.confirm) return;
    ConfirmRequest req = std::move(*st.confirm);
    // Moving out of an optional leaves it engaged, so without the reset the question would still
    // count as open.
    st.confirm.reset();
    // Worked out before the job starts, while the name is still free. Asked again afterwards, a
    // search for an unused name would pass over the folder just made, and the cleanup would miss
    // it.
    std::string dest =
        unique_destination(st.cwd, extraction_folder_name(lossy_utf8(last_component(archive))));
    carry_out_extract(st, req);
    std::string running(file);
    // The 9 letters of "extracted" are swapped, so "x-extracted.png" gives "x-extracting.png". A
    // name without that word stays the same, and the result picture then overwrites the progress
    // picture.
    if (auto at = running.find("extracted"); at != std::string::npos) running.replace(at, 9, "extracting");
    shoot_job_then_wait(st, platform, running);
    std::fprintf(stderr, "extract -> %s exists=%s\n", dest.c_str(), exists(dest) ? "true" : "false");
    shoot(st, platform, file);
    if (exists(dest)) (void)remove_path(dest);
    // The folder is gone again, so the listing is read anew before later shots look for entries in
    // it.
    reload_listing(st);
}

// Compresses the marked entries from the menu: the progress overlay, then
// the listing with the cursor on the archive, which is deleted afterwards.
void compress_and_clean(AppState& st, FramePlatform& platform, const std::vector<std::string>& paths,
                        std::string_view file) {
    for (const std::string& p : paths)
        st.marks.insert(p);
    // As with extraction, the archive's name is fixed before the job can create it; the check and
    // the cleanup below both depend on it.
    std::string dest = unique_destination(st.cwd, zip_name_for(paths));
    // Swaps the 10 letters of "compressed" for another word: "x-compressed.png" becomes
    // "x-compress-menu.png" and "x-compressing.png", so the three pictures do not overwrite one
    // another.
    auto named = [&](std::string_view word) {
        std::string out(file);
        if (auto at = out.find("compressed"); at != std::string::npos) out.replace(at, 10, word);
        return out;
    };
    // The menu with the cursor on its last item, then A on it.
    build_action_menu(st);
    // Relies on compressing being the last item: with 12 items the cursor goes to 11. The empty
    // test keeps size() - 1 from wrapping around to a huge index.
    if (!st.menu_items.empty()) st.menu_cursor = st.menu_items.size() - 1;
    shoot(st, platform, named("compress-menu"));
    InputFrame in;
    in.press(Button::A);
    // The press goes through the menu's own handler, so the job starts the way it does for a user.
    menu_screen_input(st, in);
    shoot_job_then_wait(st, platform, named("compressing"));
    std::fprintf(stderr, "compress -> %s exists=%s\n", dest.c_str(), exists(dest) ? "true" : "false");
    shoot(st, platform, file);
    st.marks.clear();
    if (exists(dest)) (void)remove_path(dest);
}

// The files marked and summed, the job waited for, the page shown.
void checksums_shot(AppState& st, FramePlatform& platform, const std::vector<std::string>& files,
                    std::string_view shot) {
    if (files.empty() || !cursor_to(st, files.front())) return;
    // Assigning replaces whatever was marked before, whereas the menu shots insert into the set
    // and clear it afterwards.
    st.marks = {files.begin(), files.end()};
    start_checksums(st);
    wait_for_job(st);
    std::fprintf(stderr, "checksums -> %zu files\n", st.checksums ? st.checksums->sums.size() : 0);
    shoot(st, platform, shot);
    // Nobody presses B in the tour, so the result is dropped and the screen set back by hand.
    st.checksums.reset();
    st.screen = Screen::ListScreen;
}

// The storage report of a folder made for it, holding Mac leftovers; removed afterwards.
void leftovers_shot(AppState& st, FramePlatform& platform, std::string_view shot) {
    // mkdtemp replaces the X's in place, so this must be a writable array; from then on it holds
    // the path to remove.
    char tmpl[] = "/tmp/vek-tour-leftovers-XXXXXX";
    if (!::mkdtemp(tmpl)) return;
    const std::string root = std::string(tmpl) + "/SD";
    // The length is given because the bytes begin with a zero; built from the pointer alone, the
    // string would be empty.
    const std::string apple_double("\x00\x05\x16\x07", 4);
    (void)make_dirs(root + "/Photos/.Trashes/501");
    (void)make_dirs(root + "/Music");
    (void)write_file_atomic(root + "/.DS_Store", std::string(6148, '\0'));
    (void)write_file_atomic(root + "/Photos/.DS_Store", std::string(10244, '\0'));
    (void)write_file_atomic(root + "/Photos/beach.jpg", std::string(250000, 'x'));
    (void)write_file_atomic(root + "/Photos/._beach.jpg", apple_double + std::string(4092, '\0'));
    (void)write_file_atomic(root + "/Photos/.Trashes/501/old.jpg", std::string(80000, 'x'));
    (void)write_file_atomic(root + "/Music/song.mp3", std::string(400000, 'x'));
    (void)write_file_atomic(root + "/Music/._song.mp3", apple_double + std::string(4092, '\0'));
    // The report is opened with st.cwd pointing at the made folder; the user's folder is kept here
    // for the way back.
    std::string cwd = std::exchange(st.cwd, root);
    open_storage_report(st);
    // Without this wait the picture and the count below could be taken while the search is still
    // running.
    wait_junk_search(st);
    std::fprintf(stderr, "leftovers -> %zu\n", st.mac_junk ? st.mac_junk->paths.size() : 0);
    shoot(st, platform, shot);
    drop_storage_report(st);
    (void)remove_path(tmpl);
    st.cwd = cwd;
    st.screen = Screen::ListScreen;
    // Must follow the restored st.cwd, or the listing would be read for the folder that was just
    // deleted.
    reload_listing(st);
}
} // namespace

void run_screenshot_tour(AppState& st, FramePlatform& platform) {
    // Has to come before the first shot: the settings and help cases below work out their visible
    // rows from the screen height and scale.
    update_screen_metrics(st, static_cast<float>(GetScreenWidth()), static_cast<float>(GetScreenHeight()));
    std::optional<FtpTarget> ftp;
    if (const char* v = std::getenv("VEK_FTP")) ftp = parse_ftp_target(v);

    // The plan is made once from the listing as it stands now; reloads during the tour do not
    // change it.
    for (const TourShot& shot : plan_tour(st.entries, ftp.has_value())) {
        const std::string subject = shot.paths.empty() ? std::string() : shot.paths.front();
        // List and Extracted keep the screen the shot before them left. For the other kinds the
        // list is set first, so an action starts from there.
        if (shot.kind != ShotKind::List && shot.kind != ShotKind::Extracted) st.screen = Screen::ListScreen;
        switch (shot.kind) {
        case ShotKind::List:
            shoot(st, platform, shot.file);
            break;
        case ShotKind::Menu:
            for (const std::string& p : shot.paths)
                st.marks.insert(p);
            build_action_menu(st);
            shoot(st, platform, shot.file);
            st.marks.clear();
            break;
        case ShotKind::Preview:
        case ShotKind::Text: {
            // This break leaves only the switch, so a missing entry costs one picture and the tour
            // goes on.
            if (!cursor_to(st, subject)) break;
            FsEntry entry = st.entries[st.cursor];
            open_preview(st, entry);
            shoot(st, platform, shot.file);
            close_preview(st);
            break;
        }
        case ShotKind::Properties:
            if (!cursor_to(st, subject)) break;
            show_properties(st);
            shoot(st, platform, shot.file);
            break;
        case ShotKind::Sort:
            run_action(st, Action::SortBy);
            shoot(st, platform, shot.file);
            break;
        case ShotKind::Ftp:
            // Dereferencing ftp relies on plan_tour planning this kind only when told that a
            // target exists. A failed connection skips the picture.
            if (!connect_tour_ftp(st, *ftp)) break;
            shoot(st, platform, shot.file);
            // The session lives inside st.ftp, so it is ended before the state is released.
            ftp_quit(st.ftp->session);
            st.ftp.reset();
            st.upload_candidate.reset();
            break;
        case ShotKind::Theme: {
            unsigned before = active_theme_index();
            open_theme_chooser(st);
            st.theme_cursor = 1;
            // Cursor and theme are both set to 1 so the highlighted row matches the colours; the
            // earlier index is applied again after the shot.
            apply_theme(1);
            shoot(st, platform, shot.file);
            apply_theme(before);
            break;
        }
        case ShotKind::Share:
            start_sharing(st);
            shoot(st, platform, shot.file);
            break;
        case ShotKind::Analyze:
            // The Share shot leaves its server running; it is stopped here, before the storage
            // report opens.
            stop_sharing(st);
            open_storage_report(st);
            wait_junk_search(st);
            shoot(st, platform, shot.file);
            print_analysis(st);
            break;
        case ShotKind::Ports:
            drop_storage_report(st);
            open_ports(st);
            shoot(st, platform, shot.file);
            break;
        case ShotKind::Settings:
            st.settings_cursor = 0;
            st.settings_scroll = 0;
            st.screen = Screen::SettingsScreen;
            shoot(st, platform, shot.file);
            break;
        case ShotKind::SettingsBottom: {
            std::size_t rows = settings_rows(st).size();
            std::size_t v = settings_visible_rows(st.screen_h, st.ui_scale);
            st.settings_cursor = rows > 0 ? rows - 1 : 0;
            // Scrolls just far enough to show the last row: with 20 rows and 8 visible, the cursor
            // is 19 and the scroll 12, which shows rows 12 to 19.
            st.settings_scroll = st.settings_cursor >= v ? st.settings_cursor - v + 1 : 0;
            st.screen = Screen::SettingsScreen;
            shoot(st, platform, shot.file);
            break;
        }
        case ShotKind::Help:
        case ShotKind::HelpScrolled: {
            std::size_t v = help_visible_rows(st.screen_h, st.ui_scale);
            std::size_t rows = help_row_count();
            // The condition groups as (Help or rows <= v), then picks 0 or rows - v. With 14 rows
            // and 10 visible, the scrolled shot starts at 4; a list that fits stays at 0, which
            // also avoids unsigned wrap-around.
            st.help_scroll = shot.kind == ShotKind::Help || rows <= v ? 0 : rows - v;
            st.screen = Screen::HelpScreen;
            shoot(st, platform, shot.file);
            break;
        }
        case ShotKind::About:
            st.screen = Screen::AboutScreen;
            shoot(st, platform, shot.file);
            break;
        case ShotKind::Keyboard: {
            // The picture shows the key grid on every platform; the setting stays.
            bool osk = std::exchange(st.osk, true);
            run_action(st, Action::NewFolder);
            shoot(st, platform, shot.file);
            // Dropping the entry instead of accepting it closes the keyboard without creating a
            // folder.
            st.text_entry.reset();
            st.osk = osk;
            break;
        }
        case ShotKind::Extract:
            if (!cursor_to(st, subject)) break;
            {
                // A on the archive asks.
                InputFrame in;
                in.press(Button::A);
                // One frame of 1/60 s carries the press. The request it leaves in st.confirm is
                // what the Extracted shot carries out.
                list_screen_input(st, in, 1.0 / 60);
            }
            shoot(st, platform, shot.file);
            break;
        case ShotKind::Extracted:
            extract_and_clean(st, platform, subject, shot.file);
            break;
        case ShotKind::Compressed:
            compress_and_clean(st, platform, shot.paths, shot.file);
            break;
        case ShotKind::Checksums:
            checksums_shot(st, platform, shot.paths, shot.file);
            break;
        case ShotKind::Leftovers:
            leftovers_shot(st, platform, shot.file);
            break;
        case ShotKind::DeleteSet: {
            if (!cursor_to(st, subject)) break;
            bool ask = st.settings.confirm_delete;
            // With this setting off, deleting would not stop to ask, so it is forced on for the
            // one call and put back straight after.
            st.settings.confirm_delete = true;
            start_delete(st);
            st.settings.confirm_delete = ask;
            shoot(st, platform, shot.file);
            // The shot is only of the question; dropping the request unanswered means the deletion
            // is not carried out.
            st.confirm.reset();
            break;
        }
        case ShotKind::DeleteMedia:
            // The question alone: nothing is deleted for it.
            ask_about_media(st, {subject + ".png", subject + ".mp4", subject + "-marquee.png"});
            shoot(st, platform, shot.file);
            st.confirm.reset();
            break;
        case ShotKind::GamesMenu: {
            // A game's discs marked, the window at the menu's end.
            auto groups = disc_groups(st.cwd);
            if (!groups.empty()) st.marks.insert(groups.front().begin(), groups.front().end());
            build_action_menu(st);
            // Puts the cursor on the last item, which brings the end of a long menu into view; an
            // empty menu keeps 0.
            st.menu_cursor = st.menu_items.empty() ? 0 : st.menu_items.size() - 1;
            shoot(st, platform, shot.file);
            st.marks.clear();
            break;
        }
        case ShotKind::CleanConfirm:
            run_action(st, Action::CleanGameList);
            // When the action raises no question there is nothing to show, and no file is written.
            if (st.confirm) shoot(st, platform, shot.file);
            st.confirm.reset();
            break;
        }
    }
    st.screen = Screen::ListScreen;
}
