// The bilingual texts, each defined once here.
#include "texts/texts.h"
#include "base/text.h"

#include <cstdlib>

namespace tr {
// ---- common -----------------------------------------------------------------
const Tr app_title{"VEK 文件管理器 PRO", "VEK Files PRO"};
// Plural unit for a count other than 1; item_one, much further down, holds the form for exactly 1.
// Chinese nouns do not change with the number, so both entries read the same there and differ only
// in English.
const Tr items{"项", "items"};
const Tr on{"开", "on"};
const Tr off{"关", "off"};

// ---- frame loop and jobs ------------------------------------------------------
const Tr done_count{"完成，共", "Done:"};
const Tr cancelled{"已取消", "Cancelled"};
const Tr failed{"失败", "Failed"};
const Tr connection_lost{"连接中断", "Connection lost"};
const Tr extracted{"解压完成", "Extracted"};
// Follows a number directly, so the Chinese text starts with the measure word 个. file_one is the
// singular partner.
const Tr files_unit{"个文件", "files"};
// Extraction that left entries out: written, failed, first failed name, its error.
const Tr zip_password_title{"压缩包密码", "Archive password"};
// Both languages keep the four slots in the same order, because the slots carry no numbers and are
// told apart by position alone. With 12, 1, a.txt and an error text the English reads "12
// extracted · 1 failed: 'a.txt'" and then the error. A translation that needs another order would
// put values in the wrong slots.
const Tr extracted_but_failed{"已解压 {} 个 · {} 个失败：'{}' {}", "{} extracted · {} failed: '{}' {}"};
// The labels for finished work hold no space at the end: a line built the way counted() does it,
// label + " " + n + " " + unit, brings its own.
const Tr copied_label{"已复制", "Copied"};
const Tr moved_label{"已移动", "Moved"};
const Tr uploaded_label{"已上传", "Uploaded"};
// "Copied 41 items · 2 skipped: 'a:b' …"; Chinese puts the count after the verb.
const Tr skipped_word{"跳过", "skipped"};
// A reason, not a whole message. JobEvent has skipped and first_skipped for the entries a
// destination refuses by name, so a count and an example can stand beside it.
const Tr name_not_allowed{"此存储卡不允许这个名称", "this name is not allowed on this card"};
// FAT32 keeps a file's size in 32 bits, so the largest file is 4 GiB minus one byte, 4294967295
// bytes. A file of exactly 4 GiB already fails, hence "or more" in the text.
const Tr too_large_for_fat{"FAT32 存储卡放不下 4 GiB 及以上的文件",
                           "files of 4 GiB or more do not fit on a FAT32 card"};

// ---- kinds and sorting --------------------------------------------------------
const Tr kind_folder{"文件夹", "Folder"};
const Tr sort_name{"名称", "Name"};
const Tr sort_size{"大小", "Size"};
// The Chinese is shorter than that of prop_modified although the English is the same, so the two
// constants cannot be merged without changing what one of the screens says.
const Tr sort_time{"时间", "Modified"};
const Tr sort_type{"类型", "Type"};
const Tr sort{"排序", "Sort"};

// ---- settings -----------------------------------------------------------------
const Tr set_dirs_first{"文件夹优先", "Folders first"};
const Tr set_detail{"详细列表", "Detailed list"};
const Tr set_font_size{"字体大小", "Text size"};
const Tr set_confirm_delete{"删除前确认", "Ask before delete"};
const Tr set_use_trash{"删除进回收站", "Delete to recycle bin"};
const Tr set_auto_sleep{"自动休眠", "Auto sleep"};
const Tr set_swap_ab{"A/B 对换", "Swap A and B"};
const Tr set_swap_xy{"X/Y 对换", "Swap X and Y"};
const Tr set_share_root{"共享目录", "Shared folder"};
const Tr set_open_share{"开放共享（无需密钥）", "Open share (no key)"};
const Tr size_small{"小", "small"};
const Tr size_normal{"中", "normal"};
const Tr size_large{"大", "large"};
const Tr unavailable{"不可用", "unavailable"};
const Tr current_folder{"当前目录", "current folder"};
// This one says that the device lacks the ability; could_not_stay_awake says that an attempt
// failed. Keep them apart, since only the second leaves a reason to try again.
const Tr cannot_stay_awake{"此设备不支持禁止休眠", "This device cannot stay awake"};
const Tr auto_sleep_off{"已禁止自动休眠", "Auto sleep is off"};
const Tr could_not_stay_awake{"禁止休眠失败", "Could not stay awake"};

// ---- list screen ----------------------------------------------------------------
const Tr cannot_preview{"无法预览", "Cannot preview"};

// ---- action menu (codes 0..42) -------------------------------------------------------
const Tr action_labels[43] = {
    {"复制", "Copy"},
    {"剪切", "Cut"},
    {"粘贴", "Paste"},
    {"重命名", "Rename"},
    {"新建文件夹", "New folder"},
    {"新建文件", "New file"},
    {"批量重命名", "Batch rename"},
    {"删除", "Delete"},
    {"属性", "Properties"},
    {"全选", "Select all"},
    {"取消多选", "Clear marks"},
    {"刷新", "Refresh"},
    {"显示隐藏文件", "Hidden files"},
    {"排序方式", "Sort by"},
    {"恢复上次删除", "Restore last delete"},
    {"清空回收站", "Empty recycle bin"},
    {"主题皮肤", "Theme"},
    {"FTP 连接", "Connect to FTP"},
    {"挂载 SMB 共享", "Mount SMB share"},
    {"解压到此处", "Extract here"},
    {"下载到本目录", "Download here"},
    {"上传文件", "Upload file"},
    {"新建远程目录", "New remote folder"},
    {"删除远程文件", "Delete remote file"},
    {"刷新远程列表", "Refresh remote list"},
    {"断开连接", "Disconnect"},
    {"搜索", "Search"},
    {"收藏当前目录", "Bookmark this folder"},
    {"书签", "Bookmarks"},
    {"快速位置", "Places"},
    {"跳转路径", "Go to path"},
    {"按键说明", "Controls"},
    {"局域网传文件", "Send files over Wi-Fi"},
    {"存储分析", "Storage report"},
    {"Ports 管理", "Ports manager"},
    {"设置", "Settings"},
    {"关于", "About"},
    {"退出", "Quit"},
    {"复制", "Copy"}, // the Copy alias
    {"校验和", "Checksums"},
    {"压缩为 zip", "Compress to zip"},
    {"生成 .m3u", "Make .m3u"},
    {"清理游戏列表", "Clean game list"},
};
const Tr in_clipboard{"已放入剪贴板：", "In clipboard:"};
const Tr nothing_to_paste{"没有可粘贴的项目", "Nothing to paste"};
const Tr selected{"已选中", "Selected"};
const Tr refreshed{"已刷新", "Refreshed"};
const Tr quit_question{"退出 VEK 文件管理器 PRO", "Quit VEK Files PRO"};

// Sections below are filled by the features that own them.
// ---- file operations ------------------------------------------------------------
const Tr copying{"正在复制", "Copying"};
// Present tense for work still running; copied_label and moved_label are the forms for when it has
// ended.
const Tr moving{"正在移动", "Moving"};
const Tr rename_to{"重命名为", "Rename to"};
const Tr new_folder_title{"新建文件夹", "New folder"};
const Tr new_file_title{"新建文件", "New file"};
const Tr batch_rename_title{"批量重命名：新名字前缀", "Batch rename: new name"};
const Tr name_cannot_be_empty{"名称不能为空", "Name cannot be empty"};
const Tr rename_failed{"重命名失败", "Rename failed"};
const Tr renamed{"已重命名", "Renamed"};
const Tr create_failed{"创建失败", "Create failed"};
const Tr folder_created{"已创建文件夹", "Folder created"};
const Tr file_created{"已创建文件", "File created"};
const Tr prefix_cannot_be_empty{"前缀不能为空", "Prefix cannot be empty"};
const Tr batch_rename_failed{"批量重命名失败", "Batch rename failed"};
const Tr could_not_start{"无法开始", "Could not start"};
const Tr prop_name{"名称", "Name"};
const Tr prop_path{"路径", "Path"};
const Tr prop_size{"大小", "Size"};
const Tr prop_contains{"包含", "Contains"};
const Tr prop_type{"类型", "Type"};
const Tr prop_modified{"修改时间", "Modified"};
const Tr prop_permissions{"权限", "Permissions"};
// Picked by position: 0 is lower case, 1 capitals, 2 symbols. The page number in AppState,
// osk_page, starts at 0, so reordering these rows would put the wrong name on a page.
const Tr osk_pages[3] = {{"小写", "abc"}, {"大写", "ABC"}, {"符号", "sym"}};
// ---- recycle bin and delete ---------------------------------------------------------
const Tr nothing_to_restore{"没有可恢复的项目", "Nothing to restore"};
const Tr restored{"已恢复", "Restored"};
const Tr empty_trash_message{"清空回收站后无法恢复", "Emptying the recycle bin cannot be undone"};
const Tr trash_emptied{"已清空回收站", "Recycle bin emptied"};
// This message and delete_for_good_message promise opposite things about getting the items back.
// The choice between them has to follow what the delete will really do, or the user agrees to
// something else.
const Tr delete_to_trash_message{"删除后移到回收站，可恢复", "Deleted items go to the recycle bin"};
const Tr delete_for_good_message{"直接删除，不进回收站", "Deleted for good, no recycle bin"};
const Tr moved_to_trash{"已移到回收站", "Moved to the recycle bin"};
const Tr some_failed{"部分删除失败", "Some items failed"};
const Tr deleted{"已删除", "Deleted"};
const Tr delete_failed{"删除失败", "Delete failed"};
const Tr removed_empty_folders{"已删除空目录", "Removed empty folders"};
// The English is blank on purpose: removed_empty_folders already names the folders, so the number
// ends the line, as in "Removed empty folders 3". Chinese still needs its measure word after the
// number.
const Tr folders_unit{"个", ""};
const Tr remove_empty_message{"删除这些空目录？", "Remove these empty folders?"};
// ---- archives --------------------------------------------------------------------
const Tr extracting{"正在解压", "Extracting"};
const Tr extract_into_new{"解压到新建文件夹", "Extract into a new folder"};
// ---- Wi-Fi sharing ----------------------------------------------------------------
const Tr share_start_failed{"无法开启传文件服务", "Cannot start the file server"};
const Tr share_refreshed{"已重新生成地址", "Address refreshed"};
const Tr share_scan{"手机扫二维码传文件", "Scan the code to send files"};
const Tr share_serving{"共享", "Serving"};
const Tr web_key_needed{"扫描掌机上的二维码", "Scan the code shown on the handheld"};
const Tr share_too_long{"地址太长，二维码生成不了", "The address is too long to encode"};
const Tr share_help_open{"同一 Wi-Fi 下用手机浏览器打开上面的地址",
                         "Open the address on a phone in the same Wi-Fi"};
const Tr share_help_ops{"可以浏览、上传、下载、改名、删除和新建文件夹",
                        "Browse, upload, download, rename, delete, make folders"};
// This describes how an upload reaches its place, so the text holds only as long as uploads are
// written under a temporary name and renamed at the end. Change both together.
const Tr share_help_upload{"上传先写临时文件，完成后才改名", "Uploads land as a temp file, then get renamed"};
// The footers spell out button names inside the text. Nothing ties them to the input handling, so
// a key given another job needs its footer edited in both languages.
const Tr share_footer{"B 停止服务并返回 · R3 重新生成地址", "B stops the server · R3 refreshes the address"};
// ---- FTP and SMB ------------------------------------------------------------------
const Tr ftp_host_title{"FTP 主机或地址", "FTP host"};
const Tr ftp_port_title{"FTP 端口", "FTP port"};
const Tr ftp_user_title{"FTP 用户名", "FTP user"};
const Tr ftp_password_title{"FTP 密码", "FTP password"};
const Tr ftp_new_folder_title{"新建远程目录", "New remote folder"};
const Tr ftp_connect_failed{"连接失败", "Connect failed"};
const Tr ftp_listing_failed{"列目录失败", "Listing failed"};
const Tr ftp_connected{"已连接", "Connected"};
const Tr ftp_cannot_enter{"进入失败", "Cannot enter"};
const Tr ftp_refresh_failed{"刷新失败", "Refresh failed"};
const Tr ftp_folder_created{"已新建远程目录", "Remote folder created"};
const Tr ftp_create_failed{"新建失败", "Create failed"};
const Tr ftp_deleted{"已删除", "Deleted"};
const Tr ftp_delete_failed{"删除失败", "Delete failed"};
const Tr ftp_delete_message{"删除服务器上的文件", "Delete on the server"};
const Tr ftp_downloading{"正在下载", "Downloading"};
const Tr ftp_uploading{"正在上传", "Uploading"};
const Tr ftp_pick_file_first{"没有选中本地文件", "Pick a local file first"};
const Tr ftp_done{"完成", "Done"};
const Tr ftp_title{"FTP 连接", "FTP"};
const Tr ftp_folder_empty{"这个目录是空的", "This folder is empty"};
// One hint with two outcomes, depending on the row under the cursor: a file is downloaded, a
// folder is opened. ftp_hint_back is double in the same way, going up a folder or closing the
// connection.
const Tr ftp_hint_open{"下载/进入", "Download/Open"};
const Tr ftp_hint_back{"上级/断开", "Up/Close"};
const Tr ftp_hint_new{"新建目录", "New folder"};
const Tr ftp_connecting{"正在连接", "Connecting"};
const Tr ftp_working{"正在读取远程目录", "Talking to the server"};
// Lower case in English because it is a piece from inside a line, with other text before it and
// the name after it.
const Tr ftp_saved_as{"已保存为", "saved as"};
const Tr ftp_busy_cancel{"按 B 取消", "B cancels"};
const Tr smb_share_title{"SMB 共享，如 //192.168.1.5/roms", "SMB share, e.g. //192.168.1.5/roms"};
const Tr smb_user_title{"SMB 用户名", "SMB user"};
const Tr smb_password_title{"SMB 密码", "SMB password"};
const Tr smb_no_mount_point{"无法创建挂载点", "Cannot create the mount point"};
const Tr smb_no_mount_command{"系统里没有 mount，无法挂载", "This system has no mount command"};
const Tr smb_mount_failed{"挂载失败", "Mount failed"};
const Tr smb_mounted{"已挂载", "Mounted"};
// States the form that smb_share_title asks for. The share has to be named outright, so "." and
// "..", which stand for a position relative to something else, have no place in it.
const Tr smb_bad_share{"共享地址应为 //主机/共享名，不能含 . 或 ..",
                       "A share is //host/share, without . or .. parts"};
// The mount command takes its options as one comma-separated list of key=value pairs. A user name
// such as "ann,ro" would end at the comma and the rest would count as a further option, so both
// signs are refused.
const Tr smb_bad_user{"用户名不能含逗号或等号", "A user name cannot hold \",\" or \"=\""};
// ---- Ports manager ------------------------------------------------------------------
const Tr ports_folder_line{"Ports: ", "Ports: "};
const Tr ports_installed{"已安装", "Installed"};
const Tr ports_packages{"待安装包", "Packages"};
const Tr ports_none_installed{"还没有装过 Ports", "No Ports installed yet"};
const Tr ports_no_packages{"收件目录里没有 zip 包", "No zip packages in the inbox"};
// The two footers differ in what A does, uninstall here and install in ports_footer_packages. The
// one drawn must belong to the list on show, since the same press has opposite effects.
const Tr ports_footer_installed{"◀▶ 切换 · A 卸载到回收站 · X 刷新 · B 返回",
                                "◀▶ switch · A uninstall · X refresh · B back"};
const Tr ports_footer_packages{"◀▶ 切换 · A 安装 · X 刷新 · B 返回",
                               "◀▶ switch · A install · X refresh · B back"};
const Tr ports_refreshed{"列表已刷新", "List refreshed"};
const Tr install_failed{"安装失败", "Install failed"};
const Tr ports_ask_uninstall{"卸载到回收站？", "Uninstall to the recycle bin?"};
const Tr ports_ask_unfit{"这个包可能无法在本机运行", "This package may not run on this system"};
// First of two pieces that enclose values: this text, the version needed, ports_glibc_here, the
// version present. The result reads "needs glibc X, this system has Y". The space at the end is
// part of the text, because the value follows directly.
const Tr ports_needs_glibc{"需要 glibc ", "needs glibc "};
const Tr ports_glibc_here{"，本机是 ", ", this system has "};
// Works like the glibc pair, with ports_machine_here as the second piece: "built for X, this
// system is Y". The second pieces are alike in Chinese but differ in English, "has" against "is",
// which is why there are two.
const Tr ports_built_for{"适用于 ", "built for "};
const Tr ports_machine_here{"，本机是 ", ", this system is "};
const Tr btn_install{"安装", "Install"};
const Tr ports_installing{"正在安装", "Installing"};
const Tr ports_uninstalling{"正在卸载", "Uninstalling"};
const Tr btn_uninstall{"卸载", "Uninstall"};
// Starts in lower case, unlike game_list_damaged, so it can follow other words in a line. The two
// are worded differently in Chinese as well.
const Tr ports_game_list_damaged{"游戏列表已损坏，未作修改", "the game list is damaged and was not changed"};
const Tr ports_reserved{"包里的名字是 Ports 文件夹保留的，没有安装",
                        "The package uses a name the ports folder keeps for itself; nothing was installed"};
const Tr uninstall_failed{"卸载失败", "Uninstall failed"};
const Tr ports_uninstalled{"已卸载到回收站", "Moved to the recycle bin"};
// ---- previews, storage, places, help -------------------------------------------------
const Tr empty_file{"空文件", "Empty file"};
const Tr no_preview_for_type{"此类型不支持预览", "No preview for this type"};
const Tr cannot_read_image{"无法读取这张图片", "Cannot read this image"};
const Tr image_too_large{"图片太大，无法预览", "Too large to preview"};
const Tr lines_unit{"行", "lines"};
const Tr preview_footer_text{"B 关闭    ▲▼ 滚动", "B close    ▲▼ scroll"};
// The rows have no key but their position, so the order must match the numbering of the kinds that
// is used to pick one. A new kind needs its row at the same position, and the array size raised.
const Tr storage_kinds[7] = {
    {"图片", "Images"},     {"视频", "Video"}, {"音乐", "Music"}, {"文档", "Docs"},
    {"压缩包", "Archives"}, {"游戏", "Games"}, {"其它", "Other"},
};
const Tr scan_failed{"分析失败", "Scan failed"};
const Tr scanning{"正在扫描…", "Scanning…"};
const Tr capacity{"容量概览", "Capacity"};
const Tr space_used{"已用", "used"};
const Tr space_free{"可用", "free"};
const Tr space_total{"总计", "total"};
// No measure word in the Chinese, unlike files_unit: this form serves as a label by itself, while
// files_unit has to come right after a number.
const Tr report_files{"文件", "files"};
const Tr report_folders{"文件夹", "folders"};
const Tr by_kind{"按类型", "By kind"};
// Blank in English for the same reason as folders_unit: the kind's own name already says what is
// counted, and only Chinese needs a word after the number.
const Tr kind_count_unit{"个", ""};
const Tr largest_files{"最大文件", "Largest files"};
const Tr largest_folders{"最大子目录", "Largest folders"};
const Tr empty_folders{"空目录", "Empty folders"};
const Tr storage_footer{"▲▼ 滚动 · X 删除空目录 · A 重新扫描 · B 返回",
                        "▲▼ scroll · X remove empty folders · A rescan · B back"};
const Tr places_title{"快速位置", "Places"};
const Tr bookmarks_title{"书签", "Bookmarks"};
const Tr no_bookmarks{"还没有书签（菜单里可收藏）", "No bookmarks yet"};
const Tr bookmark_removed{"已取消收藏", "Bookmark removed"};
const Tr bookmarked{"已收藏", "Bookmarked"};
const Tr go_to_path_title{"跳转到路径", "Go to path"};
const Tr no_such_directory{"目录不存在", "No such directory"};
const Tr search_title{"搜索名称包含", "Search name"};
const Tr found{"找到", "Found"};
const Tr help_title{"按键说明", "Controls"};
const Tr help_footer{"▲▼ 滚动 · A / B 关闭", "Up/Down scroll · A / B to close"};
// Row i explains the button in row i of help_keys, which is defined separately below. Row 3,
// "Mark, again to unmark", belongs to "X", and row 9, "Show this panel", to "Select". Add, move or
// remove a row in both arrays at the same position, or every later row explains the wrong button.
// A row missing from one initializer still compiles and leaves an empty entry at the end.
const Tr help_descriptions[14] = {
    {"移动光标", "Move the cursor"},
    {"返回上级目录", "Go to the parent folder"},
    {"打开文件夹或预览", "Open a folder or preview"},
    {"多选，再按一次取消", "Mark, again to unmark"},
    {"打开操作菜单", "Open the action menu"},
    {"上下翻页", "Page up and down"},
    {"跳到首行 / 末行", "First or last row"},
    {"列表 / 详细视图", "Compact or detailed list"},
    {"属性", "Properties"},
    {"显示这份说明", "Show this panel"},
    {"退出应用", "Quit the app"},
    {"名称/大小/时间/类型", "Name, size, time or type"},
    {"左摇杆等同方向键", "The left stick steers too"},
    {"字号与 A/B、X/Y 对换", "Text size and button swaps"},
};
const Tr about_app{"应用", "App"};
const Tr about_version{"版本", "Version"};
const Tr about_author{"作者", "Author"};
const Tr about_system{"系统", "System"};
const Tr about_folder{"当前目录", "Folder"};
const Tr about_storage{"存储", "Storage"};
const Tr about_ports{"Ports 目录", "Ports"};
// Names the folder that holds the settings, as the Chinese text says in full; the action menu's
// own "Settings" entry has different Chinese words.
const Tr about_settings{"设置目录", "Settings"};
const Tr about_footer{"B 返回", "B to go back"};
const Tr settings_footer{"↑↓ 选择 · A 切换 · B 保存并返回", "Up/Down pick · A toggles · B saves and returns"};
// ---- themes, fonts, overlays, keyboard -------------------------------------------------
const Tr theme_title{"主题皮肤", "Theme"};
const Tr theme_saved{"主题已保存", "Theme saved"};
const Tr theme_in_use{"已用", "in use"};
// Moving the cursor already previews a theme, and A is the step that applies it.
const Tr theme_footer{"A 应用  ▲▼ 预览  B 返回", "A apply   D-pad preview   B back"};
const Tr location_prefix{"位置", "At"};
const Tr folder_empty{"这个文件夹是空的", "This folder is empty"};
const Tr folder_word{"文件夹", "folder"};
const Tr marked_word{"已选", "marked"};
const Tr free_word{"可用", "free"};
const Tr hint_open{"打开", "Open"};
const Tr hint_back{"返回", "Back"};
const Tr hint_mark{"多选", "Mark"};
const Tr hint_menu{"菜单", "Menu"};
const Tr hint_page{"翻页", "Page"};
const Tr hint_help{"说明", "Help"};
const Tr hint_quit{"退出", "Quit"};
const Tr menu_title{"操作", "Actions"};
const Tr sort_title{"排序方式", "Sort by"};
const Tr sort_footer{"A 选择  X 换升降序  B 返回", "A choose   X flip order   B back"};
const Tr btn_delete{"删除", "Delete"};
const Tr btn_extract{"解压", "Extract"};
const Tr btn_empty{"清空", "Empty"};
const Tr btn_quit{"退出", "Quit"};
const Tr btn_cancel{"取消", "Cancel"};
const Tr props_title{"属性", "Properties"};
const Tr props_footer{"A / B 关闭", "A / B to close"};
const Tr progress_cancel{"B 取消", "B to cancel"};
// The English time units are abbreviations that read the same for 1 and for many, so they need no
// singular partner such as item_one.
const Tr unit_seconds{"秒", "s"};
const Tr unit_minutes{"分钟", "min"};
const Tr unit_hours{"小时", "h"};
const Tr busy_back{"完成后自动返回列表", "Back when it finishes"};
// Named after what choosing it would do, not after the present state: while hidden files are on
// show, the fitting text is hide_hidden_files.
const Tr show_hidden_files{"显示隐藏文件", "Show hidden files"};
const Tr hide_hidden_files{"隐藏隐藏文件", "Hide hidden files"};
const Tr clipboard_word{"剪贴板", "clipboard"};
const Tr paste_verb{"粘贴", "Paste"};
// A separate verb from paste_verb because pasting a cut clipboard moves the entries, while pasting
// a copied one leaves the originals where they are.
const Tr move_verb{"移动", "Move"};

// ---- help keys (the rows of help_descriptions) -------------------------------------------
const Tr help_keys[14] = {
    {"▲▼ / 摇杆", "▲▼ / stick"},
    {"◀ / B", "◀ / B"},
    {"▶ / A", "▶ / A"},
    {"X", "X"},
    {"Y", "Y"},
    {"L1 / R1", "L1 / R1"},
    {"L2 / R2", "L2 / R2"},
    {"L3", "L3"},
    {"R3", "R3"},
    {"Select", "Select"},
    {"Start", "Start"},
    {"Y → 排序", "Y → Sort"},
    {"摇杆", "Stick"},
    {"设置", "Settings"},
};

// ---- previews ------------------------------------------------------------------------------
const Tr file_gone{"此文件已不存在", "This file no longer exists"};
// "showing the first N lines of [about] M"
const Tr preview_cut_first{"显示前", "showing the first"};
// Second piece of the line sketched above, placed between the two numbers. With 500 of about 2000
// lines, English gives "showing the first 500 lines of about 2000". Chinese names the unit after
// both numbers, so it needs one more piece at the end.
const Tr preview_cut_of{"行，共", "lines of"};
// Optional piece, for a total that is an estimate; an exact total goes without it.
const Tr preview_cut_about{"约", "about"};
// Closes the Chinese line with its unit and brings its own leading space. English has said "lines"
// before the total, so nothing is left to add.
const Tr preview_cut_tail{" 行", ""};

// ---- text entry with a caret ------------------------------------------------------------------
const Tr osk_footer_cursor_on{"A 输入 X 删除 Y 换页 L1/R1 光标 选 空格 S 确定 B 取消",
                              "A type X erase Y page L1/R1 caret Sel space St OK B cancel"};
// X types a space here but erases in osk_footer_cursor_on, and the caret moves with ◀▶ instead of
// L1/R1. Showing the wrong one of the two would have the user delete text when a space was meant.
const Tr osk_footer_cursor_off{"A 确认   B 取消   X 空格   ◀▶ 光标",
                               "A confirm   B cancel   X space   ◀▶ caret"};
// The limit follows this text and bytes_unit closes the line, giving "Path too long, at most N
// bytes".
const Tr path_too_long{"路径过长，最多", "Path too long, at most"};
// Bytes and not characters: in UTF-8 a common Chinese character takes three, so 100 of them use up
// 300 of the limit.
const Tr bytes_unit{"字节", "bytes"};

// ---- image preview: stepping, zoom and pan ---------------------------------------------------
const Tr preview_footer_image_steps{"B 关闭  L1/R1 上/下一张  L2/R2 缩放  方向键 移动  X 旋转  A 还原",
                                    "B close  L1/R1 prev/next  L2/R2 zoom  D-pad pan  X rotate  A reset"};

// ---- undo after a delete ---------------------------------------------------------------------
const Tr undo_hint{"Select 撤销", "Select to undo"};

// ---- singular units ---------------------------------------------------------------------
const Tr item_one{"项", "item"};
const Tr file_one{"个文件", "file"};
// " · 2 links skipped" after an extraction's result.
const Tr link_skipped_one{"跳过 {} 个链接", "{} link skipped"};
// The plural half of a pair for fill_count(), which takes the singular text for n == 1 and this
// one otherwise, so zero gives "0 links skipped". Both halves need their "{}", even the one that
// can only receive a 1.
const Tr links_skipped{"跳过 {} 个链接", "{} links skipped"};

// ---- checksums ----------------------------------------------------------------------------
const Tr computing_checksums{"正在计算校验和…", "Computing checksums…"};
const Tr checksums_title{"校验和", "Checksums"};
// X writes the .sfv into the folder kept in ChecksumsReport, the one the summed files are in.
const Tr checksums_footer{"▲▼ 滚动 · X 保存 .sfv · B 返回", "▲▼ scroll · X Save .sfv · B back"};
// "3 files" above the list; "· 1 folder skipped" after it.
const Tr checksums_files{"{} 个文件", "{} files"};
// The number stands after the colon instead of before a noun, so the line reads correctly for 1 as
// well as for 5 and needs no singular partner.
const Tr checksums_folders_skipped{"跳过的文件夹（只计算文件）：{}", "Folders skipped (files only): {}"};
// An .sfv file lists CRC32 values, so a build without the two digests still has what that format
// needs.
const Tr checksums_no_digests{"此版本不含 MD5 和 SHA-1，只有 CRC32",
                              "MD5 and SHA-1 are not in this build: CRC32 only"};
const Tr checksums_size{"大小", "Size"};
// The English ends in a space because the name or error is joined on directly; the full-width
// Chinese colon already carries its own gap.
const Tr checksums_unreadable{"无法读取：", "Could not read: "};
const Tr checksums_no_files{"没有可计算的文件（文件夹不计算）", "No files to sum (folders are skipped)"};
const Tr saved_to{"已保存到 ", "Saved to "};
const Tr save_failed{"保存失败", "Could not save"};

// ---- Mac leftovers in the storage report ------------------------------------------------------
const Tr mac_leftovers_found{"Mac 残留文件：{} 个，{}", "Mac leftovers: {} files, {}"};
const Tr mac_leftovers_none{"没有找到 Mac 残留文件", "No Mac leftovers found"};
// Stands in for the result while the search runs on its own thread; mac_leftovers_found and
// mac_leftovers_none are the two outcomes.
const Tr mac_leftovers_searching{"正在查找 Mac 残留文件…", "Looking for Mac leftovers…"};
// After the count when the search stopped at its entry limit.
const Tr mac_leftovers_more{"（可能还有更多）", " (maybe more)"};
const Tr mac_leftovers_title{"Mac 残留文件", "Mac leftovers"};
// The number of files goes into the first slot and the figure in brackets into the second, the
// same order as in mac_leftovers_found, so the question can repeat what the report has shown.
const Tr mac_leftovers_question{"把 {} 个 Mac 残留文件（{}）移到回收站？",
                                "Move {} Mac leftovers ({}) to the bin?"};
const Tr mac_leftovers_moved{"已将 {} 个移到回收站", "Moved {} to the bin"};
// The same line as storage_footer with Y added, for a report that has leftovers to move. The other
// keys are written out in both, so a change to one of them has to be made twice.
const Tr storage_footer_leftovers{
    "▲▼ 滚动 · X 删除空目录 · Y 移到回收站 · A 重新扫描 · B 返回",
    "▲▼ scroll · X remove empty folders · Y move them to the bin · A rescan · B back"};
const Tr btn_move_to_bin{"移到回收站", "Move to bin"};
// ---- compress to zip ---------------------------------------------------------------------
// The job's label is followed by the archive's name.
const Tr compressing{"正在压缩…", "Compressing…"};
// "Compressed 2 files", then " · skipped 1 special file" for devices, pipes and sockets.
const Tr compressed{"已压缩", "Compressed"};
// Lower case because it follows " · " behind the main result. It pairs with specials_skipped, and
// the count of special files decides between them, not the count of files compressed.
const Tr special_skipped_one{"已跳过 {} 个特殊文件", "skipped {} special file"};
const Tr specials_skipped{"已跳过 {} 个特殊文件", "skipped {} special files"};
const Tr compress_failed{"压缩失败", "Compression failed"};

// ---- 7z and tar extraction ----
const Tr format_unsupported{"此版本不支持该格式", "not supported in this build"};

// ---- game sets and game lists ------------------------------------------------------------
const Tr delete_set_one{"删除“{}”及其 {} 个轨道文件？", "Delete '{}' and its {} tracks?"};
// The singular depends on the second slot, the number of tracks; the first slot is the name:
// "Delete 'Name' and its 1 track?".
const Tr delete_set_one_track{"删除“{}”及其 {} 个轨道文件？", "Delete '{}' and its {} track?"};
// No noun follows the first slot, so it has to be filled with a finished phrase such as "3 items",
// not with a bare number. The second slot takes the number of files that belong to them.
const Tr delete_sets_many{"删除 {} 及其 {} 个文件？", "Delete {} and their {} files?"};
// Chosen by the file count alone: several sets can have a single further file between them.
const Tr delete_sets_many_one{"删除 {} 及其 {} 个文件？", "Delete {} and their {} file?"};
// The slot names the other set that needs the same file. Deleting a shared file would break that
// set, so it stays and the user is told why.
const Tr set_member_kept{"保留：也属于“{}”", "left alone: also part of '{}'"};
// Counts the files beyond the one named before it: with four kept and one named, it reads "+3
// more".
const Tr set_member_kept_more{"及另外 {} 个文件", "+{} more"};
const Tr delete_media_question{"同时删除其 {} 个图片和视频？", "Also delete its {} images and videos?"};
// Differs from the plural in Chinese too, "or" in place of "and", since a single file cannot be
// both an image and a video. Most pairs here repeat the Chinese text unchanged.
const Tr delete_media_question_one{"同时删除其 {} 个图片或视频？", "Also delete its {} image or video?"};
// Lower case, to be joined behind another result; game_list_cleaned is the capitalised form that
// can stand alone.
const Tr game_list_entries_removed{"已从游戏列表移除 {} 个条目", "removed {} entries from the game list"};
const Tr game_list_entry_removed{"已从游戏列表移除 {} 个条目", "removed {} entry from the game list"};
const Tr game_list_damaged{"游戏列表已损坏，未作更改", "The game list is damaged and was not changed"};
// Says merely that the update did not happen, where game_list_damaged gives the state of the list
// as the cause.
const Tr game_list_not_updated{"游戏列表未更新", "The game list was not updated"};
const Tr games_moved_out{"{} 个游戏已移出此列表的文件夹，其条目已移除",
                         "{} games moved out of this list's folder; their entries were removed"};
const Tr game_moved_out{"{} 个游戏已移出此列表的文件夹，其条目已移除",
                        "{} game moved out of this list's folder; its entry was removed"};
const Tr renamed_files{"已重命名 {} 个文件", "Renamed {} files"};
// A playlist finds its files by relative path. If it lists "discs/one.chd" and a paste drops every
// file into one folder, that path no longer leads anywhere, so files from subfolders are left out
// and counted here.
const Tr clipboard_left_out{"子文件夹中的 {} 个文件未放入（粘贴会打乱播放列表）",
                            "{} files in subfolders left out (a paste would flatten them)"};
const Tr clipboard_left_out_one{"子文件夹中的 {} 个文件未放入（粘贴会打乱播放列表）",
                                "{} file in a subfolder left out (a paste would flatten it)"};

// ---- discs and game lists ----
// "{}" stands for the name or the number, in order.
const Tr m3u_created{"已创建“{}”（{} 张光盘）", "Created '{}' ({} discs)"};
const Tr m3u_failed{"无法生成 .m3u", "Could not make the .m3u"};
const Tr m3u_no_discs{"没有可用的光盘", "No discs to list"};
// The slot takes the name of the disc. The playlist is put in order by disc number, so a disc
// without one has no place in it.
const Tr m3u_no_number{"没有光盘编号：{}", "No disc number: {}"};
const Tr m3u_other_game{"不是同一款游戏：{}", "Not the same game: {}"};
// Two discs with one number leave their order undecided, the counterpart to a missing number.
const Tr m3u_same_number{"光盘编号重复：{}", "The same disc number twice: {}"};
const Tr m3u_other_folder{"光盘不在同一文件夹：{}", "Discs in different folders: {}"};
const Tr m3u_exists{"已存在：{}", "Already exists: {}"};
const Tr game_list_none{"游戏列表中没有失效的条目", "No entries whose file is gone"};
const Tr game_list_question_one{"移除 {} 个文件已不存在的条目？", "Remove {} entry whose file is gone?"};
const Tr game_list_question{"移除 {} 个文件已不存在的条目？", "Remove {} entries whose file is gone?"};
const Tr game_list_cleaned_one{"已从游戏列表移除 {} 个条目", "Removed {} entry from the game list"};
const Tr game_list_cleaned{"已从游戏列表移除 {} 个条目", "Removed {} entries from the game list"};
// This text, game_list_no_root and game_list_damaged are separate causes with the same ending: the
// file was left as it was. They are true only if the check comes before any writing.
const Tr game_list_not_utf8{"游戏列表不是 UTF-8 文本，未作更改",
                            "The game list is not UTF-8 text and was not changed"};
const Tr game_list_no_root{"游戏列表缺少 gameList 根元素，未作更改",
                           "The game list has no gameList root and was not changed"};
const Tr game_list_failed{"无法清理游戏列表", "Could not clean the game list"};
// "Remove" and not "Delete": entries are taken out of a list, and the files they name are already
// gone.
const Tr btn_remove{"移除", "Remove"};

} // namespace tr

