#include "ui/textentry.h"
#include "app/app.h"
#include "app/screens.h"
#include "app/texts.h"
#include "ui/textfit.h"
#include "ui/views.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace {

// Ten keys per row, row by row; each entry is one ASCII character.
constexpr std::array<std::string_view, kOskPages> kLayouts = {
    "1234567890qwertyuiopasdfghjkl.zxcvbnm,?/",
    "!@#$%^&*()QWERTYUIOPASDFGHJKL:ZXCVBNM;'\"",
    "-_+=[]{}<>()#@&%$*!^\\|~`'\".,/:0123456789",
};

void append_utf8(std::string& s, char32_t c) {
    if (c < 0x80) {
        s += static_cast<char>(c);
    } else if (c < 0x800) {
        s += static_cast<char>(0xC0 | (c >> 6));
        s += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        s += static_cast<char>(0xE0 | (c >> 12));
        s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        s += static_cast<char>(0xF0 | (c >> 18));
        s += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (c & 0x3F));
    }
}

bool typeable(char32_t c) {
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return false;
    if (c >= 0xD800 && c <= 0xDFFF) return false;
    return c <= 0x10FFFF;
}

// A key that types a character also stands for a button on the desktop
// keyboard (Q is L1, E is R1, Space is X, WASD are the arrows); the button
// is not acted on in the frame that typed its character.
struct TypedKeys {
    bool q = false, e = false, space = false, w = false, a = false, s = false, d = false;
    explicit TypedKeys(const std::vector<char32_t>& chars) {
        for (char32_t c : chars) {
            switch (c) {
            case U'q':
            case U'Q':
                q = true;
                break;
            case U'e':
            case U'E':
                e = true;
                break;
            case U' ':
                space = true;
                break;
            case U'w':
            case U'W':
                w = true;
                break;
            case U'a':
            case U'A':
                a = true;
                break;
            case U's':
            case U'S':
                s = true;
                break;
            case U'd':
            case U'D':
                d = true;
                break;
            default:
                break;
            }
        }
    }
};

void cancel_entry(AppState& st) {
    st.text_entry.reset();
    st.screen = Screen::ListScreen;
}

} // namespace

std::string_view osk_key_char(int page, int key) {
    page = ((page % kOskPages) + kOskPages) % kOskPages;
    key = ((key % kOskKeys) + kOskKeys) % kOskKeys;
    return kLayouts[static_cast<std::size_t>(page)].substr(static_cast<std::size_t>(key), 1);
}

int osk_step(int key, int dx, int dy) {
    int k = key + dx + 10 * dy;
    return ((k % kOskKeys) + kOskKeys) % kOskKeys;
}

int caret_shown(double clock) {
    return static_cast<long long>(std::floor(clock * 2)) % 2 == 0 ? 1 : 0;
}

std::size_t code_points(std::string_view s) {
    std::size_t n = 0;
    for (char c : s)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
    return n;
}

void entry_insert(TextEntryRequest& req, char32_t c) {
    if (code_points(req.text) >= kEntryMaxChars) return;
    if (req.replace_on_edit) {
        req.text.clear();
        req.replace_on_edit = false;
    }
    append_utf8(req.text, c);
}

void entry_erase(TextEntryRequest& req) {
    if (req.replace_on_edit) {
        req.text.clear();
        req.replace_on_edit = false;
        return;
    }
    while (!req.text.empty() && (static_cast<unsigned char>(req.text.back()) & 0xC0) == 0x80)
        req.text.pop_back();
    if (!req.text.empty()) req.text.pop_back();
}

std::string shown_entry_text(const TextEntryRequest& req) {
    if (req.purpose == EntryPurpose::FtpPassword || req.purpose == EntryPurpose::SmbPassword)
        return std::string(code_points(req.text), '*');
    return req.text;
}

std::string entry_line_text(TextMeasure& m, const TextEntryRequest& req, float panel_w, float s) {
    return fit_start(m, shown_entry_text(req), panel_w - 60 * s, 19 * s, 0.4f * s);
}

EntryLayout text_entry_layout(float screen_w, float screen_h, float s, bool osk) {
    EntryLayout l;
    l.w = osk ? std::min(540 * s, screen_w - 20 * s) : std::min(420 * s, screen_w - 40 * s);
    l.h = osk ? 150 * s + 142 * s : 150 * s;
    l.x = (screen_w - l.w) / 2;
    l.y = (screen_h - l.h) / 2;
    l.gap = 4 * s;
    l.key_w = (l.w - 32 * s - 9 * l.gap) / 10;
    l.key_h = 30 * s;
    return l;
}

KeyRect osk_key_rect(const EntryLayout& l, float s, int key) {
    int r = key / 10, c = key % 10;
    return {l.x + 16 * s + static_cast<float>(c) * (l.key_w + l.gap),
            l.y + 100 * s + static_cast<float>(r) * 34 * s, l.key_w, l.key_h};
}

void open_text_entry(AppState& st, TextEntryRequest req) {
    st.text_entry = std::move(req);
    st.screen = Screen::TextEntryScreen;
}

