// Every bilingual text of the program.
#pragma once
#include "app/tr.h"

namespace tr {
// ---- common -----------------------------------------------------------------
inline constexpr Tr app_title{"VEK 文件管理器 PRO", "VEK Files PRO"};
// The plural form; item_one near the end is its singular. Chinese has one form, 项, for both. As in
// every pair here, Chinese comes first and English second; swapping them still compiles and shows
// the wrong language.
inline constexpr Tr items{"项", "items"};
inline constexpr Tr on{"开", "on"};
inline constexpr Tr off{"关", "off"};

// ---- frame loop and jobs ------------------------------------------------------
inline constexpr Tr done_count{"完成，共", "Done:"};
// The Chinese ends in 共, "in total", and the English in a colon, so both read as unfinished until
// a count follows. Use ftp_done for a plain "Done".
inline constexpr Tr cancelled{"已取消", "Cancelled"};
inline constexpr Tr failed{"失败", "Failed"};
inline constexpr Tr connection_lost{"连接中断", "Connection lost"};
inline constexpr Tr extracted{"解压完成", "Extracted"};
// Plural of file_one. The Chinese carries its own measure word, so a number can stand directly
// before it.
inline constexpr Tr files_unit{"个文件", "files"};
// Extraction that left entries out: written, failed, first failed name, its error.
inline constexpr Tr zip_password_title{"压缩包密码", "Archive password"};
// Both languages hold four {} in the order given above. The marks carry no index, so a translation
// that needs another word order must be reworded, not reordered. With 12 written and 1 failed, the
// English begins "12 extracted · 1 failed:".
inline constexpr Tr extracted_but_failed{"已解压 {} 个 · {} 个失败：'{}' {}",
                                         "{} extracted · {} failed: '{}' {}"};
inline constexpr Tr copied_label{"已复制", "Copied"};
inline constexpr Tr moved_label{"已移动", "Moved"};
inline constexpr Tr uploaded_label{"已上传", "Uploaded"};
// "Copied 41 items · 2 skipped: 'a:b' …"; Chinese puts the count after the verb.
inline constexpr Tr skipped_word{"跳过", "skipped"};
// Lower case in English, because it stands as the reason at the end of a longer line, after the
// quoted name. too_large_for_fat is written the same way.
inline constexpr Tr name_not_allowed{"此存储卡不允许这个名称", "this name is not allowed on this card"};
// FAT32 keeps a file's size in 32 bits, so the largest file is 4,294,967,295 bytes. A file of
// exactly 4 GiB is already one byte too big, hence "or more".
inline constexpr Tr too_large_for_fat{"FAT32 存储卡放不下 4 GiB 及以上的文件",
                                      "files of 4 GiB or more do not fit on a FAT32 card"};

// ---- kinds and sorting --------------------------------------------------------
inline constexpr Tr kind_folder{"文件夹", "Folder"};
inline constexpr Tr kind_image{"图片", "Image"};
inline constexpr Tr kind_text{"文本", "Text"};
inline constexpr Tr kind_audio{"音频", "Audio"};
inline constexpr Tr kind_video{"视频", "Video"};
inline constexpr Tr kind_archive{"压缩包", "Archive"};
inline constexpr Tr kind_binary{"二进制", "Binary"};
inline constexpr Tr kind_file{"文件", "File"};
inline constexpr Tr sort_name{"名称", "Name"};
inline constexpr Tr sort_size{"大小", "Size"};
// English names the timestamp that is meant, while the Chinese says only "time". prop_modified
// spells it out in both languages.
inline constexpr Tr sort_time{"时间", "Modified"};
inline constexpr Tr sort_type{"类型", "Type"};
inline constexpr Tr sort{"排序", "Sort"};

// ---- settings -----------------------------------------------------------------
inline constexpr Tr set_dirs_first{"文件夹优先", "Folders first"};
inline constexpr Tr set_detail{"详细列表", "Detailed list"};
inline constexpr Tr set_font_size{"字体大小", "Text size"};
inline constexpr Tr set_confirm_delete{"删除前确认", "Ask before delete"};
inline constexpr Tr set_use_trash{"删除进回收站", "Delete to recycle bin"};
// Reads as the positive: "on" lets the device sleep. The notices further down speak from the other
// side, about staying awake, so take care which state each one belongs to.
inline constexpr Tr set_auto_sleep{"自动休眠", "Auto sleep"};
inline constexpr Tr set_swap_ab{"A/B 对换", "Swap A and B"};
inline constexpr Tr set_swap_xy{"X/Y 对换", "Swap X and Y"};
inline constexpr Tr set_share_root{"共享目录", "Shared folder"};
// The label itself warns that no key is asked for when this is on; keep that part in both
// languages.
inline constexpr Tr set_open_share{"开放共享（无需密钥）", "Open share (no key)"};
inline constexpr Tr size_small{"小", "small"};
inline constexpr Tr size_normal{"中", "normal"};
inline constexpr Tr size_large{"大", "large"};
inline constexpr Tr unavailable{"不可用", "unavailable"};
inline constexpr Tr current_folder{"当前目录", "current folder"};
// Says that the device lacks the ability, while could_not_stay_awake reports an attempt that
// failed. They are kept apart because only the second may be worth trying again.
inline constexpr Tr cannot_stay_awake{"此设备不支持禁止休眠", "This device cannot stay awake"};
inline constexpr Tr auto_sleep_off{"已禁止自动休眠", "Auto sleep is off"};
inline constexpr Tr could_not_stay_awake{"禁止休眠失败", "Could not stay awake"};

// ---- list screen ----------------------------------------------------------------
inline constexpr Tr cannot_preview{"无法预览", "Cannot preview"};

// ---- action menu (codes 0..37) -------------------------------------------------------
inline constexpr Tr action_labels[38] = {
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
};
// The English ends at the colon without a space, unlike ports_needs_glibc, which brings its own.
// Whatever is appended needs a space in front in English; the full-width Chinese colon needs none.
inline constexpr Tr in_clipboard{"已放入剪贴板：", "In clipboard:"};
inline constexpr Tr nothing_to_paste{"没有可粘贴的项目", "Nothing to paste"};
inline constexpr Tr selected{"已选中", "Selected"};
inline constexpr Tr refreshed{"已刷新", "Refreshed"};
// Despite its name, the text has no question mark in either language, whereas remove_empty_message
// and ports_ask_uninstall include theirs.
inline constexpr Tr quit_question{"退出 VEK 文件管理器 PRO", "Quit VEK Files PRO"};

// Sections below are filled by the features that own them.
// ---- file operations ------------------------------------------------------------
inline constexpr Tr copying{"正在复制", "Copying"};
inline constexpr Tr moving{"正在移动", "Moving"};
inline constexpr Tr rename_to{"重命名为", "Rename to"};
inline constexpr Tr new_folder_title{"新建文件夹", "New folder"};
inline constexpr Tr new_file_title{"新建文件", "New file"};
inline constexpr Tr batch_rename_title{"批量重命名：新名字前缀", "Batch rename: new name"};
inline constexpr Tr name_cannot_be_empty{"名称不能为空", "Name cannot be empty"};
inline constexpr Tr rename_failed{"重命名失败", "Rename failed"};
inline constexpr Tr renamed{"已重命名", "Renamed"};
inline constexpr Tr create_failed{"创建失败", "Create failed"};
inline constexpr Tr folder_created{"已创建文件夹", "Folder created"};
inline constexpr Tr file_created{"已创建文件", "File created"};
inline constexpr Tr prefix_cannot_be_empty{"前缀不能为空", "Prefix cannot be empty"};
inline constexpr Tr batch_rename_failed{"批量重命名失败", "Batch rename failed"};
inline constexpr Tr could_not_start{"无法开始", "Could not start"};
inline constexpr Tr prop_name{"名称", "Name"};
inline constexpr Tr prop_path{"路径", "Path"};
inline constexpr Tr prop_size{"大小", "Size"};
inline constexpr Tr prop_contains{"包含", "Contains"};
inline constexpr Tr prop_type{"类型", "Type"};
inline constexpr Tr prop_modified{"修改时间", "Modified"};
inline constexpr Tr prop_permissions{"权限", "Permissions"};
// The labels have no key but their position: 0 is lower case, 1 is upper case and 2 is symbols.
// Reordering them would mislabel the keyboard's pages.
inline constexpr Tr osk_pages[3] = {{"小写", "abc"}, {"大写", "ABC"}, {"符号", "sym"}};
// With the key grid shown, X erases and Select types a space. In osk_footer_off, without the grid,
// X is the space instead, so showing the wrong footer would tell the user the wrong key.
inline constexpr Tr osk_footer_on{"A 输入  X 删除  Y 换页  选 空格  S 确定  B 取消",
                                  "A type  X erase  Y page  Sel space  St accept  B cancel"};
inline constexpr Tr osk_footer_off{"A 确认   B 取消   X 空格", "A confirm   B cancel   X space"};
// ---- recycle bin and delete ---------------------------------------------------------
inline constexpr Tr nothing_to_restore{"没有可恢复的项目", "Nothing to restore"};
inline constexpr Tr restored{"已恢复", "Restored"};
// Unlike the two delete messages below, this one covers things already in the bin, so it has to
// say that there is no way back.
inline constexpr Tr empty_trash_message{"清空回收站后无法恢复", "Emptying the recycle bin cannot be undone"};
inline constexpr Tr trash_emptied{"已清空回收站", "Recycle bin emptied"};
// The Chinese also says that the items can be restored; the English leaves that to the words
// "recycle bin". This text and delete_for_good_message promise opposite outcomes, so the choice
// must follow what the delete will really do.
inline constexpr Tr delete_to_trash_message{"删除后移到回收站，可恢复",
                                            "Deleted items go to the recycle bin"};
inline constexpr Tr delete_for_good_message{"直接删除，不进回收站", "Deleted for good, no recycle bin"};
inline constexpr Tr moved_to_trash{"已移到回收站", "Moved to the recycle bin"};
// For a delete that worked only in part; delete_failed is the text without that "some". Mixing
// them up would hide that other items are already gone.
inline constexpr Tr some_failed{"部分删除失败", "Some items failed"};
inline constexpr Tr deleted{"已删除", "Deleted"};
inline constexpr Tr delete_failed{"删除失败", "Delete failed"};
inline constexpr Tr removed_empty_folders{"已删除空目录", "Removed empty folders"};
// Chinese needs a measure word after the number, as in 已删除空目录 3 个. The English message already
// names the folders, so its unit is empty and must not leave a stray space that matters to the
// layout.
inline constexpr Tr folders_unit{"个", ""};
inline constexpr Tr remove_empty_message{"删除这些空目录？", "Remove these empty folders?"};
// ---- archives --------------------------------------------------------------------
inline constexpr Tr extracting{"正在解压", "Extracting"};
inline constexpr Tr extract_into_new{"解压到新建文件夹", "Extract into a new folder"};
// ---- Wi-Fi sharing ----------------------------------------------------------------
inline constexpr Tr share_start_failed{"无法开启传文件服务", "Cannot start the file server"};
inline constexpr Tr share_refreshed{"已重新生成地址", "Address refreshed"};
inline constexpr Tr share_scan{"手机扫二维码传文件", "Scan the code to send files"};
inline constexpr Tr share_serving{"共享", "Serving"};
// Worded for someone looking at another device, since it speaks of "the handheld" from outside;
// the other share texts address the person holding it.
inline constexpr Tr web_key_needed{"扫描掌机上的二维码", "Scan the code shown on the handheld"};
// A QR code holds a limited number of bytes, so a long enough address cannot be drawn at all. This
// says so in place of the picture.
inline constexpr Tr share_too_long{"地址太长，二维码生成不了", "The address is too long to encode"};
inline constexpr Tr share_help_open{"同一 Wi-Fi 下用手机浏览器打开上面的地址",
                                    "Open the address on a phone in the same Wi-Fi"};
inline constexpr Tr share_help_ops{"可以浏览、上传、下载、改名、删除和新建文件夹",
                                   "Browse, upload, download, rename, delete, make folders"};
// Tells the user that a file seen under its final name has arrived whole. The wording holds only
// as long as an upload ends with the rename.
inline constexpr Tr share_help_upload{"上传先写临时文件，完成后才改名",
                                      "Uploads land as a temp file, then get renamed"};
// B does two things here, ending the service as well as leaving the page, so the footer names
// both.
inline constexpr Tr share_footer{"B 停止服务并返回 · R3 重新生成地址",
                                 "B stops the server · R3 refreshes the address"};
// ---- FTP and SMB ------------------------------------------------------------------
inline constexpr Tr ftp_host_title{"FTP 主机或地址", "FTP host"};
inline constexpr Tr ftp_port_title{"FTP 端口", "FTP port"};
inline constexpr Tr ftp_user_title{"FTP 用户名", "FTP user"};
inline constexpr Tr ftp_password_title{"FTP 密码", "FTP password"};
inline constexpr Tr ftp_new_folder_title{"新建远程目录", "New remote folder"};
inline constexpr Tr ftp_connect_failed{"连接失败", "Connect failed"};
inline constexpr Tr ftp_listing_failed{"列目录失败", "Listing failed"};
inline constexpr Tr ftp_connected{"已连接", "Connected"};
inline constexpr Tr ftp_cannot_enter{"进入失败", "Cannot enter"};
inline constexpr Tr ftp_refresh_failed{"刷新失败", "Refresh failed"};
inline constexpr Tr ftp_folder_created{"已新建远程目录", "Remote folder created"};
inline constexpr Tr ftp_create_failed{"新建失败", "Create failed"};
inline constexpr Tr ftp_deleted{"已删除", "Deleted"};
inline constexpr Tr ftp_delete_failed{"删除失败", "Delete failed"};
// Says "on the server" because the file is not a local one; it makes no mention of the recycle
// bin, so it does not suggest that the file can be restored.
inline constexpr Tr ftp_delete_message{"删除服务器上的文件", "Delete on the server"};
inline constexpr Tr ftp_downloading{"正在下载", "Downloading"};
inline constexpr Tr ftp_uploading{"正在上传", "Uploading"};
inline constexpr Tr ftp_pick_file_first{"没有选中本地文件", "Pick a local file first"};
inline constexpr Tr ftp_done{"完成", "Done"};
inline constexpr Tr ftp_title{"FTP 连接", "FTP"};
inline constexpr Tr ftp_folder_empty{"这个目录是空的", "This folder is empty"};
// One button with two results: a file is downloaded and a folder is opened. ftp_hint_back is
// double in the same way, going up a level or closing the connection.
inline constexpr Tr ftp_hint_open{"下载/进入", "Download/Open"};
inline constexpr Tr ftp_hint_back{"上级/断开", "Up/Close"};
inline constexpr Tr ftp_hint_new{"新建目录", "New folder"};
inline constexpr Tr ftp_connecting{"正在连接", "Connecting"};
inline constexpr Tr ftp_working{"正在读取远程目录", "Talking to the server"};
// Lower case, since it stands in the middle of a line with the saved name after it.
inline constexpr Tr ftp_saved_as{"已保存为", "saved as"};
inline constexpr Tr ftp_busy_cancel{"按 B 取消", "B cancels"};
// The example shows the form //host/share that smb_bad_share insists on; keep the two in step if
// the accepted form changes.
inline constexpr Tr smb_share_title{"SMB 共享，如 //192.168.1.5/roms", "SMB share, e.g. //192.168.1.5/roms"};
inline constexpr Tr smb_user_title{"SMB 用户名", "SMB user"};
inline constexpr Tr smb_password_title{"SMB 密码", "SMB password"};
inline constexpr Tr smb_no_mount_point{"无法创建挂载点", "Cannot create the mount point"};
// Separate from smb_mount_failed: here the command itself is absent, so another user name or
// password would not help.
inline constexpr Tr smb_no_mount_command{"系统里没有 mount，无法挂载", "This system has no mount command"};
inline constexpr Tr smb_mount_failed{"挂载失败", "Mount failed"};
inline constexpr Tr smb_mounted{"已挂载", "Mounted"};
// Parts such as . and .. stand for a place relative to another folder and not for a share's name,
// so the message names them as a reason for refusal.
inline constexpr Tr smb_bad_share{"共享地址应为 //主机/共享名，不能含 . 或 ..",
                                  "A share is //host/share, without . or .. parts"};
// Mount options are a comma-separated list of key=value pairs. A user called "anna,b" would be
// read as the user "anna" followed by an option "b", so both characters are ruled out.
inline constexpr Tr smb_bad_user{"用户名不能含逗号或等号", "A user name cannot hold \",\" or \"=\""};
// ---- Ports manager ------------------------------------------------------------------
inline constexpr Tr ports_folder_line{"Ports: ", "Ports: "};
inline constexpr Tr ports_installed{"已安装", "Installed"};
inline constexpr Tr ports_packages{"待安装包", "Packages"};
inline constexpr Tr ports_none_installed{"还没有装过 Ports", "No Ports installed yet"};
inline constexpr Tr ports_no_packages{"收件目录里没有 zip 包", "No zip packages in the inbox"};
inline constexpr Tr ports_footer_installed{"◀▶ 切换 · A 卸载到回收站 · X 刷新 · B 返回",
                                           "◀▶ switch · A uninstall · X refresh · B back"};
// Differs from ports_footer_installed only in what A does, install here and uninstall there. The
// footer therefore has to change together with the tab.
inline constexpr Tr ports_footer_packages{"◀▶ 切换 · A 安装 · X 刷新 · B 返回",
                                          "◀▶ switch · A install · X refresh · B back"};
inline constexpr Tr ports_refreshed{"列表已刷新", "List refreshed"};
inline constexpr Tr install_failed{"安装失败", "Install failed"};
inline constexpr Tr ports_ask_uninstall{"卸载到回收站？", "Uninstall to the recycle bin?"};
inline constexpr Tr ports_ask_unfit{"这个包可能无法在本机运行", "This package may not run on this system"};
// First piece of a sentence built around two values. With 2.34 needed and 2.30 present, this and
// ports_glibc_here give "needs glibc 2.34, this system has 2.30". The spaces and the comma are
// inside the pieces, so nothing may be added between them.
inline constexpr Tr ports_needs_glibc{"需要 glibc ", "needs glibc "};
inline constexpr Tr ports_glibc_here{"，本机是 ", ", this system has "};
inline constexpr Tr ports_built_for{"适用于 ", "built for "};
// Closes the sentence that ports_built_for opens, as in "built for aarch64, this system is armhf".
// The Chinese equals ports_glibc_here, but the English verb differs, so the two cannot be merged.
inline constexpr Tr ports_machine_here{"，本机是 ", ", this system is "};
inline constexpr Tr btn_install{"安装", "Install"};
inline constexpr Tr ports_installing{"正在安装", "Installing"};
inline constexpr Tr ports_uninstalling{"正在卸载", "Uninstalling"};
inline constexpr Tr btn_uninstall{"卸载", "Uninstall"};
// States that the list was left alone, so the user knows the damage was found and not caused by
// this step. The lower case lets it follow another message.
inline constexpr Tr ports_game_list_damaged{"游戏列表已损坏，未作修改",
                                            "the game list is damaged and was not changed"};
inline constexpr Tr ports_reserved{
    "包里的名字是 Ports 文件夹保留的，没有安装",
    "The package uses a name the ports folder keeps for itself; nothing was installed"};
inline constexpr Tr uninstall_failed{"卸载失败", "Uninstall failed"};
inline constexpr Tr ports_uninstalled{"已卸载到回收站", "Moved to the recycle bin"};
// ---- previews, storage, places, help -------------------------------------------------
inline constexpr Tr empty_file{"空文件", "Empty file"};
// One of three separate reasons for a missing preview: the type has no viewer, the image cannot be
// read, or it is too large. Only the second suggests a damaged file.
inline constexpr Tr no_preview_for_type{"此类型不支持预览", "No preview for this type"};
inline constexpr Tr cannot_read_image{"无法读取这张图片", "Cannot read this image"};
inline constexpr Tr image_too_large{"图片太大，无法预览", "Too large to preview"};
inline constexpr Tr lines_unit{"行", "lines"};
// Here left and right zoom. In preview_footer_image_steps the D-pad pans and L2/R2 zoom, because
// L1/R1 step between images; each footer fits only its own set of controls.
inline constexpr Tr preview_footer_image{"B 关闭   ▶/◀ 缩放   X 旋转   A 还原",
                                         "B close   R/L zoom   X rotate   A reset"};
inline constexpr Tr preview_footer_text{"B 关闭    ▲▼ 滚动", "B close    ▲▼ scroll"};
// Found by position alone, from images at 0 to "Other" at 6, so the rows must stay in the order of
// the storage kinds. A new kind needs a row here and a larger size.
inline constexpr Tr storage_kinds[7] = {
    {"图片", "Images"},     {"视频", "Video"}, {"音乐", "Music"}, {"文档", "Docs"},
    {"压缩包", "Archives"}, {"游戏", "Games"}, {"其它", "Other"},
};
inline constexpr Tr scan_failed{"分析失败", "Scan failed"};
inline constexpr Tr scanning{"正在扫描…", "Scanning…"};
inline constexpr Tr capacity{"容量概览", "Capacity"};
// This word and the two after it are lower case because they label an amount, as in "12 GB used".
inline constexpr Tr space_used{"已用", "used"};
inline constexpr Tr space_free{"可用", "free"};
inline constexpr Tr space_total{"总计", "total"};
inline constexpr Tr report_files{"文件", "files"};
inline constexpr Tr report_folders{"文件夹", "folders"};
inline constexpr Tr by_kind{"按类型", "By kind"};
// Empty in English for the same reason as folders_unit: Chinese wants a measure word after the
// count, while the English line needs only the number.
inline constexpr Tr kind_count_unit{"个", ""};
inline constexpr Tr largest_files{"最大文件", "Largest files"};
inline constexpr Tr largest_folders{"最大子目录", "Largest folders"};
inline constexpr Tr empty_folders{"空目录", "Empty folders"};
// X deletes folders while A merely scans again, so keep the letters in line with the buttons; a
// swapped hint would lead the user into the wrong action.
inline constexpr Tr storage_footer{"▲▼ 滚动 · X 删除空目录 · A 重新扫描 · B 返回",
                                   "▲▼ scroll · X remove empty folders · A rescan · B back"};
inline constexpr Tr places_title{"快速位置", "Places"};
inline constexpr Tr bookmarks_title{"书签", "Bookmarks"};
// The Chinese adds that bookmarks can be made from the menu; the English has only the plain
// statement.
inline constexpr Tr no_bookmarks{"还没有书签（菜单里可收藏）", "No bookmarks yet"};
inline constexpr Tr bookmark_removed{"已取消收藏", "Bookmark removed"};
inline constexpr Tr bookmarked{"已收藏", "Bookmarked"};
inline constexpr Tr go_to_path_title{"跳转到路径", "Go to path"};
inline constexpr Tr no_such_directory{"目录不存在", "No such directory"};
inline constexpr Tr search_title{"搜索名称包含", "Search name"};
inline constexpr Tr found{"找到", "Found"};
inline constexpr Tr help_title{"按键说明", "Controls"};
inline constexpr Tr help_footer{"▲▼ 滚动 · A / B 关闭", "Up/Down scroll · A / B to close"};
// Row i explains the keys in row i of help_keys, which sits much further down. Row 3, for example,
// pairs "X" with "Mark, again to unmark". Insert, move or remove a row in both arrays at once, and
// change both sizes, or every later description lands beside the wrong key.
inline constexpr Tr help_descriptions[14] = {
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
inline constexpr Tr about_app{"应用", "App"};
inline constexpr Tr about_version{"版本", "Version"};
inline constexpr Tr about_author{"作者", "Author"};
inline constexpr Tr about_system{"系统", "System"};
inline constexpr Tr about_folder{"当前目录", "Folder"};
inline constexpr Tr about_storage{"存储", "Storage"};
inline constexpr Tr about_ports{"Ports 目录", "Ports"};
inline constexpr Tr about_settings{"设置目录", "Settings"};
inline constexpr Tr about_footer{"B 返回", "B to go back"};
// Tells the user that changes are saved on the way out with B, not at each press of A.
inline constexpr Tr settings_footer{"↑↓ 选择 · A 切换 · B 保存并返回",
                                    "Up/Down pick · A toggles · B saves and returns"};
// ---- themes, fonts, overlays, keyboard -------------------------------------------------
inline constexpr Tr theme_title{"主题皮肤", "Theme"};
inline constexpr Tr theme_saved{"主题已保存", "Theme saved"};
// The Chinese matches space_used, yet this one marks the active theme and that one an amount of
// storage. The English shows why they are two entries.
inline constexpr Tr theme_in_use{"已用", "in use"};
// Moving up or down already previews a theme; A is what applies it, and B goes back.
inline constexpr Tr theme_footer{"A 应用  ▲▼ 预览  B 返回", "A apply   D-pad preview   B back"};
inline constexpr Tr location_prefix{"位置", "At"};
inline constexpr Tr folder_empty{"这个文件夹是空的", "This folder is empty"};
// The lower-case form for use inside a line; kind_folder is the capitalised label for the same
// Chinese word.
inline constexpr Tr folder_word{"文件夹", "folder"};
inline constexpr Tr marked_word{"已选", "marked"};
inline constexpr Tr free_word{"可用", "free"};
inline constexpr Tr hint_open{"打开", "Open"};
inline constexpr Tr hint_back{"返回", "Back"};
inline constexpr Tr hint_mark{"多选", "Mark"};
inline constexpr Tr hint_menu{"菜单", "Menu"};
inline constexpr Tr hint_page{"翻页", "Page"};
inline constexpr Tr hint_help{"说明", "Help"};
inline constexpr Tr hint_quit{"退出", "Quit"};
inline constexpr Tr menu_title{"操作", "Actions"};
inline constexpr Tr sort_title{"排序方式", "Sort by"};
inline constexpr Tr sort_footer{"A 选择  X 换升降序  B 返回", "A choose   X flip order   B back"};
inline constexpr Tr btn_delete{"删除", "Delete"};
inline constexpr Tr btn_extract{"解压", "Extract"};
inline constexpr Tr btn_empty{"清空", "Empty"};
inline constexpr Tr btn_quit{"退出", "Quit"};
inline constexpr Tr btn_cancel{"取消", "Cancel"};
inline constexpr Tr props_title{"属性", "Properties"};
inline constexpr Tr props_footer{"A / B 关闭", "A / B to close"};
inline constexpr Tr progress_cancel{"B 取消", "B to cancel"};
// Abbreviated units have no plural in English, so "1 min" and "5 min" both work without the
// singular entries that items and files need.
inline constexpr Tr unit_seconds{"秒", "s"};
inline constexpr Tr unit_minutes{"分钟", "min"};
inline constexpr Tr unit_hours{"小时", "h"};
inline constexpr Tr busy_back{"完成后自动返回列表", "Back when it finishes"};
inline constexpr Tr show_hidden_files{"显示隐藏文件", "Show hidden files"};
// This and show_hidden_files label one toggle by what pressing it will do, not by the present
// state: while hidden files are visible, the fitting label is "Hide".
inline constexpr Tr hide_hidden_files{"隐藏隐藏文件", "Hide hidden files"};
inline constexpr Tr clipboard_word{"剪贴板", "clipboard"};
inline constexpr Tr paste_verb{"粘贴", "Paste"};
inline constexpr Tr move_verb{"移动", "Move"};

// ---- help keys (the rows of help_descriptions) -------------------------------------------
inline constexpr Tr help_keys[14] = {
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
inline constexpr Tr file_gone{"此文件已不存在", "This file no longer exists"};
// "showing the first N lines of [about] M"
inline constexpr Tr preview_cut_first{"显示前", "showing the first"};
// Between the two numbers. The Chinese unit 行 comes before the comma, so this piece holds both the
// end of the first count and the start of the second.
inline constexpr Tr preview_cut_of{"行，共", "lines of"};
inline constexpr Tr preview_cut_about{"约", "about"};
// Chinese needs 行 again after the total, while English has already said "lines", hence the empty
// string. With 500 of roughly 12000, the English pieces read "showing the first 500 lines of about
// 12000"; for an exact total, "about" drops out.
inline constexpr Tr preview_cut_tail{" 行", ""};

// ---- text entry with a caret ------------------------------------------------------------------
inline constexpr Tr osk_footer_cursor_on{"A 输入 X 删除 Y 换页 L1/R1 光标 选 空格 S 确定 B 取消",
                                         "A type X erase Y page L1/R1 caret Sel space St OK B cancel"};
// Without the key grid, left and right move the caret. With the grid, L1/R1 do it, as
// osk_footer_cursor_on says.
inline constexpr Tr osk_footer_cursor_off{"A 确认   B 取消   X 空格   ◀▶ 光标",
                                          "A confirm   B cancel   X space   ◀▶ caret"};
// Followed by the limit and bytes_unit. The limit counts bytes, not characters: a common Chinese
// character takes 3 bytes in UTF-8, so a name of 100 of them uses 300.
inline constexpr Tr path_too_long{"路径过长，最多", "Path too long, at most"};
inline constexpr Tr bytes_unit{"字节", "bytes"};

// ---- image preview: stepping, zoom and pan ---------------------------------------------------
inline constexpr Tr preview_footer_image_steps{
    "B 关闭  L1/R1 上/下一张  L2/R2 缩放  方向键 移动  X 旋转  A 还原",
    "B close  L1/R1 prev/next  L2/R2 zoom  D-pad pan  X rotate  A reset"};

// ---- undo after a delete ---------------------------------------------------------------------
inline constexpr Tr undo_hint{"Select 撤销", "Select to undo"};

// ---- singular units ---------------------------------------------------------------------
inline constexpr Tr item_one{"项", "item"};
// Singular of files_unit, needed for English only: "1 file" but "2 files".
inline constexpr Tr file_one{"个文件", "file"};
// " · 2 links skipped" after an extraction's result.
inline constexpr Tr link_skipped_one{"跳过 {} 个链接", "{} link skipped"};
// The {} takes the count. Chinese is the same in both entries, so picking the wrong one shows only
// in English, as "1 links skipped". Keep exactly one {} in each text.
inline constexpr Tr links_skipped{"跳过 {} 个链接", "{} links skipped"};

// "1 item" / "2 items".
inline std::string items_text(std::uint64_t n, bool lang_zh) {
    // The singular goes before the plural. Both have type Tr, so swapping them would compile and
    // print "1 items"; in Chinese the mistake would go unseen, as both units are 项.
    return count_with_unit(n, item_one, items, lang_zh);
}
} // namespace tr
