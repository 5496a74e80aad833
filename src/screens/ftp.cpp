// The FTP browser: the connection prompts, the screen's input, its menu
// actions, the transfers on a worker that carries the session, and the page
// laid out as drawing commands (no raylib).
#include "screens/ftp.h"
#include "base/files.h"
#include "base/format.h"
#include "base/paths.h"
#include "base/text.h"
#include "fileops/fileops.h"
#include "fileops/fsops.h"
#include "ftp/ftp.h"
#include "screens/confirm.h"
#include "screens/menu.h"
#include "screens/smb.h"
#include "screens/text_entry.h"
#include "screens/views.h"
#include "state/state.h"
#include "texts/texts.h"
#include "ui/textfit.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <thread>

namespace {
// `carried` holds the answers of the earlier prompts in a chain; finish_remote_entry reads them
// back by index from req.paths.
void open_entry(AppState& st, EntryPurpose purpose, const Tr& title, std::string text,
                std::vector<std::string> carried) {
    open_text_entry(st, entry_request(title, purpose, std::move(text), true, std::move(carried)));
}

// Scrolls by the least amount that shows the cursor: with 10 rows, scroll_top 0 and cursor 12,
// scroll_top becomes 3 and rows 3 to 12 show. `rows` must be at least 1, which ftp_page_rows
// ensures; with 0 the result would lie past the cursor.
void follow_cursor(FtpBrowser& b, std::size_t rows) {
    if (b.cursor < b.scroll_top) b.scroll_top = b.cursor;
    if (b.cursor >= b.scroll_top + rows) b.scroll_top = b.cursor - rows + 1;
}

using Result = FtpTransferResult;
using Job = std::function<void(Result&)>;

// Lists the remote folder into r; the error text on failure (r keeps the old listing).
std::optional<std::string> relist(Result& r) {
    auto list = ftp_list(r.session);
    if (!list) return list.error();
    r.entries = std::move(*list);
    return std::nullopt;
}

// A session whose command was cut off mid-reply can no longer tell which reply is which.
bool session_lost(const std::string& error) {
    // The jobs put their own prefix before the error ("label: ..."), so the phrases are searched
    // for anywhere in the text. They must match the wording the ftp layer uses, or a broken
    // session would be handed back as usable.
    return error.find(kFtpCancelled) != std::string::npos ||
           error.find("timed out after") != std::string::npos ||
           error.find("connection closed") != std::string::npos;
}

// Runs job on a worker that carries the session and the browser's place, and hands them
// back to ftp_poll. The busy notice shows `label` meanwhile; B cancels.
void run_on_worker(AppState& st, std::string label, Job job) {
    // Shared between this function and the worker's closure, so that the session can still be
    // recovered here when the thread does not start. Once it has started, this side no longer
    // touches the box.
    auto carried = std::make_shared<Result>();
    if (st.ftp) {
        carried->session = std::move(st.ftp->session);
        carried->remote_folder = std::move(st.ftp->remote_folder);
        carried->entries = std::move(st.ftp->entries);
        carried->cursor = st.ftp->cursor;
        carried->scroll_top = st.ftp->scroll_top;
    }
    // One flag with two holders: the session, which the worker uses, and FtpPending, through which
    // ftp_pending_input sets it from the other thread. Hence the atomic.
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    carried->session.cancel = cancel;
    // An empty success text means "done, nothing to toast"; a job overwrites it when it has
    // something to say.
    carried->outcome = std::string();
    // From here until ftp_poll takes the reply there is no browser in the state, so the session is
    // not used from two threads. References into st.ftp, such as an entry's name, must have been
    // copied before this call.
    st.ftp.reset();
    auto [tx, rx] = Channel<Result>::make();
    auto started = start_detached([carried, tx = std::move(tx), job = std::move(job)]() mutable {
        job(*carried);
        // Closing marks the session as gone: ftp_poll sees a negative control socket and returns
        // to the file list instead of rebuilding the browser. Other errors, such as a refused
        // command, keep the session.
        if (!carried->outcome && session_lost(carried->outcome.error())) carried->session.close();
        tx.send(std::move(*carried));
    });
    if (!started) {
        // No thread ran: everything is still in the box.
        if (carried->session.control >= 0)
            st.ftp = FtpBrowser{std::move(carried->session), std::move(carried->remote_folder),
                                std::move(carried->entries), carried->cursor, carried->scroll_top};
        // When a connection attempt fails to start there was no session in the box, so no browser
        // is put back and this toast is the sole result.
        set_toast(st, label + ": " + started.error());
        return;
    }
    st.ftp_pending = FtpPending{std::move(rx), std::move(label), std::move(cancel)};
}

std::string busy_label(const AppState& st) {
    return S(st, tr::ftp_working);
}

void refresh(AppState& st) {
    // Texts are looked up here and captured by value, because the job runs on another thread and
    // must not read the state. The other jobs do the same.
    std::string failed = S(st, tr::ftp_refresh_failed);
    run_on_worker(st, busy_label(st), [failed](Result& r) {
        if (auto e = relist(r)) r.outcome = std::unexpected(failed + ": " + *e);
    });
}

// Changes the folder on the server, then asks it for the resulting path rather than joining
// strings, so ".." needs no special handling. If the server refuses the change, the old path,
// listing and cursor come back untouched.
void enter(AppState& st, const std::string& name) {
    std::string failed = S(st, tr::ftp_cannot_enter);
    // `name` may refer into st.ftp->entries (download passes e->name). The capture copies it
    // before run_on_worker moves the entries away.
    run_on_worker(st, busy_label(st), [name, failed](Result& r) {
        if (auto c = ftp_cwd(r.session, name); !c) {
            r.outcome = std::unexpected(failed + ": " + c.error());
            return;
        }
        if (auto pwd = ftp_pwd(r.session)) r.remote_folder = *pwd;
        r.cursor = 0;
        r.scroll_top = 0;
        // relist keeps the old rows on failure; cleared first, a failed listing shows an empty
        // folder instead of the previous folder's rows under the new path.
        r.entries.clear();
        if (auto e = relist(r)) r.outcome = std::unexpected(failed + ": " + *e);
    });
}

// Runs on the calling thread, without a worker. The quit needs the session, so it comes before the
// reset; the upload candidate was picked for this session and ends with it.
void disconnect(AppState& st) {
    if (st.ftp) ftp_quit(st.ftp->session);
    st.ftp.reset();
    st.upload_candidate.reset();
    st.screen = Screen::ListScreen;
}

// Null without a session or in an empty folder. The pointer goes into st.ftp->entries, so it must
// not be used after a job has been started.
const FtpEntry* cursor_entry(const AppState& st) {
    if (!st.ftp || st.ftp->cursor >= st.ftp->entries.size()) return nullptr;
    return &st.ftp->entries[st.ftp->cursor];
}

// Opens a folder, or fetches a file into the local list's current folder. The name checks need no
// server and come first, so a refused name costs no transfer and leaves the session in place.
void download(AppState& st) {
    const FtpEntry* e = cursor_entry(st);
    if (!e) return;
    if (e->is_dir) {
        enter(st, e->name);
        return;
    }
    // Copied out because `e` points into the entries that run_on_worker moves away.
    std::string name = e->name;
    std::uint64_t listed = e->size;
    std::string label = S(st, tr::ftp_downloading) + " " + name;
    // The name comes from the server and is about to become part of a local path, so it is checked
    // before the destination is built.
    if (!safe_local_name(name)) {
        set_toast(st, label + ": invalid name");
        return;
    }
    if (!name_allowed_on(dest_fs_kind(st.cwd), name)) {
        set_toast(st, label + ": " + name_refused_text(name, st.lang_zh));
        return;
    }
    // The local name can differ from the remote one, which is why the closing toast names the last
    // component of `dest` and not `name`.
    std::string dest = unique_destination(st.cwd, name);
    std::string done = S(st, tr::ftp_done), saved = S(st, tr::ftp_saved_as),
                cannot_enter = S(st, tr::ftp_cannot_enter);
    bool link = e->is_link;
    run_on_worker(st, label, [name, listed, dest, label, done, saved, cannot_enter, link](Result& r) {
        // After the new listing, ftp_poll looks for this name and puts the cursor on it, even if
        // the row has moved.
        r.cursor_on = name;
        if (link) {
            // A link to a folder opens like one; a link that CWD refuses is a file.
            if (ftp_cwd(r.session, name)) {
                if (auto pwd = ftp_pwd(r.session)) r.remote_folder = *pwd;
                r.cursor = 0;
                r.scroll_top = 0;
                // The cursor belongs at the top of the folder just opened; left set, it would jump
                // to an entry there that happens to share the link's name.
                r.cursor_on.reset();
                r.entries.clear();
                if (auto e = relist(r)) r.outcome = std::unexpected(cannot_enter + ": " + *e);
                return;
            }
        }
        // The listed size of a link is its target's name, not the file.
        auto n = ftp_retr(r.session, name, dest, link ? std::nullopt : std::optional<std::uint64_t>(listed));
        if (!n) {
            r.outcome = std::unexpected(label + ": " + n.error());
            return;
        }
        // The outcome is set before the listing is renewed, and a listing error is dropped: the
        // toast still reports the finished transfer.
        r.outcome = done + " " + format_size(*n) + " · " + saved + " " + lossy_utf8(last_component(dest));
        (void)relist(r);
    });
}

// Sends the file that was under the list's cursor when the connection was begun, not one chosen
// now.
void upload(AppState& st) {
    if (!st.upload_candidate) {
        set_toast(st, S(st, tr::ftp_pick_file_first));
        return;
    }
    std::string local = *st.upload_candidate;
    // The name is made valid UTF-8 for the server and the toast, while `local` keeps the original
    // bytes to open the file. A path without a last component falls back to a fixed name.
    std::string name = lossy_utf8(last_component(local));
    if (name.empty()) name = "upload.bin";
    std::string label = S(st, tr::ftp_uploading) + " " + name, done = S(st, tr::ftp_done);
    run_on_worker(st, label, [local, name, label, done](Result& r) {
        auto n = ftp_stor(r.session, local, name);
        if (!n) {
            r.outcome = std::unexpected(label + ": " + n.error());
            return;
        }
        r.outcome = done + " " + format_size(*n);
        r.cursor_on = name;
        (void)relist(r);
    });
}

// Passes the entry's name, not its row, through the question; carry_out_remote_delete takes it
// from the first path.
void open_remote_delete(AppState& st) {
    const FtpEntry* e = cursor_entry(st);
    if (!e) return;
    ConfirmRequest req;
    req.kind = ConfirmKind::RemoteDelete;
    req.paths = {e->name};
    req.subject = e->name;
    req.message = tr::ftp_delete_message;
    req.choice = true;
    open_confirm(st, std::move(req));
}

void new_remote_folder(AppState& st, const std::string& name) {
    // Set before the checks, so an empty name simply leads back to the browser. Without a session,
    // ftp_screen_input moves on to the file list.
    st.screen = Screen::FtpScreen;
    if (name.empty()) return;
    if (!st.ftp) {
        set_toast(st, S(st, tr::ftp_create_failed) + ": no session");
        return;
    }
    std::string failed = S(st, tr::ftp_create_failed), created = S(st, tr::ftp_folder_created);
    run_on_worker(st, busy_label(st), [name, failed, created](Result& r) {
        if (auto m = ftp_mkd(r.session, name); !m) {
            r.outcome = std::unexpected(failed + ": " + m.error());
            return;
        }
        r.outcome = created;
        r.cursor_on = name;
        (void)relist(r);
    });
}
} // namespace

