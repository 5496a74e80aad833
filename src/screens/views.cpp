/*
 * Draws the parts that several screens share and answers a few questions about how to draw them.
 * Sizes are design units multiplied by the state's ui_scale, so one layout fits different
 * displays. Modal parts take their colours from modal_palette, while background, header and page
 * panel use palette. Painting goes in call order, later shapes covering earlier ones, so the modal
 * frame has to come before its contents.
 */
#include "screens/views.h"
#include "base/paths.h"
#include "base/text.h"
#include "state/state.h"
#include "texts/texts.h"
#include "ui/layout.h"
#include "ui/textfit.h"

#include <algorithm>
#include <cmath>

std::string S(const AppState& st, const Tr& t) {
    return std::string(st.t(t));
}

void paint_background(const AppState& st, Painter& p) {
    const Palette& c = palette();
    p.gradient({0, 0, trunc_px(st.screen_w), trunc_px(st.screen_h)}, c.bg_top, c.bg_bottom);
}

void paint_header(const AppState& st, Painter& p) {
    const Palette& c = palette();
    const float s = st.ui_scale, W = st.screen_w;
    std::string title = S(st, tr::app_title);
    float tw = p.width(title, 19 * s, 0.6f * s);
    RectF badge{4 * s, 9 * s, tw + 16 * s, 27 * s};
    p.rounded(badge, 0.5f, faded(c.accent_dim, 0.35f));
    p.rounded_lines(badge, 0.5f, c.accent);
    p.text(title, c.text, 12 * s, 14 * s, 19 * s, 0.6f * s);

    // During a search its text takes the folder's place. The folder goes through lossy_utf8
    // because a path may hold bytes that are not valid UTF-8.
    std::string where = st.search ? *st.search : lossy_utf8(st.cwd);
    if (W >= 720) where = S(st, tr::location_prefix) + "  " + where;
    // The room left beside the title badge, but at least 60 pixels, so a long title on a narrow
    // screen never gives a zero or negative width.
    float max_w = std::max(W - 40 * s - tw, 60.0f);
    std::string shown = fit_start(p.measure, where, max_w, 15 * s, 0.4f * s);
    // Measured again after the shortening, because the text is aligned to the right edge by its
    // final width.
    float w = p.width(shown, 15 * s, 0.4f * s);
    p.text(shown, c.text_dim, W - 12 * s - w, 15 * s, 15 * s, 0.4f * s);
    p.line(trunc_px(10 * s), trunc_px(45 * s), trunc_px(W - 10 * s), trunc_px(45 * s), c.border);
}

void paint_page_panel(const AppState& st, Painter& p) {
    const Palette& c = palette();
    const float s = st.ui_scale;
    // Leaves 52 units above for the header and 40 below: on a 480 high screen at scale 1 the panel
    // is 388 high and ends at 440.
    RectF panel{10 * s, 52 * s, st.screen_w - 20 * s, st.screen_h - 92 * s};
    p.rounded(panel, 0.03f, c.panel);
    p.rounded_lines(panel, 0.03f, c.border);
}

std::string hit_folder(const AppState& st, const FsEntry& e) {
    // A hit whose name already contains a slash gets no folder text, just like an entry outside a
    // search.
    if (!st.search || e.name.find('/') != std::string::npos) return {};
    std::string folder = parent_path(e.path);
    if (same_path(folder, st.cwd)) return std::string(st.t(tr::current_folder));
    // The closing slash makes the prefix match whole folder names: with cwd /roms/gb, the folder
    // /roms/gba is not taken as lying inside it. With cwd /roms, a hit in /roms/gba/hacks shows
    // gba/hacks. A folder outside cwd is shown with its full path.
    std::string base = st.cwd.ends_with('/') ? st.cwd : st.cwd + "/";
    return lossy_utf8(folder.starts_with(base) ? folder.substr(base.size()) : folder);
}

RectF paint_modal_frame(const AppState& st, Painter& p, float w, float h, unsigned char alpha) {
    const Palette& c = modal_palette();
    const float s = st.ui_scale;
    // Covers the whole screen before the panel is drawn, so the scrim dims what lies behind but
    // not the panel itself.
    p.rect({0, 0, st.screen_w, st.screen_h}, scrim(alpha));
    RectF r = centred(st.screen_w, st.screen_h, w, h);
    p.rounded(r, 0.04f, kModalPanel);
    p.rounded_lines(r, 0.04f, faded(c.accent, 0.45f));
    // The stripe is inset by one unit on both sides and at the top, which keeps it inside the
    // outline.
    p.rect({r.x + s, r.y + s, w - 2 * s, 2 * s}, faded(c.accent, 0.35f));
    return r;
}

