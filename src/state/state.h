// The one application state, its screens, toasts and jobs.
#pragma once
#include "base/channel.h"
#include "base/worker.h"
#include "fileops/checksums.h"
#include "fileops/fileops.h"
#include "fileops/junk.h"
#include "fileops/paste.h"
#include "fileops/storage.h"
#include "fsentry/fsentry.h"
#include "ftp/ftp.h"
#include "input/input.h"
#include "ports/ports.h"
#include "state/actions.h"
#include "state/keepawake.h"
#include "state/settings.h"
#include "texts/tr.h"
#include "ui/font.h"
#include "ui/preview.h"
#include "ui/textentry.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

enum class Screen : std::uint8_t {
    ListScreen,
    MenuScreen,
    SortScreen,
    ThemeScreen,
    FtpScreen,
    TextEntryScreen,
    ConfirmScreen,
    PreviewScreen,
    PropertiesScreen,
    ProgressScreen,
    HelpScreen,
    ShareScreen,
    StorageScreen,
    PortsScreen,
    SettingsScreen,
    AboutScreen,
    ChecksumsScreen,
};
// One past the last screen: a new screen goes above and moves this.
inline constexpr int kScreenCount = static_cast<int>(Screen::ChecksumsScreen) + 1;

struct Toast {
    std::string text;
    double seconds_left = 0;
};

struct AppState;
struct FileJob {
    std::string label;
    double started = 0; // `clock` when the job started
    std::shared_ptr<JobProgress> progress = std::make_shared<JobProgress>();
    std::shared_ptr<std::atomic<bool>> cancel = std::make_shared<std::atomic<bool>>(false);
    Worker worker;
    // Run on the frame once the worker is joined, instead of the paste's
    // toast and return to the list.
    std::function<void(AppState&, const std::expected<void, std::string>&)> on_done = {};
};

struct JobEvent {
    bool ok = true;
    std::string text;          // Done: the result text (may be blank); Failed: the error
    std::uint64_t skipped = 0; // entries left out because the destination refuses their names
    std::string first_skipped;
    std::string too_large; // Failed: the file too large for the destination
    static JobEvent done(std::string t) {
        JobEvent ev;
        ev.text = std::move(t);
        return ev;
    }
    static JobEvent failed(std::string e) {
        JobEvent ev;
        ev.ok = false;
        ev.text = std::move(e);
        return ev;
    }
};

struct TaskSlot {
    Channel<JobEvent>::Receiver rx;
    std::string label;
};

// Search results left for a folder opened from them; B in that folder comes back.
struct SearchReturn {
    std::vector<FsEntry> entries;
    std::size_t cursor = 0, scroll_top = 0;
    std::string query;
    std::string folder; // the folder opened
    std::string cwd;    // where the search ran
};

// The checksums screen's results: the files summed, in the order asked for.
struct ChecksumsReport {
    std::string folder; // where the .sfv goes: the files' own folder
    std::vector<FileSums> sums;
    std::size_t folders_skipped = 0;
    std::size_t scroll = 0; // the file shown first
};

// The storage report's search for Mac leftovers, on its own thread.
struct JunkSearch {
    Worker worker;
    std::shared_ptr<std::atomic<bool>> cancel = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<std::expected<JunkReport, std::string>> result =
        std::make_shared<std::expected<JunkReport, std::string>>();
};

struct ShareServer; // net/server.h
struct QrMatrix;    // qr/qr.h