// Decides the language from a setting such as an environment value: true means Chinese. No value
// or a malformed one gives Chinese, matching the default of AppState::lang_zh. Otherwise only a
// leading "zh" in any letter case counts: "zh_CN.UTF-8" and "ZH" give true, "en_US" and the single
// letter "z" give false.
bool lang_zh_from_value(const char* v) {
    // Has to come first: building a string_view from a null pointer is undefined behaviour.
    if (!v) return true;
    std::string_view s(v);
    // Text that is not UTF-8 is treated like a missing value, not like a foreign language, so it
    // falls back to Chinese instead of English.
    if (!valid_utf8(s)) return true;
    // Lowering ASCII letters is enough, because the prefix compared below is plain ASCII.
    std::string l = to_lower_ascii(s);
    // Compares the first two bytes and ignores the rest, so region, script and encoding do not
    // matter: "zh_tw" and "zh-hans" both pass.
    return l.size() >= 2 && l.compare(0, 2, "zh") == 0;
}

// An unset variable makes getenv return null, which is passed on as it is and ends up as Chinese.
// The returned pointer belongs to the environment and is used within this call without being kept.
// The variable is read again at each call, and the usual LANG is not consulted.
bool lang_zh_from_env() {
    return lang_zh_from_value(std::getenv("MORVEL_LANG"));
}