void paint_button(const AppState& st, Painter& p, std::string_view label, bool selected, Rgba col, float x,
                  float y, float w) {
    const Palette& c = modal_palette();
    const float s = st.ui_scale;
    RectF r{x, y, w, 36 * s};
    if (selected) {
        p.rounded(r, 0.4f, faded(col, 0.9f));
        p.rounded_lines(r, 0.4f, col);
    } else {
        p.rounded(r, 0.4f, c.panel_raised);
        p.rounded_lines(r, 0.4f, c.border);
    }
    float lw = p.width(label, 15 * s, 0.3f * s);
    // The label is centred by its measured width. On the filled, selected button it takes the
    // background colour to stand out from the fill.
    p.text(label, selected ? c.bg_bottom : c.text, x + (w - lw) / 2, y + 9 * s, 15 * s, 0.3f * s);
}

void highlight(Painter& p, const RectF& panel, float s, float top, float row_h) {
    RowHighlight h = row_highlight(panel, s, top, row_h);
    p.rounded(h.underlay, 0.3f, faded(modal_palette().accent, 0.18f));
    p.rect(h.bar, modal_palette().accent);
}

bool cannot_be_undone(const AppState& st, ConfirmKind kind) {
    // There is no default label, so a compiler can warn when a new kind is not sorted into one of
    // the groups. The return after the switch covers values outside the enum.
    switch (kind) {
    case ConfirmKind::Delete:
    case ConfirmKind::DeleteMedia:
        return !st.settings.use_trash;
    case ConfirmKind::RemoteDelete:
    case ConfirmKind::EmptyTrash:
    case ConfirmKind::RemoveEmptyFolders:
        return true;
    case ConfirmKind::Extract:
    case ConfirmKind::Quit:
    case ConfirmKind::MacLeftovers:
    case ConfirmKind::CleanGameList: // the old list is kept as gamelist.xml.bak
        return false;
    }
    return false;
}

bool cannot_be_undone(const AppState& st, Action action) {
    return action == Action::EmptyTrash || (action == Action::Delete && !st.settings.use_trash);
}

void paint_busy_notice(const AppState& st, Painter& p) {
    // At least one of the two is set from here on, which is what allows ftp_pending to be
    // dereferenced below when there is no task. If both are set, the task supplies the label and
    // the hint.
    if (!st.task && !st.ftp_pending) return;
    const Palette& c = modal_palette();
    const float s = st.ui_scale;
    ModalSize m = busy_modal(st.screen_w, st.screen_h, s);
    RectF r = paint_modal_frame(st, p, m.w, m.h, m.scrim);
    std::string label = st.task ? st.task->label : st.ftp_pending->label;
    p.text(label, c.text, r.x + 20 * s, r.y + 22 * s, 17 * s, 0.3f * s);
    p.text(st.t(st.task ? tr::busy_back : tr::ftp_busy_cancel), c.text_dim, r.x + 20 * s, r.y + 54 * s,
           14 * s, 0.3f * s);
}

void paint_toast(const AppState& st, Painter& p) {
    if (!st.toast) return;
    const Palette& c = modal_palette();
    const float s = st.ui_scale;
    float f = toast_fade(st.toast->seconds_left);
    float tw = p.width(st.toast->text, 15 * s, 0.3f * s);
    // A toast wider than the screen (a whole error text) is wrapped and grows upwards.
    float max_w = st.screen_w - 60 * s;
    // A toast that fits stays one line and keeps the width measured above.
    std::vector<std::string> lines{st.toast->text};
    if (tw > max_w) {
        lines = wrap_text(p.measure, st.toast->text, max_w, 15 * s, 0.3f * s, WrapAt::Spaces);
        // After wrapping, the box takes the width of its widest line instead of the width of the
        // unwrapped text.
        tw = 0;
        for (const auto& l : lines)
            tw = std::max(tw, p.width(l, 15 * s, 0.3f * s));
    }
    RectF box = toast_box(st.screen_w, st.screen_h, s, tw);
    // toast_box gives a box for one line, and each further line adds 20 units. Three lines at
    // scale 1 add 40: the top moves up by 40 and the height grows by 40, so the bottom edge stays
    // where it was.
    float extra = static_cast<float>(lines.size() - 1) * 20 * s;
    box.y -= extra;
    box.h += extra;
    p.rounded(box, lines.size() > 1 ? 0.2f : 0.5f, toast_fill(f));
    p.rounded_lines(box, lines.size() > 1 ? 0.2f : 0.5f, faded(c.accent, 0.7f * f));
    for (std::size_t i = 0; i < lines.size(); ++i)
        p.text(lines[i], faded(c.text, f), box.x + 14 * s, box.y + 6 * s + static_cast<float>(i) * 20 * s,
               15 * s, 0.3f * s);
}
