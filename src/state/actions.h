// Action codes of the action menu, confirmation requests, text-entry purposes
// and requests.
#pragma once
#include "texts/tr.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

enum class Action : std::uint8_t {
    Copy,
    Cut,
    Paste,
    Rename,
    NewFolder,
    NewFile,
    BatchRename,
    Delete,
    Properties,
    SelectAll,
    ClearMarks,
    Refresh,
    HiddenFiles,
    SortBy,
    RestoreLastDelete,
    EmptyTrash,
    Theme,
    ConnectFtp,
    MountSmb,
    ExtractHere,
    DownloadHere,
    UploadFile,
    NewRemoteFolder,
    DeleteRemote,
    RefreshRemote,
    Disconnect,
    Search,
    BookmarkFolder,
    Bookmarks,
    Places,
    GoToPath,
    Controls,
    ShareWifi,
    StorageReport,
    PortsManager,
    Settings,
    About,
    Quit,
    CopyAlias,
    Checksums,
    CompressZip,
    MakeM3u,
    CleanGameList,
};

enum class ConfirmKind : std::uint8_t {
    Delete,
    RemoteDelete,
    Extract,
    EmptyTrash,
    Quit,
    RemoveEmptyFolders,
    MacLeftovers,
    DeleteMedia, // after a delete: the images and videos only the deleted games' list entries named
    CleanGameList,
};

struct ConfirmRequest {
    ConfirmKind kind = ConfirmKind::Quit;
    std::vector<std::string> paths;
    std::string subject;
    Tr message{};
    bool choice = true; // true while the cancel choice is selected
    // A name inside `subject` (and `detail`) that is shortened, rather than
    // the line's end, when the line is too wide.
    std::string subject_name;
    std::string detail; // a second, dimmer line under the subject
    std::string detail_name;
    std::string message_text; // when set, shown instead of message (a question with its numbers)
};

enum class EntryPurpose : std::uint8_t {
    Rename,
    NewFolder,
    NewFile,
    BatchRename,
    GoToPath,
    Search,
    FtpHost,
    FtpPort,
    FtpUser,
    FtpPassword,
    FtpNewFolder,
    SmbShare,
    SmbUser,
    SmbPassword,
    ZipPassword,
    SharedFolder,
};

struct TextEntryRequest {
    std::string text;
    bool replace_on_edit = false; // opened with the whole text selected
    Tr title{};
    EntryPurpose purpose = EntryPurpose::NewFolder;
    std::vector<std::string> paths; // payload: the entry to rename, the group to batch-rename, ...
    std::string context;            // payload text of chained entries (host, user, ...)
    // Caret and selection as byte offsets into text (on code point boundaries);
    // a caret past the end stands at the end. The selection is empty when
    // sel_begin == sel_end.
    std::size_t cursor = std::string::npos;
    std::size_t sel_begin = 0, sel_end = 0;
};
// A request of its title and purpose, with its opening text (selected whole
// when `replace_on_edit`) and payload paths.
inline TextEntryRequest entry_request(const Tr& title, EntryPurpose purpose, std::string text = {},
                                      bool replace_on_edit = false, std::vector<std::string> paths = {}) {
    TextEntryRequest req;
    req.text = std::move(text);
    req.replace_on_edit = replace_on_edit;
    req.title = title;
    req.purpose = purpose;
    req.paths = std::move(paths);
    return req;
}