struct AppState {
    std::optional<DiskSpace> disk_space;
    std::string cwd;
    std::vector<FsEntry> entries;
    std::size_t cursor = 0;
    std::size_t scroll_top = 0;
    std::set<std::string> marks;
    std::vector<std::string> clipboard;
    bool clipboard_cut = false;
    bool show_hidden = false;
    int sort_key = 0;
    bool sort_desc = false;
    std::optional<std::string> search;
    std::vector<std::string> bookmarks;
    std::string bookmarks_path;
    Settings settings;
    unsigned theme_cursor = 0;
    int sort_cursor = 0;
    FontState fonts;
    InputMapping input;
    std::optional<Toast> toast;
    std::optional<FileJob> job;
    std::optional<TaskSlot> task;
    std::optional<FtpPending> ftp_pending;
    std::optional<FtpBrowser> ftp;
    std::unique_ptr<ShareServer> share;
    std::optional<PortsState> ports;
    std::optional<std::string> upload_candidate;
    std::optional<ConfirmRequest> confirm;
    std::vector<Action> menu_items;
    std::size_t menu_cursor = 0;
    bool menu_from_ftp = false;
    std::optional<TextEntryRequest> text_entry;
    int osk_page = 0;
    int osk_key = 0;
    double repeat_timer = 0;
    std::optional<Preview> preview;
    Properties properties;
    std::optional<std::string> last_deleted;
    std::vector<std::string> last_deleted_also; // batches of the same deletion in other volumes' bins
    std::optional<StorageReport> storage_report;
    std::string report_title;
    bool scan_done = false;
    std::size_t report_scroll = 0;
    std::size_t help_scroll = 0;
    std::size_t settings_cursor = 0;
    std::size_t settings_scroll = 0;
    float screen_w = 640;
    float screen_h = 480;
    float ui_scale = 1.0f;
    double clock = 0;
    bool quit = false;
    bool lang_zh = true;
    bool osk = false;
    std::optional<KeepAwake> keep_awake;
    Screen screen = Screen::ListScreen;
    // Members added by features:
    std::shared_ptr<QrMatrix> share_qr; // QR code of the share URL; empty when too long
    int caret_drawn = -1;               // the caret in the last frame: -1 none, 0 hidden, 1 shown
    double hold_seconds = 0;            // how long Up or Down has been held on the list
    double page_hold = 0;               // how long L1 or R1 has been held on the list
    double letter_timer = 0;            // seconds to the next step by initial letter
    std::string jump_letter;            // the initial the last letter step reached
    double jump_letter_seconds = 0;     // how long it stays on screen
    std::optional<SearchReturn> search_return;
    std::vector<std::string> last_delete_saved; // the bin batches last written to last-delete.txt
    double undo_seconds = 0;                    // while above zero, Select on the list undoes the delete
    std::optional<ChecksumsReport> checksums;
    std::optional<JunkSearch> junk_search; // running while the report waits for it
    std::optional<JunkReport> mac_junk;    // found under the report's folder

    AppState(); // out of line: members held by pointer are complete there
    AppState(const AppState&) = delete;
    AppState& operator=(const AppState&) = delete;
    ~AppState();

    std::string_view t(const Tr& tr) const { return pick(tr, lang_zh); }
};

constexpr double kToastSeconds = 2.6;
// How long the toast after a delete offers its undo.
constexpr double kUndoSeconds = 6.0;

// The last delete outlives the program: its bin batches are kept in a file of
// the configuration folder (one path a line) whenever they change, and read
// back at start while they are still in the bin. A new delete also offers its
// undo on the toast.
// The bin batches the last delete made: `last_deleted`, then `last_deleted_also`.
std::vector<std::string> last_delete_batches(const AppState& st);
void load_last_delete(AppState& st, const std::string& config);
void sync_last_delete(AppState& st, const std::string& config);
void set_toast(AppState& st, std::string text);
// label + " " + n + " " + unit
std::string counted(const AppState& st, const Tr& label, std::uint64_t n);
// The text for one (n == 1) or for many, its "{}" filled with n.
std::string fill_count(const AppState& st, const Tr& one, const Tr& many, std::uint64_t n);

void update_screen_metrics(AppState& st, float w, float h);

// Task helper: starts fn on a worker that reports one JobEvent.
std::expected<void, std::string> start_task(AppState& st, std::string label, std::function<JobEvent()> fn);
