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

const std::vector<int>& collect_glyphs(AppState& st) {
    GlyphOffer o(st.fonts.collector);
    o.list(&st.entries, [](const FsEntry& e, std::vector<char32_t>& out) { append_codepoints(e.name, out); });
    // A name edited in place keeps the listing's identity: the rows on screen
    // are checked against the cached set every frame.
    std::size_t rows = rows_per_page(st.screen_h, st.ui_scale);
    for (std::size_t i = st.scroll_top; i < st.entries.size() && i < st.scroll_top + rows; ++i)
        o.add_to_last(st.entries[i].name);
    auto lines = [](const std::string& l, std::vector<char32_t>& out) { append_codepoints(l, out); };
    o.list(st.preview ? &st.preview->lines : nullptr, lines);
    // Wrapping measures the text, so its glyphs are loaded before it is wrapped.
    o.long_text(st.preview && st.preview->needs_wrap ? &st.preview->text : nullptr);
    o.list(st.storage_report ? &st.storage_report->empty_folders : nullptr, lines);
    o.list(st.ports ? &st.ports->installed : nullptr, [](const InstalledPort& p, std::vector<char32_t>& out) {
        append_codepoints(p.name, out);
        append_codepoints(p.title, out);
    });

    o.text(st.cwd);
    if (st.text_entry) o.text(st.text_entry->text);
    if (st.confirm) o.text(st.confirm->subject);
    o.text(st.properties.title);
    for (const auto& [label, value] : st.properties.rows) {
        o.text(label);
        o.text(value);
    }
    if (st.preview) {
        o.text(st.preview->name);
        o.text(st.preview->message);
    }
    if (st.toast) o.text(st.toast->text);
    if (st.search) o.text(*st.search);
    for (const std::string& b : st.bookmarks)
        o.text(b);
    if (st.share) {
        o.text(share_link(*st.share));
        o.text(st.share->shared_root);
    }
    if (st.storage_report) {
        const StorageReport& r = *st.storage_report;
        o.text(r.root);
        for (const KindTotal& k : r.kinds)
            o.text(st.t(k.label));
        for (const auto& f : r.largest_files)
            o.text(f.first);
        for (const auto& f : r.largest_folders)
            o.text(f.first);
    }
    o.text(st.report_title);
    if (st.ports) {
        o.text(ports_folder());
        for (const PortPackage& pkg : st.ports->packages) {
            o.text(pkg.name);
            o.text(pkg.info.title);
            o.text(last_component(pkg.zip_path));
        }
    }
    o.text(st.settings.share_root);
    if (st.screen == Screen::AboutScreen)
        for (const AboutRow& row : about_rows(st))
            o.text(row.value);
    return o.finish();
}
