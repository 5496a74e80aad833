// The Ports screen: opening it, its buttons, installs and uninstalls as jobs
#include "ui/font.h"
// with the progress overlay, and the page laid out as drawing commands.
#include "base/format.h"
#include "base/paths.h"
#include "base/text.h"
#include "base/worker.h"
#include "fileops/fsops.h"
#include "fileops/trash.h"
#include "screens/ports.h"
#include "screens/progress.h"
#include "screens/views.h"
#include "state/state.h"
#include "texts/texts.h"
#include "ui/drawlist.h"
#include "ui/layout.h"
#include "ui/textfit.h"
#include "ui/theme.h"
#include "zip/zip.h"

#include <algorithm>
#include <chrono>
#include <cmath>

// Sweeping and settling come before the listing, so that the page shows the folder as they leave
// it. The state is built anew and replaces the old one whole, dropping its cursor, tab and open
// question.
void open_ports(AppState& st) {
    std::string folder = ports_folder(), inbox = ports_inbox();
    sweep_ports_folder(folder);
    settle_pending_entries(folder);
    PortsState ps;
    ps.packages = list_packages(inbox);
    ps.installed = list_installed(folder);
    ps.system = this_system();
    st.ports = std::move(ps);
    st.screen = Screen::PortsScreen;
}

