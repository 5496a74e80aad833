#include "screens/views.h"
#include "base/format.h"
#include "base/paths.h"
#include "base/text.h"
#include "fileops/paste.h"
#include "state/labels.h"
#include "state/state.h"
#include "texts/texts.h"
#include "ui/layout.h"
#include "ui/textfit.h"

#include <algorithm>
#include <cmath>

namespace {
std::string S(const AppState& st, const Tr& t) {
    return std::string(st.t(t));
}
float trunc_px(float v) {
    return std::trunc(v);
}
} // namespace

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

    std::string where = st.search ? *st.search : lossy_utf8(st.cwd);
    if (W >= 720) where = S(st, tr::location_prefix) + "  " + where;
    float max_w = std::max(W - 40 * s - tw, 60.0f);
    std::string shown = fit_start(p.measure, where, max_w, 15 * s, 0.4f * s);
    float w = p.width(shown, 15 * s, 0.4f * s);
    p.text(shown, c.text_dim, W - 12 * s - w, 15 * s, 15 * s, 0.4f * s);
    p.line(trunc_px(10 * s), trunc_px(45 * s), trunc_px(W - 10 * s), trunc_px(45 * s), c.border);
}

void paint_page_panel(const AppState& st, Painter& p) {
    const Palette& c = palette();
    const float s = st.ui_scale;
    RectF panel{10 * s, 52 * s, st.screen_w - 20 * s, st.screen_h - 92 * s};
    p.rounded(panel, 0.03f, c.panel);
    p.rounded_lines(panel, 0.03f, c.border);
}

std::string hit_folder(const AppState& st, const FsEntry& e) {
    if (!st.search || e.name.find('/') != std::string::npos) return {};
    std::string folder = parent_path(e.path);
    if (same_path(folder, st.cwd)) return std::string(st.t(tr::current_folder));
    std::string base = st.cwd.ends_with('/') ? st.cwd : st.cwd + "/";
    return lossy_utf8(folder.starts_with(base) ? folder.substr(base.size()) : folder);
}