void text_entry_input(AppState& st, const InputFrame& in, double) {
    if (!st.text_entry) {
        st.screen = Screen::ListScreen;
        return;
    }
    if (in.was_pressed(Button::B)) {
        cancel_entry(st);
        return;
    }
    TextEntryRequest& req = *st.text_entry;
    TypedKeys typed(in.chars);
    auto pressed = [&](Button b, bool typed_key) { return !typed_key && in.was_pressed(b); };
    for (char32_t c : in.chars)
        if (typeable(c)) entry_insert(req, c);
    if (pressed(Button::L1, typed.q)) req.text.clear();
    bool accept = false;
    if (st.osk) {
        if (pressed(Button::Up, typed.w)) st.osk_key = osk_step(st.osk_key, 0, -1);
        if (pressed(Button::Down, typed.s)) st.osk_key = osk_step(st.osk_key, 0, 1);
        if (pressed(Button::Left, typed.a)) st.osk_key = osk_step(st.osk_key, -1, 0);
        if (pressed(Button::Right, typed.d)) st.osk_key = osk_step(st.osk_key, 1, 0);
        if (in.was_pressed(Button::Y)) st.osk_page = (st.osk_page + 1) % kOskPages;
        if (in.was_pressed(Button::A))
            entry_insert(req, static_cast<char32_t>(osk_key_char(st.osk_page, st.osk_key)[0]));
        if (in.was_pressed(Button::Select)) entry_insert(req, U' ');
        accept = in.was_pressed(Button::Start);
    } else {
        if (pressed(Button::X, typed.space)) entry_insert(req, U' ');
        accept = in.was_pressed(Button::A);
    }
    if (in.was_pressed(Button::Erase) || pressed(Button::R1, typed.e) ||
        (st.osk && pressed(Button::X, typed.space))) {
        st.repeat_timer = kEraseFirstDelay;
        entry_erase(req);
    }
    if (in.is_held(Button::Erase)) {
        st.repeat_timer -= kEraseFrameStep;
        if (st.repeat_timer <= 0) {
            st.repeat_timer = kEraseRepeat;
            entry_erase(req);
        }
    }
    if (accept) {
        TextEntryRequest done = std::move(req);
        st.text_entry.reset();
        st.screen = Screen::ListScreen;
        finish_text_entry(st, std::move(done));
    }
}

void paint_text_entry_overlay(const AppState& st, Painter& p) {
    if (!st.text_entry) return;
    const TextEntryRequest& req = *st.text_entry;
    const Palette& c = modal_palette();
    const float s = st.ui_scale;
    EntryLayout l = text_entry_layout(st.screen_w, st.screen_h, s, st.osk);
    RectF o = paint_modal_frame(st, p, l.w, l.h, 153);
    l.x = o.x;
    l.y = o.y;

    p.text(st.t(req.title), c.accent, l.x + 18 * s, l.y + 16 * s, 17 * s, 0.4f * s);
    if (st.osk) {
        std::string_view page = st.t(tr::osk_pages[((st.osk_page % kOskPages) + kOskPages) % kOskPages]);
        float pw = p.width(page, 13 * s, 0.3f * s);
        p.text(page, c.text_dim, l.x + l.w - 18 * s - pw, l.y + 20 * s, 13 * s, 0.3f * s);
    }

    RectF box{l.x + 16 * s, l.y + 52 * s, l.w - 32 * s, 40 * s};
    p.rounded(box, 0.15f, c.panel_raised);
    p.rounded_lines(box, 0.15f, faded(c.accent, 0.7f));
    std::string shown = entry_line_text(p.measure, req, l.w, s);
    p.text(shown, c.text, l.x + 26 * s, l.y + 61 * s, 19 * s, 0.4f * s);
    float tw = p.width(shown, 19 * s, 0.4f * s);
    if (caret_shown(st.clock)) p.rect({l.x + 28 * s + tw, l.y + 61 * s, 2 * s, 22 * s}, c.accent);

    if (st.osk) {
        for (int k = 0; k < kOskKeys; ++k) {
            KeyRect r = osk_key_rect(l, s, k);
            RectF kr{r.x, r.y, r.w, r.h};
            bool sel = k == st.osk_key;
            if (sel) {
                p.rounded(kr, 0.2f, c.accent_dim);
                p.rounded_lines(kr, 0.2f, c.accent);
            } else {
                p.rounded(kr, 0.2f, c.panel_raised);
            }
            std::string_view ch = osk_key_char(st.osk_page, k);
            float cw = p.width(ch, 20 * s, 0.2f * s);
            p.text(ch, sel ? c.text : c.text_dim, r.x + (r.w - cw) / 2, r.y + 5 * s, 20 * s, 0.2f * s);
        }
    }
    p.text(st.t(st.osk ? tr::osk_footer_on : tr::osk_footer_off), c.text_dim, l.x + 18 * s,
           l.y + l.h - 30 * s, 13 * s, 0.3f * s);
}