namespace {
std::int64_t now_seconds() {
    using namespace std::chrono;
    return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

// Rescans and puts the tab back (cursor on the first row).
void rescan_keeping_tab(AppState& st) {
    // The tab is read before open_ports replaces the state. If the page was closed meanwhile, tab
    // 0 is used; open_ports fills st.ports again, so the access after it is valid.
    int tab = st.ports ? st.ports->tab : 0;
    open_ports(st);
    st.ports->tab = tab;
}

// Turns the outcome of an install into a toast. Only outcomes that leave the port installed rescan
// the page; after the other errors the lists stay as they were.
void finish_install(AppState& st, const PortPackage& pkg, const std::expected<std::string, std::string>& r) {
    if (!r) {
        // This error carries a detail after the prefix. The prefix is cut off by its length and
        // the rest is put behind the translated message.
        const std::string reserved = std::string(kReservedName) + ": ";
        if (r.error() == kCancelled) {
            set_toast(st, std::string(st.t(tr::cancelled)));
        } else if (r.error().starts_with(reserved)) {
            set_toast(st, std::string(st.t(tr::ports_reserved)) + ": " + r.error().substr(reserved.size()));
        } else if (r.error() == kGameListDamaged) {
            // The port is installed; only its entry is missing.
            rescan_keeping_tab(st);
            set_toast(st, std::string(st.t(tr::ports_installed)) + " " + shown_name(pkg) + ": " +
                              std::string(st.t(tr::ports_game_list_damaged)));
        } else {
            set_toast(st, std::string(st.t(tr::install_failed)) + ": " + r.error());
        }
        return;
    }
    // The rescan replaces the package list, so pkg must not refer into it; install_at passes its
    // own copy.
    rescan_keeping_tab(st);
    set_toast(st, std::string(st.t(tr::ports_installed)) + " " + shown_name(pkg));
}

void finish_uninstall(AppState& st, const InstalledPort& port,
                      const std::expected<std::vector<std::string>, std::string>& r) {
    if (!r) {
        if (r.error() == kCancelled)
            set_toast(st, std::string(st.t(tr::cancelled)));
        else
            set_toast(st, std::string(st.t(tr::uninstall_failed)) + ": " + r.error());
        return;
    }
    // "Restore last delete" brings the port back.
    st.last_deleted = r->front();
    // A success must hold at least one element, as front() needs one. With three, the first goes
    // to last_deleted and the other two to last_deleted_also.
    st.last_deleted_also.assign(r->begin() + 1, r->end());
    rescan_keeping_tab(st);
    set_toast(st, std::string(st.t(tr::ports_uninstalled)) + " " + shown_name(port));
}

// Runs work on a worker with the progress overlay over the Ports page; done
// gets its outcome on the frame.
template <class T, class Work, class Done>
void start_ports_job(AppState& st, std::string label, FileJob job, Work work, Done done) {
    // The worker and on_done share this slot, which lives until both let go of it. It starts as
    // cancelled, so a worker that ends without writing a result is reported that way.
    auto outcome = std::make_shared<std::expected<T, std::string>>(std::unexpected(std::string(kCancelled)));
    job.label = std::move(label);
    job.started = st.clock;
    // The worker gets its own copies of the cancel and progress pointers, because job itself is
    // moved into the state below.
    auto worker =
        start_worker([work = std::move(work), outcome, cancel = job.cancel, progress = job.progress] {
            *outcome = work(*cancel, *progress);
            // The worker reports success even if the work failed: that failure travels in outcome,
            // and the worker's own result is left for trouble with the worker itself.
            return std::expected<void, std::string>{};
        });
    // When no worker starts, st.job stays unset and done is not called, so this toast is the only
    // report.
    if (!worker) {
        set_toast(st, std::string(st.t(tr::could_not_start)) + ": " + worker.error());
        return;
    }
    job.worker = std::move(*worker);
    // A worker error takes the place of the outcome, so done has a single result to judge in both
    // cases.
    job.on_done = [outcome, done = std::move(done)](AppState& s,
                                                    const std::expected<void, std::string>& res) {
        if (res)
            done(s, *outcome);
        else
            done(s, std::unexpected(res.error()));
    };
    // From here on st.job is set, which makes install_at and uninstall_at refuse a second job.
    st.job = std::move(job);
}

void install_at(AppState& st, std::size_t index) {
    if (st.job) return;
    // Copied because the job outlives this call, and a rescan replaces the list the index points
    // into.
    const PortPackage pkg = st.ports->packages[index];
    FileJob job;
    // The bar fills by the bytes the files declare.
    if (auto zip = open_zip(pkg.zip_path)) {
        // Names ending in a slash are folders and do not count: "a/", "a/x" with 100 bytes and
        // "a/y" with 50 give 2 files and 150 bytes. If the zip does not open, the job starts
        // without totals and the install reports its own error.
        std::uint64_t files = 0, bytes = 0;
        for (const ZipEntry& e : zip->entries)
            if (!e.name.ends_with('/')) {
                ++files;
                bytes += e.size;
            }
        job.progress->total.store(files);
        job.progress->bytes_total.store(bytes);
        // Set last, so that a reader who sees sized also finds both totals in place.
        job.progress->sized.store(true);
    }
    // The ports folder and the trash root are looked up while the job is being made, not on the
    // worker, which uses the captured copies.
    start_ports_job<std::string>(
        st, std::string(st.t(tr::ports_installing)) + " " + shown_name(pkg), std::move(job),
        [pkg, folder = ports_folder(), bin = trash_root()](std::atomic<bool>& cancel, JobProgress& progress) {
            // The options only point at the cancel flag and the counters; the worker holds both
            // for as long as the install runs.
            InstallOptions o{bin, [&cancel] { return cancel.load(); }, &progress.bytes_done, &progress.done};
            return install_package(pkg, folder, o);
        },
        [pkg](AppState& s, const std::expected<std::string, std::string>& r) { finish_install(s, pkg, r); });
}

// Starts the removal of one installed port. Nothing is measured here: the uninstall receives
// pointers to the totals as well and can fill them itself.
void uninstall_at(AppState& st, std::size_t index) {
    if (st.job) return;
    const InstalledPort port = st.ports->installed[index];
    FileJob job;
    start_ports_job<std::vector<std::string>>(
        st, std::string(st.t(tr::ports_uninstalling)) + " " + shown_name(port), std::move(job),
        // The folder's own name: the shown one has invalid UTF-8 replaced.
        [name = last_component(port.path), folder = ports_folder(), bin = trash_root(),
         now = now_seconds()](std::atomic<bool>& cancel, JobProgress& progress) {
            UninstallOptions o{[&cancel] { return cancel.load(); },
                               &progress.bytes_total,
                               &progress.total,
                               &progress.sized,
                               &progress.bytes_done,
                               &progress.done};
            return uninstall_port_batches(name, folder, bin, now, o);
        },
        [port](AppState& s, const std::expected<std::vector<std::string>, std::string>& r) {
            finish_uninstall(s, port, r);
        });
}

// The open question: the arrows move between its two buttons, B or Cancel
// closes it, A on the action button acts.
void ask_input(AppState& st, const InputFrame& in) {
    PortsAsk& ask = *st.ports->ask;
    // With two buttons every direction means the other one. Each press flips the choice once, so
    // two of these buttons in the same frame cancel out.
    for (Button b : {Button::Left, Button::Right, Button::Up, Button::Down, Button::X})
        if (in.was_pressed(b)) ask.confirm = !ask.confirm;
    if (in.was_pressed(Button::B)) {
        st.ports->ask.reset();
        return;
    }
    if (!in.was_pressed(Button::A)) return;
    // ask refers into the optional, so its content is moved out before the reset ends its life.
    PortsAsk q = std::move(ask);
    st.ports->ask.reset();
    if (!q.confirm) return;
    // Kind 0 is an uninstall and counts in the installed list, kind 1 an install and counts in the
    // packages. The index is checked against the matching list before it is used.
    if (q.kind == 0 && q.index < st.ports->installed.size()) uninstall_at(st, q.index);
    if (q.kind == 1 && q.index < st.ports->packages.size()) install_at(st, q.index);
}
} // namespace

// An open question takes all input until it is answered. Otherwise B closes the page and drops its
// state, and of the remaining buttons one group acts per frame: tabs first, then the cursor, the
// rescan and last A.
void ports_screen_input(AppState& st, const InputFrame& in) {
    if (st.ports && st.ports->ask) {
        ask_input(st, in);
        return;
    }
    if (in.was_pressed(Button::B)) {
        st.ports.reset();
        st.screen = Screen::ListScreen;
        return;
    }
    if (!st.ports) return;
    PortsState& ps = *st.ports;
    std::size_t n = ps.tab == 0 ? ps.installed.size() : ps.packages.size();
    if (in.was_pressed(Button::Left) || in.was_pressed(Button::Right)) {
        ps.tab = ps.tab == 0 ? 1 : 0;
        ps.cursor = 0;
    } else if (in.was_pressed(Button::Up) || in.was_pressed(Button::Down)) {
        // On an empty tab n - 1 below would wrap round to a huge index.
        if (n == 0) return;
        // The cursor stops at both ends here instead of wrapping as in the action menu.
        if (in.was_pressed(Button::Down))
            ps.cursor = std::min(ps.cursor + 1, n - 1);
        else if (ps.cursor > 0)
            --ps.cursor;
    } else if (in.was_pressed(Button::X)) {
        // The lists are new after this, so n no longer fits them and must not be used further
        // down.
        rescan_keeping_tab(st);
        set_toast(st, std::string(st.t(tr::ports_refreshed)));
    } else if (in.was_pressed(Button::A)) {
        // Covers the empty tab too, where the cursor is 0 and n is 0.
        if (ps.cursor >= n) return;
        if (ps.tab == 1) {
            const PortPackage& pkg = ps.packages[ps.cursor];
            // An empty reason means the package fits and is installed at once. Any other reason
            // opens a question that shows it, with Cancel chosen at first.
            std::string reason = unfit_reason(pkg, ps.system, st.lang_zh);
            if (reason.empty())
                install_at(st, ps.cursor);
            else
                ps.ask = PortsAsk{1, ps.cursor, shown_name(pkg), std::move(reason), false};
        } else {
            // An uninstall is asked about each time. The question opens on Cancel, so pressing A
            // twice in a row removes nothing.
            ps.ask = PortsAsk{0, ps.cursor, shown_name(ps.installed[ps.cursor]), {}, false};
        }
    }
}

// Measures the page from the screen size and scale. For 640 by 480 at scale 1 the panel starts at
// y 52 and is 388 high, the rows start at 122, and (52 + 388 - 30 - 122) / 26 = 11.07 gives 11
// visible rows. The 30 units keep the footer line free.
PortsLayout ports_layout(float w, float h, float s) {
    PortsLayout l;
    l.px = 10 * s;
    l.py = 52 * s;
    l.pw = w - 20 * s;
    l.ph = h - 92 * s;
    l.y0 = l.py + 70 * s;
    l.row_h = 26 * s;
    float rows = std::floor((l.py + l.ph - 30 * s - l.y0) / l.row_h);
    // At least one row, since a negative float has no valid unsigned value and ports_first_row
    // subtracts 1 from this count.
    l.visible = rows >= 1 ? static_cast<std::size_t>(rows) : 1;
    return l;
}

// The list scrolls only when the cursor passes the last visible row and then keeps it there: with
// 11 rows, cursor 10 gives first row 0 and cursor 15 gives 5. visible must be at least 1.
std::size_t ports_first_row(std::size_t cursor, std::size_t visible) {
    return cursor > visible - 1 ? cursor - (visible - 1) : 0;
}

namespace {
// The question over the page: what, about which port, and two buttons.
void paint_ports_ask(const AppState& st, Painter& p, const PortsAsk& q) {
    const Palette& c = modal_palette();
    const float s = st.ui_scale;
    // The frame and the button places come from two functions, so both must get the same screen
    // size and scale to match.
    ModalSize m = confirm_modal(st.screen_w, st.screen_h, s);
    RectF r = paint_modal_frame(st, p, m.w, m.h, m.scrim);
    ConfirmLayout l = confirm_layout(st.screen_w, st.screen_h, s);
    const bool uninstall = q.kind == 0;
    const Rgba tone = uninstall ? c.danger : c.accent;
    p.text(st.t(uninstall ? tr::ports_ask_uninstall : tr::ports_ask_unfit), tone, r.x + 18 * s, r.y + 16 * s,
           17 * s, 0.4f * s);
    p.text(fit_end(p.measure, q.subject, m.w - 40 * s, 16 * s, 0.3f * s), c.text, r.x + 18 * s, r.y + 46 * s,
           16 * s, 0.3f * s);
    // Only questions about a package carry a reason; an uninstall leaves this line out.
    if (!q.reason.empty())
        p.text(fit_end(p.measure, q.reason, m.w - 40 * s, 13 * s, 0.2f * s), c.text_dim, r.x + 18 * s,
               r.y + 74 * s, 13 * s, 0.2f * s);
    paint_button(st, p, st.t(uninstall ? tr::btn_uninstall : tr::btn_install), q.confirm, tone, l.action.x,
                 l.action.y, l.action.w);
    paint_button(st, p, st.t(tr::btn_cancel), !q.confirm, c.accent, l.cancel.x, l.cancel.y, l.cancel.w);
}
} // namespace

void paint_ports(const AppState& st, Painter& p) {
    paint_header(st, p);
    paint_page_panel(st, p);
    // Header and panel are painted even without a state, as the page may be drawn once more after
    // it was dropped.
    if (!st.ports) return;
    const PortsState& ps = *st.ports;
    const Palette& c = palette();
    const float s = st.ui_scale, W = st.screen_w;
    const PortsLayout l = ports_layout(W, st.screen_h, s);
    auto tr_text = [&](const Tr& t) { return std::string(st.t(t)); };

    p.text(tr_text(tr::ports_folder_line) + lossy_utf8(ports_folder()), c.text_dim, 26 * s, l.py + 10 * s,
           13 * s, 0.2f * s);

    const std::string labels[2] = {
        tr_text(tr::ports_installed) + " (" + std::to_string(ps.installed.size()) + ")",
        tr_text(tr::ports_packages) + " (" + std::to_string(ps.packages.size()) + ")",
    };
    float x = 26 * s;
    for (int t = 0; t < 2; ++t) {
        // Each tab is as wide as its label plus 10 units on both sides, and the next follows after
        // a gap of 10: at scale 1 an 80 unit label makes a 100 unit tab, and the second starts at
        // 26 + 110 = 136.
        float w = p.width(labels[t], 14 * s, 0.3f * s) + 20 * s;
        bool active = ps.tab == t;
        p.rounded({x, l.py + 34 * s, w, 26 * s}, 0.4f, active ? faded(c.accent, 0.85f) : c.panel_raised);
        p.text(labels[t], active ? c.bg_bottom : c.text_dim, x + 10 * s, l.py + 39 * s, 14 * s, 0.3f * s);
        x += w + 10 * s;
    }

    std::size_t n = ps.tab == 0 ? ps.installed.size() : ps.packages.size();
    if (n == 0) {
        p.text(tr_text(ps.tab == 0 ? tr::ports_none_installed : tr::ports_no_packages), c.text_dim, 26 * s,
               l.y0 + 6 * s, 15 * s, 0.3f * s);
    } else {
        // The first row follows from the cursor in each frame, so no scroll position has to be
        // stored or repaired.
        std::size_t first = ports_first_row(ps.cursor, l.visible);
        for (std::size_t i = 0; i < l.visible && first + i < n; ++i) {
            std::size_t k = first + i;
            float y = l.y0 + l.row_h * static_cast<float>(i);
            if (k == ps.cursor) p.rect({12 * s, y, W - 24 * s, 24 * s}, faded(c.accent, 0.16f));
            std::string name = ps.tab == 0 ? shown_name(ps.installed[k]) : shown_name(ps.packages[k]);
            std::string detail = ps.tab == 0 ? format_size(ps.installed[k].size)
                                             : lossy_utf8(last_component(ps.packages[k].zip_path));
            // A package that may not run here says why instead of its file name.
            std::string unfit = ps.tab == 1 ? unfit_reason(ps.packages[k], ps.system, st.lang_zh) : "";
            if (!unfit.empty()) detail = unfit;
            // Both are shortened where they would meet: the detail keeps its end
            // within 45 % of the row, the name its start in what is left.
            detail = fit_start(p.measure, detail, (W - 50 * s) * 0.45f, 13 * s, 0.2f * s);
            // The detail is measured after shortening, because the name gets what it leaves. For a
            // width of 640 at scale 1 the detail may take (640 - 50) * 0.45 = 265.5; if it takes
            // 200, the name has 640 - 24 - 200 - 12 - 26 = 378.
            float dw = p.width(detail, 13 * s, 0.2f * s);
            std::string shown =
                fit_end(p.measure, lossy_utf8(name), W - 24 * s - dw - 12 * s - 26 * s, 15 * s, 0.3f * s);
            p.text(shown, c.text, 26 * s, y + 2 * s, 15 * s, 0.3f * s);
            p.text(detail, unfit.empty() ? c.text_dim : c.danger, W - 24 * s - dw, y + 4 * s, 13 * s,
                   0.2f * s);
        }
    }

    p.text(tr_text(ps.tab == 0 ? tr::ports_footer_installed : tr::ports_footer_packages),
           faded(c.text_dim, 0.9f), 26 * s, l.py + l.ph - 24 * s, 12 * s, 0.2f * s);
    // The question goes over the finished page, and the progress overlay comes last to lie on top
    // of both.
    if (ps.ask) paint_ports_ask(st, p, *ps.ask);
    paint_progress_overlay(st, p); // an install or uninstall at work
}

// Offers the texts this page draws that come from folders and packages, so that their characters
// reach the glyph set. A closed page still calls list, with a null pointer, and offers nothing
// more.
void ports_glyphs(const AppState& st, GlyphOffer& o) {
    o.list(st.ports ? &st.ports->installed : nullptr, [](const InstalledPort& p, std::vector<char32_t>& out) {
        append_codepoints(p.name, out);
        append_codepoints(p.title, out);
    });
    if (!st.ports) return;
    o.text(ports_folder());
    // The zip's file name is offered besides name and title, because the row shows it as the
    // detail of a package that fits.
    for (const PortPackage& pkg : st.ports->packages) {
        o.text(pkg.name);
        o.text(pkg.info.title);
        o.text(last_component(pkg.zip_path));
    }
}
