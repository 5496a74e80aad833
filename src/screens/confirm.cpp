/*
 * Keeps one pending question in the state and turns the buttons into a dismissal or into the
 * action of the question's kind. open_confirm stores the request and shows the screen; the input
 * handler flips the choice, drops the request on B, or on A takes it out of the state and passes
 * it to the dispatcher. Painting and glyph collection read the same request and do nothing without
 * one. A choice of false stands for the action and true for Cancel, so a question opened with true
 * needs a deliberate flip before A carries it out.
 */
#include "screens/confirm.h"
#include "screens/extract.h"
#include "screens/file_actions.h"
#include "screens/ftp.h"
#include "screens/games.h"
#include "screens/storage.h"
#include "screens/views.h"
#include "state/state.h"
#include "texts/texts.h"
#include "ui/font.h"
#include "ui/layout.h"
#include "ui/textfit.h"

bool returns_to_storage(ConfirmKind kind) {
    return kind == ConfirmKind::RemoveEmptyFolders || kind == ConfirmKind::MacLeftovers;
}

void open_confirm(AppState& st, ConfirmRequest req) {
    st.confirm = std::move(req);
    st.screen = Screen::ConfirmScreen;
}

// By value: callers pass the state's own request, which carrying it out may replace.
void carry_out_confirm(AppState& st, ConfirmRequest req) { // NOLINT(performance-unnecessary-value-param)
    // There is no default: a kind without a case here closes its question on A and does nothing
    // more.
    switch (req.kind) {
    case ConfirmKind::Delete:
        carry_out_delete(st, req);
        break;
    case ConfirmKind::RemoteDelete:
        carry_out_remote_delete(st, req);
        break;
    case ConfirmKind::Extract:
        carry_out_extract(st, req);
        break;
    case ConfirmKind::EmptyTrash:
        carry_out_empty_trash(st);
        break;
    case ConfirmKind::Quit:
        st.quit = true;
        break;
    case ConfirmKind::RemoveEmptyFolders:
        carry_out_remove_empty_folders(st);
        break;
    case ConfirmKind::MacLeftovers:
        carry_out_move_mac_leftovers(st, req);
        break;
    case ConfirmKind::DeleteMedia:
        carry_out_delete_media(st, req);
        break;
    case ConfirmKind::CleanGameList:
        carry_out_clean_game_list(st, req);
        break;
    }
}

void confirm_screen_input(AppState& st, const InputFrame& in) {
    // The code below dereferences the request, so this screen without one falls back to the list.
    if (!st.confirm) {
        st.screen = Screen::ListScreen;
        return;
    }
    // With two buttons any direction means "the other one". Two of these pressed in the same frame
    // cancel out: false, true, false.
    for (Button b : {Button::Left, Button::Right, Button::Up, Button::Down, Button::X})
        if (in.was_pressed(b)) st.confirm->choice = !st.confirm->choice;
    // The storage report's question returns to the report.
    Screen back = returns_to_storage(st.confirm->kind) ? Screen::StorageScreen : Screen::ListScreen;
    // B is looked at before A, so both in one frame dismiss the question.
    if (in.was_pressed(Button::B)) {
        st.confirm.reset();
        st.screen = back;
        return;
    }
    if (in.was_pressed(Button::A)) {
        // The request leaves the state and the screen is set back before the action runs, because
        // the action may set either anew: a delete can open the media question, an extraction
        // shows the progress screen. Clearing afterwards would wipe that out.
        ConfirmRequest req = std::move(*st.confirm);
        st.confirm.reset();
        st.screen = back;
        if (!req.choice) carry_out_confirm(st, std::move(req));
    }
}

void paint_confirm_overlay(const AppState& st, Painter& p) {
    if (!st.confirm) return;
    const Palette& c = modal_palette();
    const float s = st.ui_scale;
    const ConfirmRequest& q = *st.confirm;
    ModalSize m = confirm_modal(st.screen_w, st.screen_h, s);
    RectF r = paint_modal_frame(st, p, m.w, m.h, m.scrim);
    ConfirmLayout l = confirm_layout(st.screen_w, st.screen_h, s);
    bool del = cannot_be_undone(st, q.kind);
    // A text composed for this one question wins over the fixed message from the table.
    std::string_view message = q.message_text.empty() ? st.t(q.message) : std::string_view(q.message_text);
    p.text(fit_end(p.measure, message, m.w - 36 * s, 17 * s, 0.4f * s), del ? c.danger : c.accent,
           r.x + 18 * s, r.y + 16 * s, 17 * s, 0.4f * s);
    p.text(fit_around(p.measure, q.subject, q.subject_name, m.w - 36 * s, 16 * s, 0.3f * s), c.text,
           r.x + 18 * s, r.y + 48 * s, 16 * s, 0.3f * s);
    if (!q.detail.empty())
        p.text(fit_around(p.measure, q.detail, q.detail_name, m.w - 36 * s, 14 * s, 0.3f * s), c.text_dim,
               r.x + 18 * s, r.y + 74 * s, 14 * s, 0.3f * s);
    // The start value keeps the pointer valid for a kind the switch does not name.
    const Tr* action = &tr::btn_quit;
    switch (q.kind) {
    case ConfirmKind::Delete:
    case ConfirmKind::RemoteDelete:
        action = &tr::btn_delete;
        break;
    case ConfirmKind::Extract:
        action = &tr::btn_extract;
        break;
    case ConfirmKind::EmptyTrash:
        action = &tr::btn_empty;
        break;
    case ConfirmKind::Quit:
        action = &tr::btn_quit;
        break;
    case ConfirmKind::RemoveEmptyFolders:
    case ConfirmKind::DeleteMedia:
        action = &tr::btn_delete;
        break;
    case ConfirmKind::MacLeftovers:
        action = &tr::btn_move_to_bin;
        break;
    case ConfirmKind::CleanGameList:
        action = &tr::btn_remove;
        break;
    }
    paint_button(st, p, st.t(*action), !q.choice, del ? c.danger : c.accent, l.action.x, l.action.y,
                 l.action.w);
    paint_button(st, p, st.t(tr::btn_cancel), q.choice, c.accent, l.cancel.x, l.cancel.y, l.cancel.w);
}

void confirm_glyphs(const AppState& st, GlyphOffer& o) {
    if (!st.confirm) return;
    o.text(st.confirm->subject);
    o.text(st.confirm->detail);
    o.text(st.confirm->message_text);
}
