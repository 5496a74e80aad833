// Game sets: a disc sheet (.cue, .gdi, .m3u, .ccd) and the files it names,
// kept together when deleted, moved, copied or renamed; and .m3u playlists
// made from the discs of one game.
#pragma once
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct SharedMember {
    std::string path;  // the member, resolved full path
    std::string other; // the other sheet naming it, full path
};

struct GameSet {
    std::string head;
    // Existing members, resolved full paths, in sheet order, unique, without
    // the shared ones. An .m3u's cue/gdi/ccd members come with their own
    // members right after them.
    std::vector<std::string> members;
    std::vector<std::string> missing; // full paths of named files that do not exist
    std::vector<SharedMember> shared; // also named by another sheet in the folder
    std::vector<std::string> refused; // names as written that leave the folder
};

// True for a name ending in .cue, .gdi, .m3u or .ccd (any letter case).
bool is_set_head(std::string_view name);

// The set of a sheet. Errors: the sheet cannot be read, or is over 1 MiB.
std::expected<GameSet, std::string> read_game_set(const std::string& head);

// `paths` plus the non-shared members of every head among them, unique, in
// that order. A member two selected heads share goes with them.
std::vector<std::string> with_sets(const std::vector<std::string>& paths);

struct RenamedSet {
    std::string head;                                       // the sheet's new path
    std::vector<std::pair<std::string, std::string>> moved; // (old, new) full paths, the sheet last
};

// Gives the sheet the stem `typed` (the sheet's extension may be typed too)
// and each member whose name starts with the old stem the new stem, with the
// references inside the sheets rewritten and everything else in them kept
// byte for byte. Refuses before changing anything when a new name is taken or
// not allowed; a step that fails undoes the steps before it.
std::expected<RenamedSet, std::string> rename_game_set(const std::string& head, std::string_view typed);

struct DiscName {
    std::string game; // the name without the disc part and the extension, trimmed
    unsigned number = 0;
};
// "Final Game (USA) (Disc 2).chd" -> {"Final Game (USA)", 2}; also "(CD N)",
// "(Disk N)", "(Disc N of M)", any letter case. None without a disc part.
std::optional<DiscName> disc_name(std::string_view file_name);

// Writes "<game>.m3u" beside the discs (all in one folder), one file name a
// line in disc order, LF; returns its path. Errors: no discs, a disc without a
// number, other folders, other games, a number twice, the playlist exists.
std::expected<std::string, std::string> make_m3u(const std::vector<std::string>& discs);

// The discs of `one_disc`'s game in `folder` (same game, same extension), in
// disc order, full paths; empty when `one_disc` has no disc part.
std::vector<std::string> disc_siblings(const std::string& folder, std::string_view one_disc);
// Every group of two or more such discs in the folder, each in disc order,
// groups in the order of their game names in lower case.
std::vector<std::vector<std::string>> disc_groups(const std::string& folder);
