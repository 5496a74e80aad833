#include "screens/glyphs.h"
#include "base/paths.h"
#include "fsentry/fsentry.h"
#include "net/server.h"
#include "screens/about.h"
#include "state/state.h"
#include "ui/font.h"
#include "ui/layout.h"

#include <algorithm>

void init_fonts(AppState& st) {
    st.fonts.path = find_font_file();
    // The fallback fonts sit beside the UI font.
    if (st.fonts.path) st.fonts.fallbacks = find_fallback_fonts(parent_path(*st.fonts.path));
    st.fonts.text_scale = text_scale_for(st.settings.font_size);
}

namespace {
void add_properties(std::string& s, const Properties& p) {
    add_small(s, p.title);
    for (const auto& [label, value] : p.rows) {
        add_small(s, label);
        add_small(s, value);
    }
}
} // namespace

const std::vector<int>& collect_glyphs(AppState& st) {
    GlyphCollector& g = st.fonts.collector;
    bool changed = g.generation == 0;

    changed |= refresh_source(g.entries, &st.entries, [](const FsEntry& e, std::vector<char32_t>& o) {
        append_codepoints(e.name, o);
    });
    const std::vector<std::string>* lines = st.preview ? &st.preview->lines : nullptr;
    changed |= refresh_source(
        g.preview, lines, [](const std::string& l, std::vector<char32_t>& o) { append_codepoints(l, o); });
    // Wrapping measures the text, so its glyphs are loaded before it is wrapped.
    const std::string* pending = st.preview && st.preview->needs_wrap ? &st.preview->text : nullptr;
    changed |= refresh_text(g.preview_text, pending);
    const std::vector<std::string>* empty = st.storage_report ? &st.storage_report->empty_folders : nullptr;
    changed |= refresh_source(
        g.report, empty, [](const std::string& l, std::vector<char32_t>& o) { append_codepoints(l, o); });
    const std::vector<InstalledPort>* ports = st.ports ? &st.ports->installed : nullptr;
    changed |= refresh_source(g.ports, ports, [](const InstalledPort& p, std::vector<char32_t>& o) {
        append_codepoints(p.name, o);
        append_codepoints(p.title, o);
    });

    // A name edited in place keeps the listing's identity: the rows on screen
    // are checked against the cached set every frame.
    std::size_t rows = rows_per_page(st.screen_h, st.ui_scale);
    std::vector<char32_t>& scratch = g.scratch;
    for (std::size_t i = st.scroll_top; i < st.entries.size() && i < st.scroll_top + rows; ++i) {
        scratch.clear();
        append_codepoints(st.entries[i].name, scratch);
        for (char32_t c : scratch) {
            auto at = std::lower_bound(g.entries.set.begin(), g.entries.set.end(), c);
            if (at != g.entries.set.end() && *at == c) continue;
            g.entries.set.insert(at, c);
            changed = true;
        }
    }

    // Short texts are gathered every frame and compared as one string.
    std::string small;
    small.reserve(g.small_texts.size() + 64);
    add_small(small, st.cwd);
    if (st.text_entry) add_small(small, st.text_entry->text);
    if (st.confirm) add_small(small, st.confirm->subject);
    add_properties(small, st.properties);
    if (st.preview) {
        add_small(small, st.preview->name);
        add_small(small, st.preview->message);
    }
    if (st.toast) add_small(small, st.toast->text);
    if (st.search) add_small(small, *st.search);
    for (const std::string& b : st.bookmarks)
        add_small(small, b);
    if (st.share) {
        add_small(small, share_link(*st.share));
        add_small(small, st.share->shared_root);
    }
    if (st.storage_report) {
        const StorageReport& r = *st.storage_report;
        add_small(small, r.root);
        for (const KindTotal& k : r.kinds)
            add_small(small, st.t(k.label));
        for (const auto& f : r.largest_files)
            add_small(small, f.first);
        for (const auto& f : r.largest_folders)
            add_small(small, f.first);
    }
    add_small(small, st.report_title);
    if (st.ports) {
        add_small(small, ports_folder());
        for (const PortPackage& pkg : st.ports->packages) {
            add_small(small, pkg.name);
            add_small(small, pkg.info.title);
            add_small(small, last_component(pkg.zip_path));
        }
    }
    add_small(small, st.settings.share_root);
    if (st.screen == Screen::AboutScreen)
        for (const AboutRow& row : about_rows(st))
            add_small(small, row.value);
    if (small != g.small_texts) {
        g.small_texts = std::move(small);
        g.small.clear();
        append_codepoints(g.small_texts, g.small);
        std::sort(g.small.begin(), g.small.end());
        g.small.erase(std::unique(g.small.begin(), g.small.end()), g.small.end());
        changed = true;
    }

    if (changed) {
        // Glyphs drawn beyond the state's texts are kept while they are on screen.
        g.drawn = g.last_drawn;
        rebuild_wanted(g);
    }
    return g.wanted;
}