namespace {
void paint_rows(const AppState& st, Painter& p, const ListLayout& l) {
    const Palette& c = palette();
    const float s = st.ui_scale, W = st.screen_w;
    const float full_w = W - 20 * s - 2;
    std::size_t count = st.entries.size();
    std::size_t end = std::min(count, st.scroll_top + l.rows);
    for (std::size_t i = st.scroll_top; i < end; ++i) {
        const FsEntry& e = st.entries[i];
        float y = 52 * s + l.row_h * static_cast<float>(i - st.scroll_top);
        RectF row{10 * s + 1, y, full_w, l.row_h};
        bool cur = i == st.cursor;
        if (cur) {
            p.rect(row, faded(c.accent, 0.14f));
            p.rect({10 * s + 1, y, 3 * s, l.row_h}, c.accent);
        } else if (i % 2 == 1) {
            p.rect(row, faded(c.panel_raised, 0.5f));
        }
        RectF box{18 * s, y + 8.5f * s, 13 * s, 13 * s};
        if (st.marks.contains(e.path)) {
            p.rect(row, faded(c.accent, 0.08f));
            p.rounded(box, 0.4f, c.accent);
            p.rounded_lines(box, 0.4f, c.accent);
            p.text("✓", c.bg_bottom, 20.5f * s, y + 6.5f * s, 13 * s, 0);
        } else {
            p.rounded(box, 0.4f, c.panel_raised);
            p.rounded_lines(box, 0.4f, c.border);
        }
        float name_w = list_name_width(l, W, s, e.is_dir);
        std::string size = e.is_dir ? std::string() : format_size(e.size);
        float size_x = W - 22 * s - l.date_col - p.width(size, 15 * s, 0.3f * s);
        // A name stops short of the size, which has no column of its own in the compact list.
        if (!e.is_dir) name_w = std::min(name_w, size_x - 10 * s - kNameX * s);
        // A search hit shows its folder after the name; the name keeps at least 60 % of the room.
        std::string folder = hit_folder(st, e);
        float folder_room = 0;
        if (!folder.empty()) {
            float nw = p.width(e.name, 18 * s, 0.4f * s);
            folder_room = name_w - nw;
            if (nw + 12 * s + p.width(folder, 13 * s, 0.3f * s) > name_w) {
                folder_room = std::max(folder_room, name_w * 0.4f);
                name_w -= folder_room;
            }
        }
        std::string name = fit_end(p.measure, e.name, name_w, 18 * s, 0.4f * s);
        p.text(name, (e.is_dir && !cur) ? folder_name_color() : c.text, kNameX * s, y + 5.5f * s, 18 * s,
               0.4f * s);
        if (!folder.empty() && folder_room > 12 * s) {
            float x = kNameX * s + p.width(name, 18 * s, 0.4f * s) + 12 * s;
            std::string shown = fit_start(p.measure, folder, folder_room - 12 * s, 13 * s, 0.3f * s);
            p.text(shown, c.text_dim, x, y + 8.5f * s, 13 * s, 0.3f * s);
        }
        if (e.is_dir)
            p.text(S(st, tr::folder_word), c.accent, list_tag_x(l, W, s), y + 6.5f * s, 13 * s, 0.3f * s);
        else
            p.text(size, c.text_dim, size_x, y + 6.5f * s, 15 * s, 0.3f * s);
        if (l.date_col > 0 && e.mtime != 0)
            p.text(format_time(static_cast<std::int64_t>(e.mtime)), faded(c.text_dim, 0.85f), W - 126 * s,
                   y + 7.5f * s, 13 * s, 0.2f * s);
    }
}

void paint_footer(const AppState& st, Painter& p) {
    const Palette& c = palette();
    const float s = st.ui_scale, W = st.screen_w, H = st.screen_h;
    std::string counter;
    if (st.marks.empty())
        counter = tr::items_text(st.entries.size(), st.lang_zh);
    else
        counter = std::to_string(st.marks.size()) + " " + S(st, tr::marked_word) + " / " +
                  tr::items_text(st.entries.size(), st.lang_zh);
    float cw = p.width(counter, 14 * s, 0.3f * s);

    static constexpr std::string_view keys[] = {"A", "B", "X", "Y", "L/R", "SEL", "STA"};
    const Tr* labels[] = {&tr::hint_open, &tr::hint_back, &tr::hint_mark, &tr::hint_menu,
                          &tr::hint_page, &tr::hint_help, &tr::hint_quit};
    HintWidths widths[7];
    for (int i = 0; i < 7; ++i)
        widths[i] = {p.width(keys[i], 12 * s, 0.2f * s), p.width(st.t(*labels[i]), 14 * s, 0.3f * s)};
    std::vector<HintPlace> places = footer_hints(W, s, cw, widths);
    for (std::size_t i = 0; i < places.size(); ++i) {
        RectF pill{places[i].x, H - 29 * s, places[i].pill_w, 19 * s};
        p.rounded(pill, 0.45f, faded(c.accent, 0.16f));
        p.rounded_lines(pill, 0.45f, faded(c.accent, 0.85f));
        p.text(keys[i], c.accent, pill.x + (pill.w - widths[i].key) / 2, H - 26 * s, 12 * s, 0.2f * s);
        p.text(st.t(*labels[i]), c.text_dim, pill.x + pill.w + 5 * s, H - 28 * s, 14 * s, 0.3f * s);
    }

    float right = W - 12 * s;
    if (st.disk_space) {
        std::string free = format_size(st.disk_space->available) + " " + S(st, tr::free_word);
        float fw = p.width(free, 14 * s, 0.3f * s);
        p.text(free, c.accent, right - fw, H - 28 * s, 14 * s, 0.3f * s);
        right -= fw + 14 * s;
    }
    p.text(counter, c.text_dim, right - cw, H - 28 * s, 14 * s, 0.3f * s);
}
} // namespace

