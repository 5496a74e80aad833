// The FTP browser: the connection prompts, the screen's input, its menu
// actions and the transfers on a worker that carries the session.
#include "app/app.h"
#include "app/format.h"
#include "app/screens.h"
#include "app/texts.h"
#include "base/files.h"
#include "base/paths.h"
#include "base/text.h"
#include "fileops/fileops.h"
#include "fileops/fsops.h"
#include "fileops/menu.h"
#include "ftp/ftp.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace {
std::string S(const AppState& st, const Tr& t) {
    return std::string(st.t(t));
}

// `purpose` picks the branch of finish_remote_entry that takes the answer, and `carried` travels
// in req.paths, so each prompt can hand the answers so far to the next one.
void open_entry(AppState& st, EntryPurpose purpose, const Tr& title, std::string text,
                std::vector<std::string> carried) {
    TextEntryRequest req;
    req.text = std::move(text);
    req.replace_on_edit = true;
    req.title = title;
    req.purpose = purpose;
    req.paths = std::move(carried);
    open_text_entry(st, std::move(req));
}

// Moves scroll_top by the least that brings the cursor into view: with 12 rows, scroll_top 0 and
// the cursor at 15, it becomes 4 and rows 4 to 15 show. `rows` must be at least 1, which
// ftp_page_rows guarantees.
void follow_cursor(FtpBrowser& b, std::size_t rows) {
    if (b.cursor < b.scroll_top) b.scroll_top = b.cursor;
    if (b.cursor >= b.scroll_top + rows) b.scroll_top = b.cursor - rows + 1;
}

// Needs st.ftp to be set. Replacing b.entries invalidates every pointer or reference into the old
// listing, such as the result of cursor_entry.
void refresh(AppState& st) {
    FtpBrowser& b = *st.ftp;
    auto list = ftp_list(b.session);
    // A failed listing leaves the old entries, cursor and scroll position as they were.
    if (!list) {
        set_toast(st, S(st, tr::ftp_refresh_failed) + ": " + list.error());
        return;
    }
    b.entries = std::move(*list);
    std::size_t n = b.entries.size();
    // The new listing may be shorter, for instance after a delete: with the cursor at 9 and 9
    // entries left it goes to 8, and with none left to 0.
    if (b.cursor >= n) b.cursor = n ? n - 1 : 0;
    follow_cursor(b, ftp_page_rows(st.screen_h, st.ui_scale));
}

// `name` may refer to an entry of the current listing (download passes e->name), so it must not be
// read after refresh has replaced the entries.
void enter(AppState& st, const std::string& name) {
    FtpBrowser& b = *st.ftp;
    if (auto r = ftp_cwd(b.session, name); !r) {
        set_toast(st, S(st, tr::ftp_cannot_enter) + ": " + r.error());
        return;
    }
    // The server's own answer is stored, not a path joined here, so ".." and links need no
    // handling. If PWD fails, the former text stays.
    if (auto pwd = ftp_pwd(b.session)) b.remote_folder = *pwd;
    b.cursor = 0;
    b.scroll_top = 0;
    refresh(st);
}

// Also works with no browser open. The session must be told to quit before st.ftp is reset,
// because the reset destroys it.
void disconnect(AppState& st) {
    if (st.ftp) ftp_quit(st.ftp->session);
    st.ftp.reset();
    st.upload_candidate.reset();
    st.screen = Screen::ListScreen;
}

// Null when there is no session or the listing is empty. The pointer leads into st.ftp->entries,
// so it is good only until a refresh or a reset of st.ftp.
const FtpEntry* cursor_entry(const AppState& st) {
    if (!st.ftp || st.ftp->cursor >= st.ftp->entries.size()) return nullptr;
    return &st.ftp->entries[st.ftp->cursor];
}

using TransferFn = std::function<std::expected<std::string, std::string>(FtpSession&)>;

// Moves the session onto a worker that runs fn and hands the session back.
void start_transfer(AppState& st, std::string label, TransferFn fn) {
    struct Carried {
        FtpSession session;
        std::string folder;
    };
    // The box is shared with this function so that the session can be taken back if the worker
    // fails to start; captured by the lambda alone, it would be lost with it.
    auto carried =
        std::make_shared<Carried>(Carried{std::move(st.ftp->session), std::move(st.ftp->remote_folder)});
    // From here until ftp_poll takes the result there is no st.ftp, so the interface cannot send a
    // command on a control connection the worker is using.
    st.ftp.reset();
    auto [tx, rx] = Channel<FtpTransferResult>::make();
    auto started = start_detached([carried, tx = std::move(tx), fn = std::move(fn)]() mutable {
        auto outcome = fn(carried->session);
        tx.send(
            FtpTransferResult{std::move(carried->session), std::move(carried->folder), std::move(outcome)});
    });
    // The browser is rebuilt with an empty listing, which refresh then fills; the reason for the
    // failure is shown after it, so a toast from refresh does not come last.
    if (!started) {
        // No thread ran: the session is still in the box.
        st.ftp = FtpBrowser{std::move(carried->session), std::move(carried->folder), {}, 0, 0};
        refresh(st);
        set_toast(st, label + ": " + started.error());
        return;
    }
    // ftp_poll watches this receiver, and puts the label before the error text if the transfer
    // fails.
    st.ftp_pending = FtpPending{std::move(rx), std::move(label)};
}

