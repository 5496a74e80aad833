// Frame sequence: background, the current screen (modal screens over the list),
// busy notice and toast on top.
#include "ui/draw.h"
#include "ui/platform_gfx.h"

// Reached only from the default branch of draw_frame, so the page screens drawn there never get an
// overlay here; the plain list screen falls to default and adds nothing.
void draw_overlays_for_screen(AppState& st) {
    switch (st.screen) {
    case Screen::MenuScreen: draw_menu_overlay(st); break;
    case Screen::SortScreen: draw_sort_overlay(st); break;
    case Screen::ThemeScreen: draw_theme_overlay(st); break;
    case Screen::TextEntryScreen: draw_text_entry_overlay(st); break;
    case Screen::ConfirmScreen: draw_confirm_overlay(st); break;
    case Screen::PropertiesScreen: draw_properties_overlay(st); break;
    case Screen::ProgressScreen: draw_progress_overlay(st); break;
    case Screen::HelpScreen: draw_help_overlay(st); break;
    default: break;
    }
}

// Follows whatever screen was drawn, so a running task or a pending FTP operation shows on full
// pages too, and the toast goes over the busy notice.
void draw_global_overlays(AppState& st) {
    if (st.ftp_pending || st.task) draw_busy_notice(st);
    draw_toast(st);
}

void draw_frame(AppState& st) {
    prepare_frame_font(st);
    BeginDrawing();
    draw_background(st);
    switch (st.screen) {
    case Screen::FtpScreen: draw_ftp_page(st); break;
    case Screen::PreviewScreen: draw_preview_page(st); break;
    case Screen::ShareScreen: draw_share_page(st); break;
    case Screen::StorageScreen: draw_storage_page(st); break;
    case Screen::PortsScreen: draw_ports_page(st); break;
    case Screen::SettingsScreen: draw_settings_page(st); break;
    case Screen::AboutScreen: draw_about_page(st); break;
    default:
        // A modal screen redraws the page it was opened from underneath itself: the FTP page for
        // its menu, the storage page for the prompt about removing empty folders, and the list
        // otherwise. Another modal opened from a full page needs its own case here.
        if (st.screen == Screen::MenuScreen && st.menu_from_ftp) draw_ftp_page(st);
        else if (st.screen == Screen::ConfirmScreen && st.confirm &&
                 st.confirm->kind == ConfirmKind::RemoveEmptyFolders)
            draw_storage_page(st);
        else draw_list_screen(st);
        draw_overlays_for_screen(st);
    }
    draw_global_overlays(st);
    EndDrawing();
}

void draw_app(AppState& st) { draw_frame(st); }