void paint_list_screen(const AppState& st, Painter& p) {
    const Palette& c = palette();
    const float s = st.ui_scale, W = st.screen_w, H = st.screen_h;
    paint_header(st, p);
    ListLayout l = list_layout(W, H, s, st.settings.detail);
    paint_page_panel(st, p);
    p.scissor({trunc_px(10 * s), trunc_px(52 * s), trunc_px(std::max(W - 20 * s, 0.0f)),
               trunc_px(std::max(H - 92 * s, 0.0f))});
    paint_rows(st, p, l);
    p.end_scissor();
    if (st.entries.empty()) {
        std::string msg = S(st, tr::folder_empty);
        float w = p.width(msg, 17 * s, 0.4f * s);
        p.text(msg, c.text_dim, 10 * s + (W - 20 * s - w) / 2, 52 * s + 0.45f * (H - 92 * s), 17 * s,
               0.4f * s);
    }
    if (auto thumb = list_thumb(W, H, s, st.entries.size(), l.rows, st.scroll_top))
        p.rounded(*thumb, 1.0f, faded(c.accent, 0.6f));
    paint_footer(st, p);
    // The initial a held L1/R1 stepped to, large in the middle of the list.
    if (st.jump_letter_seconds > 0 && !st.jump_letter.empty() && st.screen == Screen::ListScreen) {
        const Palette& m = modal_palette();
        RectF box = centred(W, H, 96 * s, 96 * s);
        p.rounded(box, 0.2f, kModalPanel);
        p.rounded_lines(box, 0.2f, faded(m.accent, 0.45f));
        float lw = p.width(st.jump_letter, 60 * s, 0);
        p.text(st.jump_letter, m.text, box.x + (box.w - lw) / 2, box.y + 14 * s, 60 * s, 0);
    }
}

RectF paint_modal_frame(const AppState& st, Painter& p, float w, float h, unsigned char alpha) {
    const Palette& c = modal_palette();
    const float s = st.ui_scale;
    p.rect({0, 0, st.screen_w, st.screen_h}, scrim(alpha));
    RectF r = centred(st.screen_w, st.screen_h, w, h);
    p.rounded(r, 0.04f, kModalPanel);
    p.rounded_lines(r, 0.04f, faded(c.accent, 0.45f));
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
    p.text(label, selected ? c.bg_bottom : c.text, x + (w - lw) / 2, y + 9 * s, 15 * s, 0.3f * s);
}

namespace {
void highlight(Painter& p, const RectF& panel, float s, float top, float row_h) {
    RowHighlight h = row_highlight(panel, s, top, row_h);
    p.rounded(h.underlay, 0.3f, faded(modal_palette().accent, 0.18f));
    p.rect(h.bar, modal_palette().accent);
}
} // namespace

void paint_menu_overlay(const AppState& st, Painter& p) {
    const Palette& c = modal_palette();
    const float s = st.ui_scale;
    std::size_t count = st.menu_items.size();
    ModalSize m = menu_modal(st.screen_w, st.screen_h, s, count);
    RectF r = paint_modal_frame(st, p, m.w, m.h, m.scrim);
    p.text(st.t(tr::menu_title), c.accent, r.x + 16 * s, r.y + 12 * s, 16 * s, 0.4f * s);
    MenuWindow win = menu_window(count, st.menu_cursor);
    for (std::size_t i = win.first; i < std::min(win.first + win.visible, count); ++i) {
        float top = r.y + 40 * s + 30 * s * static_cast<float>(i - win.first);
        bool cur = i == st.menu_cursor;
        if (cur) highlight(p, r, s, top, 30 * s);
        Action a = st.menu_items[i];
        Rgba col = cannot_be_undone(st, a) ? c.danger : cur ? c.text : c.text_dim;
        std::string label = fit_end(p.measure, menu_label(st, a), m.w - 50 * s, 17 * s, 0.3f * s);
        p.text(label, col, r.x + 20 * s, top + 5 * s, 17 * s, 0.3f * s);
    }
    if (auto t = menu_thumb(r, s, count, st.menu_cursor)) p.rounded(*t, 1.0f, faded(c.accent, 0.7f));
}

void paint_sort_overlay(const AppState& st, Painter& p) {
    const Palette& c = modal_palette();
    const float s = st.ui_scale;
    ModalSize m = sort_modal(st.screen_w, st.screen_h, s);
    RectF r = paint_modal_frame(st, p, m.w, m.h, m.scrim);
    p.text(st.t(tr::sort_title), c.accent, r.x + 16 * s, r.y + 12 * s, 16 * s, 0.4f * s);
    const Tr* keys[] = {&tr::sort_name, &tr::sort_size, &tr::sort_time, &tr::sort_type};
    for (int i = 0; i < 4; ++i) {
        float top = r.y + 40 * s + 32 * s * static_cast<float>(i);
        bool cur = i == st.sort_cursor;
        if (cur) highlight(p, r, s, top, 32 * s);
        p.text(st.t(*keys[i]), cur ? c.text : c.text_dim, r.x + 22 * s, top + 6 * s, 17 * s, 0.3f * s);
        if (i == st.sort_key)
            p.text(sort_arrow(st.sort_desc), c.accent, r.x + m.w - 34 * s, top + 6 * s, 17 * s, 0.3f * s);
    }
    p.text(st.t(tr::sort_footer), c.text_dim, r.x + 16 * s, r.y + m.h - 26 * s, 15 * s, 0.3f * s);
}

