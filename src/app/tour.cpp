/*
 * Builds the list of screenshots to take for one directory listing, and splits a server setting
 * into host and port. plan_tour first looks up a sample entry for each kind of subject, then
 * appends the shots in the order they are to be taken, dropping those whose sample was not found.
 * Nothing is opened or photographed here. The plan holds copies of the paths, so it does not
 * depend on the listing afterwards.
 */
#include "app/tour.h"
#include "fileops/gamesets.h"
#include "ports/gamelist_edit.h"

#include <charconv>

namespace {
// The result points into the vector, so it holds only while that vector is alive and unchanged;
// null means no match.
const FsEntry* first_where(const std::vector<FsEntry>& entries, auto pred) {
    for (const FsEntry& e : entries)
        if (pred(e)) return &e;
    return nullptr;
}

// The name is lower-cased first so that "GAME.ZIP" matches too; a folder named "x.zip" does not.
bool is_zip_file(const FsEntry& e) {
    return !e.is_dir && unicode_lower(e.name).ends_with(".zip");
}
} // namespace

std::vector<TourShot> plan_tour(const std::vector<FsEntry>& entries, bool ftp_named) {
    using K = ShotKind;
    std::vector<TourShot> plan;
    auto add = [&](K kind, std::string_view file, std::vector<std::string> paths = {}) {
        plan.push_back(TourShot{kind, file, std::move(paths)});
    };
    // A null subject adds nothing, so the calls below need no checks of their own.
    auto add_on = [&](K kind, std::string_view file, const FsEntry* subject) {
        if (subject) add(kind, file, {subject->path});
    };
    const FsEntry* image = first_where(entries, [](const FsEntry& e) { return e.kind == FileKind::Image; });
    const FsEntry* folder = first_where(entries, [](const FsEntry& e) { return e.is_dir; });
    const FsEntry* text = first_where(entries, [](const FsEntry& e) { return e.kind == FileKind::Text; });
    const FsEntry* zip = first_where(entries, is_zip_file);
    const FsEntry* file = first_where(entries, [](const FsEntry& e) { return !e.is_dir; });

    std::vector<std::string> marked;
    for (std::size_t i = 0; i < entries.size() && i < 2; ++i)
        marked.push_back(entries[i].path);
    const FsEntry* sheet =
        first_where(entries, [](const FsEntry& e) { return !e.is_dir && is_set_head(e.name); });

    // The order of these calls is the tour order; the number in a picture's name does not set it,
    // as 09 comes before 08.
    add(K::List, "01-list.png");
    // Copied, not moved, because the Compressed shot near the end marks the same entries.
    if (!marked.empty()) add(K::Menu, "02-menu.png", marked);
    add_on(K::Preview, "03-preview.png", image);
    add_on(K::Properties, "04-properties.png", folder);
    add_on(K::Text, "05-text.png", text);
    add(K::Sort, "07-sort.png");
    if (ftp_named) add(K::Ftp, "09-ftp.png");
    add(K::Theme, "08-theme.png");
    add(K::Share, "12-share.png");
    add(K::Analyze, "13-analyze.png");
    add(K::Ports, "14-ports.png");
    add(K::Settings, "15-settings.png");
    add(K::SettingsBottom, "17-settings-bottom.png");
    add(K::Help, "18-help.png");
    add(K::HelpScrolled, "19-help-scrolled.png");
    add(K::About, "16-about.png");
    add(K::Keyboard, "06-keyboard.png");
    add_on(K::Extract, "10-extract.png", zip);
    add_on(K::Extracted, "11-extracted.png", zip);
    add_on(K::DeleteSet, "23-delete-set.png", sheet);
    add_on(K::DeleteMedia, "24-delete-media.png", sheet);
    const FsEntry* list =
        first_where(entries, [](const FsEntry& e) { return !e.is_dir && e.name == kGameListFile; });
    const FsEntry* disc =
        first_where(entries, [](const FsEntry& e) { return !e.is_dir && disc_name(e.name); });
    // A disc or a game list is enough for the menu, but the clean-up question needs the list
    // itself.
    if (list || disc) add(K::GamesMenu, "25-games-menu.png");
    add_on(K::CleanConfirm, "26-clean-confirm.png", list);
    if (file) {
        // The first three files, marked.
        std::vector<std::string> files;
        for (const FsEntry& e : entries)
            if (!e.is_dir && files.size() < 3) files.push_back(e.path);
        add(K::Checksums, "20-checksums.png", std::move(files));
    }
    add(K::Leftovers, "21-leftovers.png");
    if (!marked.empty()) add(K::Compressed, "22-compressed.png", marked);
    return plan;
}

std::optional<FtpTarget> parse_ftp_target(std::string_view value) {
    std::size_t colon = value.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    FtpTarget t{std::string(value.substr(0, colon)), 21};
    std::string_view port = value.substr(colon + 1);
    if (port.starts_with('+')) port.remove_prefix(1);
    std::uint16_t n = 0;
    auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), n);
    // The number must use up the whole text and fit 16 bits: "nas:2121" gives 2121, while "nas:",
    // "nas:21x" and "nas:70000" keep 21.
    if (ec == std::errc() && end == port.data() + port.size()) t.port = n;
    return t;
}
