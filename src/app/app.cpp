/*
 * Builds the program's state at start-up and then advances it one frame at a time. A frame reads
 * input, runs down the timers, collects finished background work, and only then lets the current
 * screen act, so a screen sees results that arrived in the same frame. Everything passes through
 * AppState, and the window is reached only through FramePlatform.
 */
#include "app/app.h"
#include "app/idle.h"
#include "app/screens.h"
#include "base/text.h"
#include "fileops/fileops.h"
#include "net/server.h"
#include "qr/qr.h"
#include "screens/about.h"
#include "screens/file_actions.h"
#include "screens/ftp.h"
#include "screens/help.h"
#include "screens/list.h"
#include "screens/theme.h"
#include "state/state.h"
#include "texts/texts.h"
#include "ui/font.h"
#include "ui/layout.h"
#include "ui/theme.h"

#include "base/files.h"
#include "base/paths.h"
#include "state/settings.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// Font search at start-up; the fallback fonts sit beside the UI font.
void init_fonts(AppState& st) {
    st.fonts.path = find_font_file();
    if (st.fonts.path) st.fonts.fallbacks = find_fallback_fonts(parent_path(*st.fonts.path));
    st.fonts.text_scale = text_scale_for(st.settings.font_size);
}
} // namespace

void init_app_state(AppState& st, const std::optional<std::string>& start_path) {
    st.lang_zh = lang_zh_from_env();
    st.cwd = choose_start_folder(start_path);
    st.bookmarks_path = bookmarks_location();
    st.bookmarks = load_bookmarks(st.bookmarks_path);
    init_theme(st);
    init_fonts(st);
    InputEnv env = InputEnv::from_process();
    st.input = resolve_mapping(env);
    st.osk = osk_enabled(env);
    st.settings = load_settings();
    st.screen = Screen::ListScreen;
    if (st.settings.no_sleep) set_keep_awake(st.keep_awake, true);
    load_last_delete(st, config_dir());
    // init_fonts ran before the settings were loaded, so the scale is taken again from the loaded
    // font size.
    st.fonts.text_scale = text_scale_for(st.settings.font_size);
    // The environment replaces the loaded value: only exactly "1" gives true, and an unset
    // variable gives false.
    st.settings.swap_xy = env.swap_xy && *env.swap_xy == "1";
    apply_swaps(st.input, st.settings.swap_ab, st.settings.swap_xy, env);
    reload_listing(st);
}

void collect_job(AppState& st) {
    if (!st.job || !st.job->worker.finished()) return;
    // Moved out and cleared first, so that on_done finds st.job empty and can start another job.
    // The result belongs to this local job, which therefore has to live until the handler returns.
    FileJob job = std::move(*st.job);
    st.job.reset();
    job.worker.thread.join();
    const auto& res = job.worker.state->result;
    if (job.on_done) {
        job.on_done(st, res);
        return;
    }
    finish_paste_job(st, *job.progress, res);
}

void collect_ftp(AppState& st) {
    ftp_poll(st);
}

void collect_task(AppState& st) {
    if (!st.task) return;
    std::optional<JobEvent> ev;
    auto poll = st.task->rx.try_recv(ev);
    if (poll == Channel<JobEvent>::Poll::Empty) return;
    // A sender that went away without a final event counts as a failure, so ev holds a value from
    // here on and the task cannot stay pending.
    if (poll == Channel<JobEvent>::Poll::Disconnected) ev = JobEvent::failed("cancelled");
    std::string label = std::move(st.task->label);
    st.task.reset();
    reload_listing(st);
    if (!ev->ok && !ev->too_large.empty())
        set_toast(st, label + ": " + too_large_text(ev->too_large, st.lang_zh));
    else if (!ev->ok)
        set_toast(st, label + ": " + ev->text);
    else if (ev->skipped > 0)
        set_toast(st, skip_summary(tr::extracted, std::strtoull(ev->text.c_str(), nullptr, 10),
                                   tr::files_unit, ev->skipped, ev->first_skipped, st.lang_zh));
    else if (trim(ev->text).empty())
        set_toast(st, label);
    else
        set_toast(st, std::string(st.t(tr::extracted)) + " " + ev->text + " " +
                          std::string(st.t(trim(ev->text) == "1" ? tr::file_one : tr::files_unit)));
}

void dispatch_screen(AppState& st, const InputFrame& in, double dt) {
    if (st.job) {
        // Only raises the flag; the job stays in place, and keeps input from the screen, until
        // collect_job sees its worker finished.
        if (in.was_pressed(Button::B)) st.job->cancel->store(true);
        return;
    }
    if (auto input = screen_entry(st.screen).input) input(st, in, dt);
}

bool step_frame(AppState& st, FramePlatform& platform) {
    InputFrame in = platform.poll_input(st.input);
    // What this frame collects (a finished job or transfer) changes the picture too.
    bool live = !input_is_empty(in) || shows_motion(st);
    double dt = platform.frame_time();
    update_screen_metrics(st, platform.screen_width(), platform.screen_height());
    st.clock += dt;
    if (st.toast) {
        st.toast->seconds_left -= dt;
        if (st.toast->seconds_left <= 0) st.toast.reset();
    }
    if (st.jump_letter_seconds > 0) st.jump_letter_seconds -= dt;
    collect_job(st);
    collect_ftp(st);
    collect_task(st);
    ftp_pending_input(st, in);
    if (st.undo_seconds > 0) st.undo_seconds -= dt;
    if (!st.ftp_pending && !st.task) dispatch_screen(st, in, dt);
    sync_last_delete(st, config_dir());
    platform.prepare(st);
    // Called once per frame whether or not it draws, since it records the caret state that the
    // next call compares with.
    bool blink = caret_blinked(st);
    // Motion is tested again because this frame may have started a job or set a toast; the test at
    // the top covers what has just ended.
    if (platform.present(live || shows_motion(st), blink)) platform.draw(st);
    return !st.quit;
}
