// Action codes of the action menu, confirmation requests and text-entry purposes.
#pragma once
#include "texts/tr.h"

#include <cstdint>
#include <string>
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
};

enum class ConfirmKind : std::uint8_t { Delete, RemoteDelete, Extract, EmptyTrash, Quit, RemoveEmptyFolders };

struct ConfirmRequest {
    ConfirmKind kind = ConfirmKind::Quit;
    std::vector<std::string> paths;
    std::string subject;
    Tr message{};
    bool choice = true; // true while the cancel choice is selected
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
