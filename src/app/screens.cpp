/*
 * Ties every screen code to its input handler, paint function and glyph source in one constant
 * table, then builds whole frames from it. Compile-time checks match each row's position to its
 * code, so a lookup is plain indexing. Painting runs from back to front: background, the page
 * under a modal, the screen itself, then the notices. Glyph collection walks the same table, so a
 * screen added there takes part in both.
 */
#include "app/screens.h"
#include "fileops/storage.h"
#include "ports/ports.h"
#include "screens/about.h"
#include "screens/checksums.h"
#include "screens/confirm.h"
#include "screens/ftp.h"
#include "screens/help.h"
#include "screens/list.h"
#include "screens/menu.h"
#include "screens/ports.h"
#include "screens/preview.h"
#include "screens/progress.h"
#include "screens/properties.h"
#include "screens/settings.h"
#include "screens/share.h"
#include "screens/sort.h"
#include "screens/storage.h"
#include "screens/text_entry.h"
#include "screens/theme.h"
#include "screens/views.h"
#include "state/state.h"
#include "ui/font.h"

namespace {
// Handler is a template argument, so each instantiation is a plain function whose address fits the
// table's three-argument input pointer; the frame time is dropped.
template <void (*Handler)(AppState&, const InputFrame&)>
void without_dt(AppState& st, const InputFrame& in, double) {
    Handler(st, in);
}

// One row per Screen, in the order of its codes.
constexpr ScreenEntry kScreens[] = {
    {Screen::ListScreen, list_screen_input, paint_list_screen, false, list_glyphs},
    {Screen::MenuScreen, without_dt<menu_screen_input>, paint_menu_overlay, true, nullptr},
    {Screen::SortScreen, without_dt<sort_screen_input>, paint_sort_overlay, true, nullptr},
    {Screen::ThemeScreen, without_dt<theme_screen_input>, paint_theme_overlay, true, nullptr},
    {Screen::FtpScreen, without_dt<ftp_screen_input>, paint_ftp, false, nullptr},
    {Screen::TextEntryScreen, text_entry_input, paint_text_entry_overlay, true, text_entry_glyphs},
    {Screen::ConfirmScreen, without_dt<confirm_screen_input>, paint_confirm_overlay, true, confirm_glyphs},
    {Screen::PreviewScreen, preview_input, paint_preview_page, false, preview_glyphs},
    {Screen::PropertiesScreen, without_dt<properties_screen_input>, paint_properties_overlay, true,
     properties_glyphs},
    {Screen::ProgressScreen, nullptr, paint_progress_overlay, true, nullptr},
    {Screen::HelpScreen, without_dt<help_screen_input>, paint_help_overlay, true, nullptr},
    {Screen::ShareScreen, without_dt<share_screen_input>, paint_share_page, false, share_glyphs},
    {Screen::StorageScreen, without_dt<storage_screen_input>, paint_storage_page, false, storage_glyphs},
    {Screen::PortsScreen, without_dt<ports_screen_input>, paint_ports, false, ports_glyphs},
    {Screen::SettingsScreen, without_dt<settings_screen_input>, paint_settings_page, false, settings_glyphs},
    {Screen::AboutScreen, without_dt<about_screen_input>, paint_about_page, false, about_glyphs},
    {Screen::ChecksumsScreen, without_dt<checksums_screen_input>, paint_checksums_page, false,
     checksums_glyphs},
};

constexpr bool in_code_order() {
    for (std::size_t i = 0; i < std::size(kScreens); ++i)
        if (static_cast<std::size_t>(kScreens[i].screen) != i) return false;
    return true;
}
static_assert(in_code_order(), "kScreens must list every Screen in the order of its codes");
// The order check alone would pass a table that stops early, since the rows present still match;
// the count catches a Screen without a row.
static_assert(std::size(kScreens) == static_cast<std::size_t>(kScreenCount));
} // namespace

const ScreenEntry& screen_entry(Screen s) {
    auto i = static_cast<std::size_t>(s);
    // A code past the table falls back to row 0, the list, so the reference returned is valid for
    // any value.
    return kScreens[i < std::size(kScreens) ? i : 0];
}

void paint_frame(const AppState& st, Painter& p) {
    paint_background(st, p);
    const ScreenEntry& e = screen_entry(st.screen);
    if (e.over_list) {
        Screen under = Screen::ListScreen;
        // Only the menu and the confirmation can sit on another page than the list; st.confirm is
        // tested before its kind is read.
        if (st.screen == Screen::MenuScreen && st.menu_from_ftp)
            under = Screen::FtpScreen;
        else if (st.screen == Screen::ConfirmScreen && st.confirm && returns_to_storage(st.confirm->kind))
            under = Screen::StorageScreen;
        screen_entry(under).paint(st, p);
    }
    e.paint(st, p);
    if (st.ftp_pending || st.task) paint_busy_notice(st, p);
    paint_toast(st, p);
}

const std::vector<int>& collect_glyphs(AppState& st) {
    GlyphOffer o(st.fonts.collector);
    for (const ScreenEntry& e : kScreens)
        if (e.glyphs) e.glyphs(st, o);
    // The toast belongs to no screen, so no row offers its text; it has to be added before
    // finish().
    if (st.toast) o.text(st.toast->text);
    return o.finish();
}
