// The screenshot tour's plan: which pictures are taken, in which order, and
// of which entries; the FTP server it photographs.
#pragma once
#include "fsentry/fsentry.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

enum class ShotKind : std::uint8_t {
    List,
    Menu,
    Preview,
    Properties,
    Text,
    Sort,
    Ftp,
    Theme,
    Share,
    Analyze,
    Ports,
    Settings,
    SettingsBottom,
    Help,
    HelpScrolled,
    About,
    Keyboard,
    Extract,
    Extracted,
    Checksums,
    Leftovers,
    Compressed,
    DeleteSet,    // the delete question of a disc sheet and its tracks
    DeleteMedia,  // the question about a deleted game's images and videos
    GamesMenu,    // the menu's end with the disc and game-list items
    CleanConfirm, // the game list's clean-up question
};

struct TourShot {
    ShotKind kind = ShotKind::List;
    std::string_view file;
    // Menu, Checksums, Compressed: the paths to mark; Preview, Properties, Text, Extract,
    // Extracted, DeleteSet, DeleteMedia: the entry to put the cursor on; empty otherwise.
    std::vector<std::string> paths;
};

// The shots for a listing, in tour order; shots whose subject is missing are
// left out (the games shots need a disc or a gamelist.xml). The FTP shot is planned only when a server is
// named (it is still skipped at run time when no session results).
std::vector<TourShot> plan_tour(const std::vector<FsEntry>& entries, bool ftp_named);

struct FtpTarget {
    std::string host;
    std::uint16_t port = 21;
    bool operator==(const FtpTarget&) const = default;
};

// "host:port" split at the first ':'; the port is decimal with an optional
// '+', 21 when it does not parse. Nothing without a ':'.
std::optional<FtpTarget> parse_ftp_target(std::string_view value);