// Serves both button A and the menu action. On a folder it enters the folder; on a file it checks
// the name, picks a free local destination and starts the worker.
void download(AppState& st) {
    const FtpEntry* e = cursor_entry(st);
    if (!e) return;
    if (e->is_dir) {
        enter(st, e->name);
        return;
    }
    // Copied because start_transfer resets st.ftp, and the entry that `e` points to goes with it.
    std::string name = e->name;
    std::string label = S(st, tr::ftp_downloading) + " " + name;
    // The name comes from the server and is about to be joined to the local folder, so one with a
    // separator or ".." could point outside st.cwd.
    if (!safe_local_name(name)) {
        set_toast(st, label + ": invalid name");
        return;
    }
    // A name without separators may still be refused by the file system that holds the current
    // folder, so this is checked before any transfer begins.
    if (!name_allowed_on(dest_fs_kind(st.cwd), name)) {
        set_toast(st, label + ": " + name_refused_text(name, st.lang_zh));
        return;
    }
    std::string dest = unique_destination(st.cwd, name);
    // The lambda runs on the worker and captures copies of the strings, not `st`, which stays with
    // the interface thread. Its success text is the formatted byte count that ftp_poll shows.
    start_transfer(st, std::move(label),
                   [name, dest](FtpSession& s) -> std::expected<std::string, std::string> {
                       auto n = ftp_retr(s, name, dest);
                       if (!n) return std::unexpected(n.error());
                       return format_size(*n);
                   });
}

// Sends the file that begin_ftp_connect remembered, into the session's current remote folder.
void upload(AppState& st) {
    if (!st.upload_candidate) {
        set_toast(st, S(st, tr::ftp_pick_file_first));
        return;
    }
    std::string local = *st.upload_candidate;
    // Only the name sent to the server is made valid UTF-8; `local` keeps the raw path, since a
    // converted one might not open the file.
    std::string name = lossy_utf8(last_component(local));
    if (name.empty()) name = "upload.bin";
    start_transfer(st, S(st, tr::ftp_uploading) + " " + name,
                   [local, name](FtpSession& s) -> std::expected<std::string, std::string> {
                       auto n = ftp_stor(s, local, name);
                       if (!n) return std::unexpected(n.error());
                       return format_size(*n);
                   });
}

void open_remote_delete(AppState& st) {
    const FtpEntry* e = cursor_entry(st);
    if (!e) return;
    ConfirmRequest req;
    req.kind = ConfirmKind::RemoteDelete;
    // The name is stored in the request, so carry_out_remote_delete acts on the entry that was
    // confirmed and does not look at the cursor again.
    req.paths = {e->name};
    req.subject = e->name;
    req.message = tr::ftp_delete_message;
    req.choice = true;
    open_confirm(st, std::move(req));
}

// Goes back to the FTP screen whatever happens; an empty name counts as a cancel and sends
// nothing.
void new_remote_folder(AppState& st, const std::string& name) {
    st.screen = Screen::FtpScreen;
    if (name.empty()) return;
    if (!st.ftp) {
        set_toast(st, S(st, tr::ftp_create_failed) + ": no session");
        return;
    }
    if (auto r = ftp_mkd(st.ftp->session, name); !r) {
        set_toast(st, S(st, tr::ftp_create_failed) + ": " + r.error());
        return;
    }
    refresh(st);
    set_toast(st, S(st, tr::ftp_folder_created));
}
} // namespace

// Height left after three fixed bands, divided by rows of 30 units, all scaled by `s`. At height
// 480 and scale 1: (480 - 92) / 30 = 12.9, so 12 rows. A very low screen still gives 1, which
// keeps paging and follow_cursor valid.
std::size_t ftp_page_rows(float screen_h, float s) {
    double rows = std::floor((screen_h - 46 * s - 34 * s - 12 * s) / (30 * s));
    return rows < 1 ? 1 : static_cast<std::size_t>(rows);
}

