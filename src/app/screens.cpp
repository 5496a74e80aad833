#include "app/screens.h"
#include "app/app.h"
#include "app/settings_screen.h"
#include "fileops/storage.h"
#include "net/share.h"
#include "ui/about.h"
#include "ui/help.h"
#include "ui/preview.h"
#include "ui/textentry.h"
#include "ui/views.h"

void paint_frame(const AppState& st, Painter& p) {
    paint_background(st, p);
    switch (st.screen) {
    case Screen::FtpScreen: paint_ftp_page(st, p); break;
    case Screen::PreviewScreen: paint_preview_page(st, p); break;
    case Screen::ShareScreen: paint_share_page(st, p); break;
    case Screen::StorageScreen: paint_storage_page(st, p); break;
    case Screen::PortsScreen: paint_ports_page(st, p); break;
    case Screen::SettingsScreen: paint_settings_page(st, p); break;
    case Screen::AboutScreen: paint_about_page(st, p); break;
    default:
        if (st.screen == Screen::MenuScreen && st.menu_from_ftp) paint_ftp_page(st, p);
        else paint_list_screen(st, p);
        switch (st.screen) {
        case Screen::MenuScreen: paint_menu_overlay(st, p); break;
        case Screen::SortScreen: paint_sort_overlay(st, p); break;
        case Screen::ThemeScreen: paint_theme_overlay(st, p); break;
        case Screen::TextEntryScreen: paint_text_entry_overlay(st, p); break;
        case Screen::ConfirmScreen: paint_confirm_overlay(st, p); break;
        case Screen::PropertiesScreen: paint_properties_overlay(st, p); break;
        case Screen::ProgressScreen: paint_progress_overlay(st, p); break;
        case Screen::HelpScreen: paint_help_overlay(st, p); break;
        default: break;
        }
    }
    if (st.ftp_pending || st.task) paint_busy_notice(st, p);
    paint_toast(st, p);
}
