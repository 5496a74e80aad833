// Every bilingual text of the program, declared here and defined once in texts.cpp.
#pragma once
#include "texts/tr.h"

namespace tr {
// ---- common -----------------------------------------------------------------
extern const Tr app_title;
// A const at namespace scope has internal linkage unless extern comes first, so texts.cpp must
// have these declarations in view for its definitions to be the ones other files link to. A text
// that is declared and used but not defined fails only at link time.
extern const Tr items;
extern const Tr on;
extern const Tr off;

// ---- frame loop and jobs ------------------------------------------------------
extern const Tr done_count;
// A Tr owns no characters, it only holds two views. Its definition must therefore point at storage
// that lives as long as the program, as string literals do; pick() hands out views of that same
// storage and copies nothing.
extern const Tr cancelled;
extern const Tr failed;
extern const Tr connection_lost;
extern const Tr extracted;
// count_with_unit writes the number and one space in front of the unit it is given, so a text used
// there must hold neither: a leading space would show up as a double one.
extern const Tr files_unit;
extern const Tr zip_password_title;
extern const Tr extracted_but_failed;
extern const Tr copied_label;
extern const Tr moved_label;
extern const Tr uploaded_label;
extern const Tr skipped_word;
extern const Tr name_not_allowed;
extern const Tr too_large_for_fat;

// ---- kinds and sorting --------------------------------------------------------
extern const Tr kind_folder;
extern const Tr sort_name;
extern const Tr sort_size;
extern const Tr sort_time;
extern const Tr sort_type;
extern const Tr sort;

// ---- settings -----------------------------------------------------------------
extern const Tr set_dirs_first;
// Both halves of a Tr are string_views, which promise no terminating zero. A C function such as
// printf or raylib's text calls needs a std::string made from the picked view, or the length
// passed along.
extern const Tr set_detail;
extern const Tr set_font_size;
extern const Tr set_confirm_delete;
extern const Tr set_use_trash;
extern const Tr set_auto_sleep;
extern const Tr set_swap_ab;
extern const Tr set_swap_xy;
extern const Tr set_share_root;
extern const Tr set_open_share;
// Three names for a size, and text_scale_for in ui/font.cpp has three steps as well: 0.88 for the
// value 0, 1.12 for 2 and 1.0 for anything else.
extern const Tr size_small;
extern const Tr size_normal;
extern const Tr size_large;
extern const Tr unavailable;
extern const Tr current_folder;
extern const Tr cannot_stay_awake;
extern const Tr auto_sleep_off;
extern const Tr could_not_stay_awake;

// ---- list screen ----------------------------------------------------------------
extern const Tr cannot_preview;

// ---- action menu (codes 0..42) -------------------------------------------------------
extern const Tr action_labels[43];
extern const Tr in_clipboard;
extern const Tr nothing_to_paste;
extern const Tr selected;
extern const Tr refreshed;
extern const Tr quit_question;

// ---- file operations ------------------------------------------------------------
extern const Tr copying;
extern const Tr moving;
extern const Tr rename_to;
extern const Tr new_folder_title;
extern const Tr new_file_title;
extern const Tr batch_rename_title;
extern const Tr name_cannot_be_empty;
extern const Tr rename_failed;
extern const Tr renamed;
extern const Tr create_failed;
extern const Tr folder_created;
extern const Tr file_created;
extern const Tr prefix_cannot_be_empty;
extern const Tr batch_rename_failed;
extern const Tr could_not_start;
extern const Tr prop_name;
extern const Tr prop_path;
extern const Tr prop_size;
extern const Tr prop_contains;
extern const Tr prop_type;
extern const Tr prop_modified;
extern const Tr prop_permissions;
// Valid indexes are 0 to 2. Each page is a Tr of its own, so the page is indexed first and the
// language picked second, and the two languages can hold different characters on the same page.
extern const Tr osk_pages[3];
// ---- recycle bin and delete ---------------------------------------------------------
extern const Tr nothing_to_restore;
extern const Tr restored;
extern const Tr empty_trash_message;
extern const Tr trash_emptied;
extern const Tr delete_to_trash_message;
extern const Tr delete_for_good_message;
extern const Tr moved_to_trash;
extern const Tr some_failed;
extern const Tr deleted;
extern const Tr delete_failed;
extern const Tr removed_empty_folders;
extern const Tr folders_unit;
extern const Tr remove_empty_message;
// ---- archives --------------------------------------------------------------------
extern const Tr extracting;
extern const Tr extract_into_new;
// ---- Wi-Fi sharing ----------------------------------------------------------------
extern const Tr share_start_failed;
extern const Tr share_refreshed;
extern const Tr share_scan;
extern const Tr share_serving;
extern const Tr web_key_needed;
extern const Tr share_too_long;
extern const Tr share_help_open;
extern const Tr share_help_ops;
extern const Tr share_help_upload;
extern const Tr share_footer;
// ---- FTP and SMB ------------------------------------------------------------------
extern const Tr ftp_host_title;
extern const Tr ftp_port_title;
extern const Tr ftp_user_title;
extern const Tr ftp_password_title;
extern const Tr ftp_new_folder_title;
extern const Tr ftp_connect_failed;
extern const Tr ftp_listing_failed;
extern const Tr ftp_connected;
extern const Tr ftp_cannot_enter;
extern const Tr ftp_refresh_failed;
extern const Tr ftp_folder_created;
extern const Tr ftp_create_failed;
extern const Tr ftp_deleted;
extern const Tr ftp_delete_failed;
extern const Tr ftp_delete_message;
extern const Tr ftp_downloading;
extern const Tr ftp_uploading;
extern const Tr ftp_pick_file_first;
extern const Tr ftp_done;
extern const Tr ftp_title;
extern const Tr ftp_folder_empty;
extern const Tr ftp_hint_open;
extern const Tr ftp_hint_back;
extern const Tr ftp_hint_new;
extern const Tr ftp_connecting;
extern const Tr ftp_working;
extern const Tr ftp_saved_as;
extern const Tr ftp_busy_cancel;
extern const Tr smb_share_title;
extern const Tr smb_user_title;
extern const Tr smb_password_title;
extern const Tr smb_no_mount_point;
extern const Tr smb_no_mount_command;
extern const Tr smb_mount_failed;
extern const Tr smb_mounted;
extern const Tr smb_bad_share;
extern const Tr smb_bad_user;
// ---- Ports manager ------------------------------------------------------------------
extern const Tr ports_folder_line;
extern const Tr ports_installed;
extern const Tr ports_packages;
extern const Tr ports_none_installed;
extern const Tr ports_no_packages;
extern const Tr ports_footer_installed;
extern const Tr ports_footer_packages;
extern const Tr ports_refreshed;
extern const Tr install_failed;
extern const Tr ports_ask_uninstall;
extern const Tr ports_ask_unfit;
extern const Tr ports_needs_glibc;
extern const Tr ports_glibc_here;
extern const Tr ports_built_for;
extern const Tr ports_machine_here;
extern const Tr btn_install;
extern const Tr ports_installing;
extern const Tr ports_uninstalling;
extern const Tr btn_uninstall;
// A separate text from game_list_damaged further down: rewording one leaves the other as it was.
extern const Tr ports_game_list_damaged;
extern const Tr ports_reserved;
extern const Tr uninstall_failed;
extern const Tr ports_uninstalled;
// ---- previews, storage, places, help -------------------------------------------------
extern const Tr empty_file;
extern const Tr no_preview_for_type;
extern const Tr cannot_read_image;
extern const Tr image_too_large;
extern const Tr lines_unit;
extern const Tr preview_footer_text;
// The index alone decides which label is shown, so the order of the definition matters as much as
// its words: swapping two entries swaps the labels of two kinds. A definition with fewer than
// seven initialisers still compiles and leaves the rest empty in both languages, while an eighth
// is a compile error.
extern const Tr storage_kinds[7];
extern const Tr scan_failed;
extern const Tr scanning;
extern const Tr capacity;
extern const Tr space_used;
extern const Tr space_free;
extern const Tr space_total;
extern const Tr report_files;
extern const Tr report_folders;
extern const Tr by_kind;
extern const Tr kind_count_unit;
extern const Tr largest_files;
extern const Tr largest_folders;
extern const Tr empty_folders;
extern const Tr storage_footer;
extern const Tr places_title;
extern const Tr bookmarks_title;
extern const Tr no_bookmarks;
extern const Tr bookmark_removed;
extern const Tr bookmarked;
extern const Tr go_to_path_title;
extern const Tr no_such_directory;
extern const Tr search_title;
extern const Tr found;
extern const Tr help_title;
extern const Tr help_footer;
// Row i belongs with help_keys[i] below. The two tables must keep the same length and order: a row
// inserted in only one of them pairs every later key with the wrong description. Both bounds are
// written out, so a new row means changing 14 in both declarations and in both definitions.
extern const Tr help_descriptions[14];
// From here to about_settings these are the labels of the eight rows built by about_rows in
// ui/about.cpp, in the same order. They follow the language; the value beside this first one does
// not, as it is always the Chinese half of app_title.
extern const Tr about_app;
extern const Tr about_version;
extern const Tr about_author;
extern const Tr about_system;
extern const Tr about_folder;
// The value beside this label is the available and the total space with a slash between them, or
// "-" when the state holds no disk space, so the label has to read well with both.
extern const Tr about_storage;
extern const Tr about_ports;
extern const Tr about_settings;
extern const Tr about_footer;
extern const Tr settings_footer;
// ---- themes, fonts, overlays, keyboard -------------------------------------------------
extern const Tr theme_title;
extern const Tr theme_saved;
extern const Tr theme_in_use;
extern const Tr theme_footer;
extern const Tr location_prefix;
extern const Tr folder_empty;
extern const Tr folder_word;
extern const Tr marked_word;
extern const Tr free_word;
extern const Tr hint_open;
extern const Tr hint_back;
extern const Tr hint_mark;
extern const Tr hint_menu;
extern const Tr hint_page;
extern const Tr hint_help;
extern const Tr hint_quit;
extern const Tr menu_title;
extern const Tr sort_title;
extern const Tr sort_footer;
extern const Tr btn_delete;
extern const Tr btn_extract;
extern const Tr btn_empty;
extern const Tr btn_quit;
extern const Tr btn_cancel;
extern const Tr props_title;
extern const Tr props_footer;
extern const Tr progress_cancel;
extern const Tr unit_seconds;
extern const Tr unit_minutes;
extern const Tr unit_hours;
extern const Tr busy_back;
extern const Tr show_hidden_files;
extern const Tr hide_hidden_files;
extern const Tr clipboard_word;
extern const Tr paste_verb;
extern const Tr move_verb;

// ---- help keys (the rows of help_descriptions) -------------------------------------------
extern const Tr help_keys[14];

// ---- previews ------------------------------------------------------------------------------
extern const Tr file_gone;
extern const Tr preview_cut_first;
// Where one sentence is put together from several texts, each piece is picked on its own. Every
// pick() for that sentence must get the same lang_zh, or the result mixes the two languages.
extern const Tr preview_cut_of;
extern const Tr preview_cut_about;
extern const Tr preview_cut_tail;

// ---- text entry with a caret ------------------------------------------------------------------
extern const Tr osk_footer_cursor_on;
extern const Tr osk_footer_cursor_off;
extern const Tr path_too_long;
extern const Tr bytes_unit;

// ---- image preview: stepping, zoom and pan ---------------------------------------------------
extern const Tr preview_footer_image_steps;

// ---- undo after a delete ---------------------------------------------------------------------
extern const Tr undo_hint;

// ---- singular units ---------------------------------------------------------------------
extern const Tr item_one;
// count_with_unit takes the singular first and the plural second. Both are plain Tr values, so the
// compiler accepts them swapped and the wrong form then appears for every number. The singular is
// used for exactly 1; 0 takes the plural.
extern const Tr file_one;
extern const Tr link_skipped_one;
extern const Tr links_skipped;

// ---- checksums ----------------------------------------------------------------------------
extern const Tr computing_checksums;
extern const Tr checksums_title;
extern const Tr checksums_footer;
extern const Tr checksums_files;
extern const Tr checksums_folders_skipped;
extern const Tr checksums_no_digests;
extern const Tr checksums_size;
extern const Tr checksums_unreadable;
extern const Tr checksums_no_files;
extern const Tr saved_to;
extern const Tr save_failed;

// ---- Mac leftovers in the storage report ------------------------------------------------------
extern const Tr mac_leftovers_found;
extern const Tr mac_leftovers_none;
extern const Tr mac_leftovers_searching;
extern const Tr mac_leftovers_more;
extern const Tr mac_leftovers_title;
extern const Tr mac_leftovers_question;
extern const Tr mac_leftovers_moved;
extern const Tr storage_footer_leftovers;
extern const Tr btn_move_to_bin;
// ---- compress to zip ---------------------------------------------------------------------
extern const Tr compressing;
extern const Tr compressed;
extern const Tr special_skipped_one;
extern const Tr specials_skipped;
extern const Tr compress_failed;

// ---- 7z and tar extraction ----
extern const Tr format_unsupported;

// ---- game sets and game lists ------------------------------------------------------------
// "{}" stands for a name or a number, in order.
extern const Tr delete_set_one; // a head's name and its tracks
// Slots are filled by position, so the Chinese and the English half must hold the same number of
// "{}" and mean the same thing by each one. A translation that would like the second value first
// has to be reworded, since swapping the slots would swap the values.
extern const Tr delete_set_one_track;
// The first slot receives a finished phrase, not a bare number: items_text(3, false) already
// returns "3 items". The text around the slot must not add a unit of its own.
extern const Tr delete_sets_many; // "3 items" and the files going with them
extern const Tr delete_sets_many_one;
extern const Tr set_member_kept; // the other sheet's name
extern const Tr set_member_kept_more;
extern const Tr delete_media_question;
extern const Tr delete_media_question_one;
extern const Tr game_list_entries_removed;
// The singular is a whole text here and not just a unit, because count_with_unit can only put a
// number in front of a word. A sentence whose other words change with the number needs both forms
// written out, and a change of wording has to be made in both.
extern const Tr game_list_entry_removed;
extern const Tr game_list_damaged;
extern const Tr game_list_not_updated;
extern const Tr games_moved_out;
extern const Tr game_moved_out;
extern const Tr renamed_files;
extern const Tr clipboard_left_out;
extern const Tr clipboard_left_out_one;

// "1 item" / "2 items".
inline std::string items_text(std::uint64_t n, bool lang_zh) {
    // Zero takes the plural: n = 0 gives "0 " and items, n = 1 gives "1 " and item_one, n = 2
    // gives "2 " and items. The result is a string of its own, so it may be stored, but it stays
    // in the language passed here if the setting changes later.
    return count_with_unit(n, item_one, items, lang_zh);
}

// ---- discs and game lists ----
extern const Tr m3u_created;
extern const Tr m3u_failed;
extern const Tr m3u_no_discs;
extern const Tr m3u_no_number;
extern const Tr m3u_other_game;
extern const Tr m3u_same_number;
extern const Tr m3u_other_folder;
extern const Tr m3u_exists;
extern const Tr game_list_none;
// One of a pair with game_list_question: the caller chooses by the number, as neither text can
// adapt itself.
extern const Tr game_list_question_one;
extern const Tr game_list_question;
extern const Tr game_list_cleaned_one;
extern const Tr game_list_cleaned;
extern const Tr game_list_not_utf8;
extern const Tr game_list_no_root;
extern const Tr game_list_failed;
extern const Tr btn_remove;

} // namespace tr