void paint_theme_overlay(const AppState& st, Painter& p) {
    const Palette& c = modal_palette();
    const float s = st.ui_scale;
    ModalSize m = theme_modal(st.screen_w, st.screen_h, s);
    RectF r = paint_modal_frame(st, p, m.w, m.h, m.scrim);
    p.text(st.t(tr::theme_title), c.accent, r.x + 16 * s, r.y + 12 * s, 16 * s, 0.4f * s);
    for (unsigned i = 0; i < kThemeCount; ++i) {
        float ry = r.y + 40 * s + static_cast<float>(i) * 34 * s;
        bool cur = i == st.theme_cursor;
        if (cur) highlight(p, r, s, ry, 34 * s);
        const Theme& t = theme_at(i);
        const Rgba sw[] = {t.colors.bg_top, t.colors.panel_raised, t.colors.accent};
        for (int k = 0; k < 3; ++k) {
            RectF box{r.x + 20 * s + 18 * s * static_cast<float>(k), ry + 8 * s, 14 * s, 14 * s};
            p.rounded(box, 0.3f, sw[k]);
            p.rounded_lines(box, 0.3f, c.border);
        }
        p.text(st.lang_zh ? t.name_zh : t.name_en, cur ? c.text : c.text_dim, r.x + 82 * s, ry + 6 * s,
               17 * s, 0.3f * s);
        if (i == active_theme_index()) {
            std::string tag = S(st, tr::theme_in_use);
            float w = p.width(tag, 13 * s, 0.3f * s);
            p.text(tag, c.accent, r.x + m.w - 16 * s - w, ry + 9 * s, 13 * s, 0.3f * s);
        }
    }
    p.text(st.t(tr::theme_footer), c.text_dim, r.x + 16 * s, r.y + m.h - 26 * s, 15 * s, 0.3f * s);
}

bool cannot_be_undone(const AppState& st, ConfirmKind kind) {
    switch (kind) {
    case ConfirmKind::Delete:
        return !st.settings.use_trash;
    case ConfirmKind::RemoteDelete:
    case ConfirmKind::EmptyTrash:
    case ConfirmKind::RemoveEmptyFolders:
        return true;
    case ConfirmKind::Extract:
    case ConfirmKind::Quit:
        return false;
    }
    return false;
}

bool cannot_be_undone(const AppState& st, Action action) {
    return action == Action::EmptyTrash || (action == Action::Delete && !st.settings.use_trash);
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
    p.text(st.t(q.message), del ? c.danger : c.accent, r.x + 18 * s, r.y + 16 * s, 17 * s, 0.4f * s);
    p.text(fit_end(p.measure, q.subject, m.w - 40 * s, 16 * s, 0.3f * s), c.text, r.x + 18 * s, r.y + 48 * s,
           16 * s, 0.3f * s);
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
        action = &tr::btn_delete;
        break;
    }
    paint_button(st, p, st.t(*action), !q.choice, del ? c.danger : c.accent, l.action.x, l.action.y,
                 l.action.w);
    paint_button(st, p, st.t(tr::btn_cancel), q.choice, c.accent, l.cancel.x, l.cancel.y, l.cancel.w);
}