// Header 46, footer 34 and 12 of spacing make the 92 that paint_ftp subtracts, and 30 is its row
// height; the two must stay equal or the cursor can leave the visible rows. At height 720 and
// scale 1: 628 / 30 gives 20 rows. The lower bound is tested before the cast, since a negative
// value does not fit size_t.
std::size_t ftp_page_rows(float screen_h, float s) {
    double rows = std::floor((screen_h - 46 * s - 34 * s - 12 * s) / (30 * s));
    return rows < 1 ? 1 : static_cast<std::size_t>(rows);
}

// First of four prompts: host, port, user, password. The upload candidate is taken now, while the
// list's cursor still marks the file; on a folder or in an empty list there is none.
void begin_ftp_connect(AppState& st) {
    st.upload_candidate.reset();
    if (st.cursor < st.entries.size() && !st.entries[st.cursor].is_dir)
        st.upload_candidate = st.entries[st.cursor].path;
    open_entry(st, EntryPurpose::FtpHost, tr::ftp_host_title, "", {});
}

void begin_smb_mount(AppState& st) {
    open_entry(st, EntryPurpose::SmbShare, tr::smb_share_title, "", {});
}

// Each answer opens the next prompt and hands over the earlier answers in order. At the password
// step the paths are {host, port, user}, for example {"nas", "2121", "anonymous"}; for SMB they
// are {share, user}. An empty host or share ends the chain, while an empty user takes the default.
void finish_remote_entry(AppState& st, TextEntryRequest req) {
    const std::string& text = req.text;
    // A missing index yields an empty string instead of reading past the end.
    auto carried = [&](std::size_t i) { return i < req.paths.size() ? req.paths[i] : std::string(); };
    switch (req.purpose) {
    case EntryPurpose::FtpHost:
        if (text.empty()) return;
        open_entry(st, EntryPurpose::FtpPort, tr::ftp_port_title, "21", {text});
        return;
    case EntryPurpose::FtpPort:
        // The port is parsed and written back as text, so what travels on is already a number; the
        // last step parses it again.
        open_entry(st, EntryPurpose::FtpUser, tr::ftp_user_title, "anonymous",
                   {carried(0), std::to_string(parse_ftp_port(text))});
        return;
    case EntryPurpose::FtpUser:
        open_entry(st, EntryPurpose::FtpPassword, tr::ftp_password_title, "",
                   {carried(0), carried(1), text.empty() ? std::string("anonymous") : text});
        return;
    // The password is used at once and is not put among the carried answers.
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

// Shows the file list while the worker connects; ftp_poll switches to the FTP screen once a
// session with a listing arrives. An existing browser is dropped first, so the job starts with an
// empty box.
void ftp_open_session(AppState& st, const std::string& host, std::uint16_t port, const std::string& user,
                      const std::string& password) {
    st.screen = Screen::ListScreen;
    st.ftp.reset();
    std::string failed = S(st, tr::ftp_connect_failed), list_failed = S(st, tr::ftp_listing_failed),
                connected = S(st, tr::ftp_connected);
    run_on_worker(st, S(st, tr::ftp_connecting) + " " + host, [=](Result& r) {
        // The cancel flag is passed in because the new session replaces r.session below; this way
        // B also works on the connection attempt itself.
        auto session = ftp_connect(host, port, user, password, kFtpTimeoutMs, r.session.cancel);
        if (!session) {
            r.outcome = std::unexpected(failed + ": " + session.error());
            return;
        }
        r.session = std::move(*session);
        // Stands as the folder when the server does not answer the path query.
        r.remote_folder = "/";
        if (auto pwd = ftp_pwd(r.session)) r.remote_folder = *pwd;
        if (auto e = relist(r)) {
            r.outcome = std::unexpected(list_failed + ": " + *e);
            r.session.close(); // no browser without a listing
            return;
        }
        r.outcome = connected + " " + host;
    });
}

// Raises the flag and nothing else: the pending job stays until the worker replies, and ftp_poll
// then shows the outcome.
void ftp_pending_input(AppState& st, const InputFrame& in) {
    if (st.ftp_pending && st.ftp_pending->cancel && in.was_pressed(Button::B))
        st.ftp_pending->cancel->store(true);
}

// Moves the cursor first and scrolls after it, then handles at most one of B, A, X and Y. Those
// may start a job that empties st.ftp, so `b` must not be used after them.
void ftp_screen_input(AppState& st, const InputFrame& in) {
    if (!st.ftp) {
        st.screen = Screen::ListScreen;
        return;
    }
    FtpBrowser& b = *st.ftp;
    std::size_t n = b.entries.size();
    std::size_t p = ftp_page_rows(st.screen_h, st.ui_scale);
    if (in.was_pressed(Button::Up) && b.cursor > 0) --b.cursor;
    // Written as an addition because n - 1 would wrap around in an empty folder.
    if (in.was_pressed(Button::Down) && b.cursor + 1 < n) ++b.cursor;
    if (in.was_pressed(Button::Home)) b.cursor = 0;
    if (in.was_pressed(Button::End) && n > 0) b.cursor = n - 1;
    // Paging stops at the ends: with 20 rows a page, cursor 5 goes to 0, and cursor 30 of 40
    // entries goes down to 39.
    if (in.was_pressed(Button::L1)) b.cursor = b.cursor > p ? b.cursor - p : 0;
    if (in.was_pressed(Button::R1)) b.cursor = n ? std::min(b.cursor + p, n - 1) : 0;
    follow_cursor(b, p);

    if (in.was_pressed(Button::B)) {
        // At the root there is no parent to go to, so B ends the session; elsewhere it goes up one
        // folder.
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

// Builds the menu from the present state: download and delete need a file under the cursor, upload
// needs a candidate. The session stays in st.ftp while the menu is open, so the chosen action
// works on the same cursor.
void ftp_build_menu(AppState& st) {
    using A = Action;
    std::vector<Action>& m = st.menu_items;
    m.clear();
    const FtpEntry* e = cursor_entry(st);
    if (e && !e->is_dir) m.insert(m.end(), {A::DownloadHere, A::DeleteRemote});
    if (st.upload_candidate) m.push_back(A::UploadFile);
    m.insert(m.end(), {A::NewRemoteFolder, A::RefreshRemote, A::Disconnect});
    st.menu_cursor = 0;
    st.menu_from_ftp = true;
    st.screen = Screen::MenuScreen;
}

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

// The cursor's index is left alone, so after the new listing it rests on the row that followed the
// deleted one. If the last of 5 rows went, ftp_poll moves it from 4 to 3.
void carry_out_remote_delete(AppState& st, const ConfirmRequest& req) {
    std::string name = req.paths.empty() ? std::string() : req.paths.front();
    st.screen = Screen::FtpScreen;
    if (!st.ftp) {
        st.screen = Screen::ListScreen;
        set_toast(st, S(st, tr::ftp_delete_failed) + ": no session");
        return;
    }
    std::string failed = S(st, tr::ftp_delete_failed), deleted = S(st, tr::ftp_deleted);
    run_on_worker(st, busy_label(st), [name, failed, deleted](Result& r) {
        if (auto d = ftp_dele(r.session, name); !d) {
            r.outcome = std::unexpected(failed + ": " + d.error());
            return;
        }
        r.outcome = deleted + " " + name;
        (void)relist(r);
    });
}

// Takes the worker's reply without waiting and is meant to be called repeatedly; an empty channel
// changes nothing.
void ftp_poll(AppState& st) {
    if (!st.ftp_pending) return;
    std::optional<Result> msg;
    switch (st.ftp_pending->rx.try_recv(msg)) {
    case Channel<Result>::Poll::Empty:
        return;
    // The worker ended without sending, and the session it carried is gone with it.
    case Channel<Result>::Poll::Disconnected:
        st.ftp_pending.reset();
        st.screen = Screen::ListScreen;
        st.menu_from_ftp = false;
        set_toast(st, S(st, tr::connection_lost));
        return;
    case Channel<Result>::Poll::Value:
        break;
    }
    st.ftp_pending.reset();
    st.menu_from_ftp = false;
    // Success and error texts are shown the same way; what decides between browser and file list
    // is the session, not the outcome. A refused delete thus returns to the browser with its
    // error.
    std::string text = msg->outcome ? *msg->outcome : msg->outcome.error();
    if (msg->session.control < 0) {
        // Never connected, or lost midway: back to the file list.
        st.ftp.reset();
        st.upload_candidate.reset();
        st.screen = Screen::ListScreen;
        if (!text.empty()) set_toast(st, text);
        return;
    }
    // The flag belonged to the finished job; run_on_worker gives the next one a fresh flag.
    msg->session.cancel.reset();
    st.ftp = FtpBrowser{std::move(msg->session), std::move(msg->remote_folder), std::move(msg->entries),
                        msg->cursor, msg->scroll_top};
    FtpBrowser& b = *st.ftp;
    // A name that is not in the listing, for instance because the renewal failed, leaves the
    // cursor where it was.
    if (msg->cursor_on) {
        auto it = std::find_if(b.entries.begin(), b.entries.end(),
                               [&](const FtpEntry& e) { return e.name == *msg->cursor_on; });
        if (it != b.entries.end()) b.cursor = static_cast<std::size_t>(it - b.entries.begin());
    }
    std::size_t n = b.entries.size();
    // The new listing may be shorter than the old one, so the cursor is brought back into range
    // before scrolling follows it.
    if (b.cursor >= n) b.cursor = n ? n - 1 : 0;
    follow_cursor(b, ftp_page_rows(st.screen_h, st.ui_scale));
    st.screen = Screen::FtpScreen;
    if (!text.empty()) set_toast(st, text);
}

// Blocks until the connection attempt is over, doing the polling itself. ftp_poll clears the
// pending job on a reply and on a dead worker alike, so the loop ends in both cases; when no
// thread starts, it is not entered.
bool ftp_open_session_now(AppState& st, const std::string& host, std::uint16_t port, const std::string& user,
                          const std::string& password) {
    ftp_open_session(st, host, port, user, password);
    while (st.ftp_pending) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ftp_poll(st);
    }
    return st.ftp.has_value();
}

namespace {
// Reads st.ftp without a check; paint_ftp has made sure of it. The title is measured first because
// the path gets the remaining width: at scale 1, width 640 and a title of 60, the badge ends at 80
// and a path of the full 540 starts at 88.
void paint_ftp_header(const AppState& st, Painter& p) {
    const Palette& c = palette();
    const float s = st.ui_scale, W = st.screen_w;
    std::string title(st.t(tr::ftp_title));
    float tw = p.width(title, 19 * s, 0.6f * s);
    RectF badge{4 * s, 9 * s, tw + 16 * s, 27 * s};
    p.rounded(badge, 0.5f, faded(c.accent_dim, 0.35f));
    p.rounded_lines(badge, 0.5f, c.accent);
    p.text(title, c.text, 12 * s, 14 * s, 19 * s, 0.6f * s);
    std::string where = st.ftp->session.host + ":" + st.ftp->remote_folder;
    std::string shown = fit_start(p.measure, where, W - tw - 40 * s, 15 * s, 0.4f * s);
    float w = p.width(shown, 15 * s, 0.4f * s);
    p.text(shown, c.text_dim, W - 12 * s - w, 15 * s, 15 * s, 0.4f * s);
    p.line(trunc_px(10 * s), trunc_px(45 * s), trunc_px(W - 10 * s), trunc_px(45 * s), c.border);
}

void paint_ftp_footer(const AppState& st, Painter& p) {
    const Palette& c = palette();
    const float s = st.ui_scale, H = st.screen_h;
    // Keys and labels pair up by index, and the loop's 5 must match both arrays.
    static constexpr std::string_view keys[] = {"A", "B", "X", "Y", "L/R"};
    const Tr* labels[] = {&tr::ftp_hint_open, &tr::ftp_hint_back, &tr::ftp_hint_new, &tr::hint_menu,
                          &tr::hint_page};
    float x = 12 * s;
    for (int i = 0; i < 5; ++i) {
        std::string_view label = st.t(*labels[i]);
        float kw = p.width(keys[i], 12 * s, 0.2f * s);
        float lw = p.width(label, 14 * s, 0.3f * s);
        // A lone letter gets at least a 20-unit pill; at scale 1 a key text 18 wide gets 30.
        float pw = std::max(kw + 12 * s, 20 * s);
        RectF pill{x, H - 27 * s, pw, 19 * s};
        p.rounded(pill, 0.45f, faded(c.accent, 0.16f));
        p.rounded_lines(pill, 0.45f, faded(c.accent, 0.85f));
        p.text(keys[i], c.accent, x + (pw - kw) / 2, H - 24 * s, 12 * s, 0.2f * s);
        p.text(label, c.text_dim, x + pw + 5 * s, H - 26 * s, 14 * s, 0.3f * s);
        x += pw + 5 * s + lw + 12 * s;
    }
}
} // namespace

void paint_ftp(const AppState& st, Painter& p) {
    if (!st.ftp) return;
    const Palette& c = palette();
    const FtpBrowser& b = *st.ftp;
    const float s = st.ui_scale, W = st.screen_w, H = st.screen_h;
    const float py = 52 * s, pw = W - 20 * s, ph = H - 92 * s, row_h = 30 * s;
    paint_ftp_header(st, p);
    paint_page_panel(st, p);
    // Keeps a row taller than a very small panel from painting over the footer. The sizes are held
    // at 0 or above for windows smaller than the margins.
    p.scissor({trunc_px(10 * s), trunc_px(52 * s), trunc_px(std::max(W - 20 * s, 0.0f)),
               trunc_px(std::max(H - 92 * s, 0.0f))});
    // The same count as ftp_page_rows, which the scrolling relies on.
    std::size_t rows = static_cast<std::size_t>(std::max(std::floor(ph / row_h), 1.0f));
    std::size_t end = std::min(b.entries.size(), b.scroll_top + rows);
    for (std::size_t i = b.scroll_top; i < end; ++i) {
        const FtpEntry& e = b.entries[i];
        float y = py + row_h * static_cast<float>(i - b.scroll_top);
        RectF row{10 * s + 1, y, pw - 2, row_h};
        bool cur = i == b.cursor;
        if (cur) {
            p.rect(row, faded(c.accent, 0.14f));
            p.rect({10 * s + 1, y, 3 * s, row_h}, c.accent);
        } else if (i % 2 == 1) {
            // Striped by the entry's index, not its place on screen, so the stripes move with the
            // rows when scrolling.
            p.rect(row, faded(c.panel_raised, 0.5f));
        }
        std::string name = e.is_dir ? e.name + "/" : e.name;
        Rgba col = e.is_dir && !cur ? faded(c.accent, 0.9f) : c.text;
        // Starting at 24, a name of at most W - 114 ends by W - 90; with the size ending at W -
        // 22, that leaves 68 units for it.
        p.text(fit_end(p.measure, name, W - 114 * s, 18 * s, 0.4f * s), col, 24 * s, y + 6 * s, 18 * s,
               0.4f * s);
        if (!e.is_dir) {
            std::string size = format_size(e.size);
            float w = p.width(size, 14 * s, 0.3f * s);
            p.text(size, c.text_dim, W - 22 * s - w, y + 8 * s, 14 * s, 0.3f * s);
        }
    }
    p.end_scissor();
    if (b.entries.empty()) {
        std::string msg(st.t(tr::ftp_folder_empty));
        float w = p.width(msg, 16 * s, 0.3f * s);
        p.text(msg, c.text_dim, 10 * s + (pw - w) / 2, py + 0.45f * ph, 16 * s, 0.3f * s);
    }
    paint_ftp_footer(st, p);
}
