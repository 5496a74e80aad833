#include "net/share.h"
#include "base/text.h"

#include "app/app.h"
#include "app/screens.h"
#include "app/settings_screen.h"
#include "fsentry/fsentry.h"
#include "qr/qr.h"

namespace {

void stop_server(AppState& st) {
    if (!st.share) return;
    stop_share_server(*st.share);
    st.share.reset();
    st.share_qr.reset();
}

} // namespace

// The setting is trimmed before the folder check, so a blank or stale value falls back to st.cwd.
std::string share_folder(const AppState& st) {
    std::string root = trim(st.settings.share_root);
    if (!root.empty() && is_folder(root)) return root;
    return st.cwd;
}

void start_sharing(AppState& st) {
    // A second start just reopens the page; the running server and its address stay.
    if (st.share) {
        st.screen = Screen::ShareScreen;
        return;
    }
    auto started = start_share_server(share_folder(st));
    if (!started) {
        set_toast(st, std::string(st.t(tr::share_start_failed)) + ": " + started.error());
        return;
    }
    st.share = std::make_unique<ShareServer>(std::move(*started));
    // Encoding can yield nothing; sharing goes on and share_qr stays null, having been cleared by
    // the last stop.
    auto qr = encode_qr(st.share->share_url);
    if (qr) st.share_qr = std::make_shared<QrMatrix>(std::move(*qr));
    if (!set_keep_awake(st.keep_awake, true)) st.settings.no_sleep = false;
    st.screen = Screen::ShareScreen;
}

void stop_sharing(AppState& st) {
    stop_server(st);
    apply_keep_awake(st);
}

std::string share_url(const AppState& st) { return st.share ? st.share->share_url : std::string(); }

void share_screen_input(AppState& st, const InputFrame& in) {
    if (in.was_pressed(Button::B) || in.was_pressed(Button::Start)) {
        stop_sharing(st);
        st.screen = Screen::ListScreen;
        return;
    }
    // The stop must come first, since start_sharing returns early while st.share is set. The
    // restart picks the folder and port afresh.
    if (in.was_pressed(Button::R3)) {
        stop_sharing(st);
        start_sharing(st);
        // On failure start_sharing has already toasted the reason.
        if (st.share) set_toast(st, std::string(st.t(tr::share_refreshed)));
    }
}