void paint_properties_overlay(const AppState& st, Painter& p) {
    const auto& rows = st.properties.rows;
    if (rows.empty()) return;
    const Palette& c = modal_palette();
    const float s = st.ui_scale;
    ModalSize m = properties_modal(st.screen_w, st.screen_h, s);
    RectF r = paint_modal_frame(st, p, m.w, m.h, m.scrim);
    p.text(st.t(tr::props_title), c.accent, r.x + 18 * s, r.y + 14 * s, 17 * s, 0.4f * s);
    for (std::size_t i = 0; i < rows.size() && i < 7; ++i) {
        const auto& [label, value] = rows[i];
        float y = r.y + 46 * s + 29 * s * static_cast<float>(i);
        p.text(label, c.text_dim, r.x + 18 * s, y, 14 * s, 0.3f * s);
        p.text(fit_end(p.measure, value, m.w - 140 * s, 15 * s, 0.3f * s), c.text, r.x + 118 * s, y, 15 * s,
               0.3f * s);
    }
    p.text(st.t(tr::props_footer), faded(c.text_dim, 0.9f), r.x + 18 * s, r.y + m.h - 24 * s, 13 * s,
           0.3f * s);
}

void paint_progress_overlay(const AppState& st, Painter& p) {
    if (!st.job) return;
    const Palette& c = modal_palette();
    const float s = st.ui_scale;
    ModalSize m = progress_modal(st.screen_w, st.screen_h, s);
    RectF r = paint_modal_frame(st, p, m.w, m.h, m.scrim);
    p.text(st.job->label, c.accent, r.x + 18 * s, r.y + 18 * s, 17 * s, 0.4f * s);
    const JobProgress& jp = *st.job->progress;
    std::uint64_t done = jp.done.load(), total = std::max<std::uint64_t>(jp.total.load(), 1);
    float track_w = m.w - 36 * s;
    p.rounded({r.x + 18 * s, r.y + 58 * s, track_w, 12 * s}, 0.8f, c.panel_raised);
    if (jp.sized.load()) {
        // The bar fills by bytes; a job of empty files fills by items.
        std::uint64_t bytes = jp.bytes_done.load(), bytes_total = jp.bytes_total.load();
        double ratio = bytes_total > 0 ? static_cast<double>(bytes) / static_cast<double>(bytes_total)
                                       : static_cast<double>(done) / static_cast<double>(total);
        ratio = std::min(1.0, ratio);
        p.rounded({r.x + 18 * s, r.y + 58 * s, track_w * static_cast<float>(ratio), 12 * s}, 0.8f, c.accent);
        std::string line = progress_bytes_line(bytes, bytes_total, st.clock - st.job->started, st.lang_zh);
        float lw = p.width(line, 14 * s, 0.3f * s);
        p.text(line, c.text_dim, r.x + m.w - 18 * s - lw, r.y + 83 * s, 14 * s, 0.3f * s);
    } else {
        // Sizes not known yet: a segment sweeps the track.
        float seg = track_w * 0.25f;
        float phase = static_cast<float>(std::fmod(st.clock * 0.6, 1.0));
        p.rounded({r.x + 18 * s + (track_w - seg) * phase, r.y + 58 * s, seg, 12 * s}, 0.8f, c.accent);
    }
    p.text(std::to_string(done) + " / " + std::to_string(total), c.text, r.x + 18 * s, r.y + 82 * s, 15 * s,
           0.3f * s);
    p.text(st.t(tr::progress_cancel), c.text_dim, r.x + 18 * s, r.y + m.h - 26 * s, 13 * s, 0.3f * s);
}

void paint_busy_notice(const AppState& st, Painter& p) {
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
    std::vector<std::string> lines{st.toast->text};
    if (tw > max_w) {
        lines = wrap_text(p.measure, st.toast->text, max_w, 15 * s, 0.3f * s, WrapAt::Spaces);
        tw = 0;
        for (const auto& l : lines)
            tw = std::max(tw, p.width(l, 15 * s, 0.3f * s));
    }
    RectF box = toast_box(st.screen_w, st.screen_h, s, tw);
    float extra = static_cast<float>(lines.size() - 1) * 20 * s;
    box.y -= extra;
    box.h += extra;
    p.rounded(box, lines.size() > 1 ? 0.2f : 0.5f, toast_fill(f));
    p.rounded_lines(box, lines.size() > 1 ? 0.2f : 0.5f, faded(c.accent, 0.7f * f));
    for (std::size_t i = 0; i < lines.size(); ++i)
        p.text(lines[i], faded(c.text, f), box.x + 14 * s, box.y + 6 * s + static_cast<float>(i) * 20 * s,
               15 * s, 0.3f * s);
}