// Remembers the file under the local cursor as the one to upload later. The reset comes first so
// that a folder or an empty list leaves no candidate from an earlier connection.
void begin_ftp_connect(AppState& st) {
    st.upload_candidate.reset();
    if (st.cursor < st.entries.size() && !st.entries[st.cursor].is_dir)
        st.upload_candidate = st.entries[st.cursor].path;
    open_entry(st, EntryPurpose::FtpHost, tr::ftp_host_title, "", {});
}

void begin_smb_mount(AppState& st) {
    open_entry(st, EntryPurpose::SmbShare, tr::smb_share_title, "", {});
}

// One step of a chain of prompts: each answer is added to the carried list and the next prompt
// opened. For FTP the password step receives, for example, {"box", "2121", "anonymous"} in paths;
// SMB carries the share and the user.
void finish_remote_entry(AppState& st, TextEntryRequest req) {
    const std::string& text = req.text;
    // A missing position gives an empty string, so a request with too few carried values does not
    // read past the end.
    auto carried = [&](std::size_t i) { return i < req.paths.size() ? req.paths[i] : std::string(); };
    switch (req.purpose) {
    case EntryPurpose::FtpHost:
        if (text.empty()) return;
        open_entry(st, EntryPurpose::FtpPort, tr::ftp_port_title, "21", {text});
        return;
    case EntryPurpose::FtpPort:
        // The port is normalised before it is carried: "abc" or an empty text goes on as "21".
        open_entry(st, EntryPurpose::FtpUser, tr::ftp_user_title, "anonymous",
                   {carried(0), std::to_string(parse_ftp_port(text))});
        return;
    case EntryPurpose::FtpUser:
        open_entry(st, EntryPurpose::FtpPassword, tr::ftp_password_title, "",
                   {carried(0), carried(1), text.empty() ? std::string("anonymous") : text});
        return;
    case EntryPurpose::FtpPassword:
        (void)ftp_open_session(st, carried(0), parse_ftp_port(carried(1)), carried(2), text);
        return;
    case EntryPurpose::FtpNewFolder:
        new_remote_folder(st, text);
        return;
    case EntryPurpose::SmbShare:
        if (text.empty()) return;
        open_entry(st, EntryPurpose::SmbUser, tr::smb_user_title, "guest", {text});
        return;
    case EntryPurpose::SmbUser:
        open_entry(st, EntryPurpose::SmbPassword, tr::smb_password_title, "",
                   {carried(0), text.empty() ? std::string("guest") : text});
        return;
    case EntryPurpose::SmbPassword:
        smb_mount(st, carried(0), carried(1), text);
        return;
    default:
        return;
    }
}

// Connects, asks for the folder and lists it before touching st.ftp, so a failure at any step
// leaves no half-filled browser. Runs on the caller's thread and returns only when all three steps
// are over.
bool ftp_open_session(AppState& st, const std::string& host, std::uint16_t port, const std::string& user,
                      const std::string& password) {
    // Set first so that each failing return already leaves the user on the local list.
    st.screen = Screen::ListScreen;
    auto session = ftp_connect(host, port, user, password);
    if (!session) {
        set_toast(st, S(st, tr::ftp_connect_failed) + ": " + session.error());
        return false;
    }
    // Used when PWD fails; with "/" the B button disconnects instead of going up.
    std::string folder = "/";
    if (auto pwd = ftp_pwd(*session)) folder = *pwd;
    auto list = ftp_list(*session);
    if (!list) {
        set_toast(st, S(st, tr::ftp_listing_failed) + ": " + list.error());
        return false; // the new socket closes with the session
    }
    st.ftp = FtpBrowser{std::move(*session), std::move(folder), std::move(*list), 0, 0};
    st.screen = Screen::FtpScreen;
    set_toast(st, S(st, tr::ftp_connected) + " " + host);
    return true;
}

void ftp_screen_input(AppState& st, const InputFrame& in) {
    if (!st.ftp) {
        st.screen = Screen::ListScreen;
        return;
    }
    // This reference dies when an action below resets st.ftp, as disconnect and start_transfer do,
    // so nothing after the button branches may use it.
    FtpBrowser& b = *st.ftp;
    std::size_t n = b.entries.size();
    std::size_t p = ftp_page_rows(st.screen_h, st.ui_scale);
    if (in.was_pressed(Button::Up) && b.cursor > 0) --b.cursor;
    if (in.was_pressed(Button::Down) && b.cursor + 1 < n) ++b.cursor;
    if (in.was_pressed(Button::Home)) b.cursor = 0;
    if (in.was_pressed(Button::End) && n > 0) b.cursor = n - 1;
    if (in.was_pressed(Button::L1)) b.cursor = b.cursor > p ? b.cursor - p : 0;
    // With a page of 12 and 10 entries, a cursor at 5 goes to 9, the last entry. The test on n
    // keeps n - 1 from wrapping round when the listing is empty.
    if (in.was_pressed(Button::R1)) b.cursor = n ? std::min(b.cursor + p, n - 1) : 0;
    follow_cursor(b, p);

    // The branches exclude each other, so one frame starts at most one action even if several
    // buttons are down.
    if (in.was_pressed(Button::B)) {
        if (b.remote_folder == "/")
            disconnect(st);
        else
            enter(st, "..");
    } else if (in.was_pressed(Button::A)) {
        download(st);
    } else if (in.was_pressed(Button::X)) {
        open_entry(st, EntryPurpose::FtpNewFolder, tr::ftp_new_folder_title, "", {});
    } else if (in.was_pressed(Button::Y)) {
        ftp_build_menu(st);
    }
}

// The items depend on the state: a file under the cursor and a remembered upload give six, a
// folder and no upload only the last three.
void ftp_build_menu(AppState& st) {
    using A = Action;
    std::vector<Action>& m = st.menu_items;
    m.clear();
    const FtpEntry* e = cursor_entry(st);
    if (e && !e->is_dir) m.insert(m.end(), {A::DownloadHere, A::DeleteRemote});
    if (st.upload_candidate) m.push_back(A::UploadFile);
    m.insert(m.end(), {A::NewRemoteFolder, A::RefreshRemote, A::Disconnect});
    st.menu_cursor = 0;
    // Marks the menu as opened from the FTP screen; ftp_poll clears it when a transfer ends.
    st.menu_from_ftp = true;
    st.screen = Screen::MenuScreen;
}

// The session is checked again because st.ftp is empty while a transfer runs or after a lost
// connection.
void ftp_run_action(AppState& st, Action code) {
    if (!st.ftp) {
        st.screen = Screen::ListScreen;
        return;
    }
    switch (code) {
    case Action::DownloadHere:
        download(st);
        return;
    case Action::UploadFile:
        upload(st);
        return;
    case Action::NewRemoteFolder:
        open_entry(st, EntryPurpose::FtpNewFolder, tr::ftp_new_folder_title, "", {});
        return;
    case Action::DeleteRemote:
        open_remote_delete(st);
        return;
    case Action::RefreshRemote:
        st.screen = Screen::FtpScreen;
        refresh(st);
        return;
    case Action::Disconnect:
        disconnect(st);
        return;
    default:
        return;
    }
}

// Second half of open_remote_delete, run with the request it built. The listing is read again
// before the success toast, so the deleted name is gone from the screen by then.
void carry_out_remote_delete(AppState& st, const ConfirmRequest& req) {
    std::string name = req.paths.empty() ? std::string() : req.paths.front();
    st.screen = Screen::FtpScreen;
    if (!st.ftp) {
        set_toast(st, S(st, tr::ftp_delete_failed) + ": no session");
        return;
    }
    if (auto r = ftp_dele(st.ftp->session, name); !r) {
        set_toast(st, S(st, tr::ftp_delete_failed) + ": " + r.error());
        return;
    }
    refresh(st);
    set_toast(st, S(st, tr::ftp_deleted) + " " + name);
}

// Meant to be called repeatedly: it returns at once when no transfer is pending or no result has
// come.
void ftp_poll(AppState& st) {
    if (!st.ftp_pending) return;
    std::optional<FtpTransferResult> msg;
    switch (st.ftp_pending->rx.try_recv(msg)) {
    case Channel<FtpTransferResult>::Poll::Empty:
        return;
    // The worker went away without handing the session back, so there is nothing to resume and the
    // local list is shown.
    case Channel<FtpTransferResult>::Poll::Disconnected:
        st.ftp_pending.reset();
        st.screen = Screen::ListScreen;
        st.menu_from_ftp = false;
        set_toast(st, S(st, tr::connection_lost));
        return;
    case Channel<FtpTransferResult>::Poll::Value:
        break;
    }
    // Taken out before the reset, which destroys the pending record that holds it.
    std::string label = std::move(st.ftp_pending->label);
    st.ftp_pending.reset();
    // The session comes back after a failed transfer as well, so the browser is restored before
    // the outcome is looked at.
    st.ftp = FtpBrowser{std::move(msg->session), std::move(msg->remote_folder), {}, 0, 0};
    st.screen = Screen::FtpScreen;
    st.menu_from_ftp = false;
    // Shows an uploaded file in the listing. The outcome's toast is set after it.
    refresh(st);
    if (msg->outcome)
        set_toast(st, S(st, tr::ftp_done) + " " + *msg->outcome);
    else
        set_toast(st, label + ": " + msg->outcome.error());
}
