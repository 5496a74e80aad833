// A games folder's "gamelist.xml" kept in step with the files: entries of
// deleted games dropped, renamed and moved games followed, entries of files
// that are gone cleaned out. The list is edited as text (comments, layout,
// line endings and byte order mark stay) and written as the Ports list is:
// one atomic rewrite, the old text kept as "gamelist.xml.bak", a link's target
// written and the link kept, and nothing written when nothing changes.
//
// An entry is a <game> or <folder> element of the <gameList> root. Its <path>
// and media values (image, video, marquee, thumbnail and the other picture
// elements) are relative to the list's folder ("./x", "x", "./sub/x"), may use
// entities and CDATA, and may be absolute ("/roms/psx/x", "~/x"); an absolute
// value names a file of the list's tree when it lies below the folder's
// absolute path or its real path. A list that is not well-formed, whose root
// is not <gameList>, that is not UTF-8 or that declares another encoding is
// never changed: the functions return its error.
#pragma once
#include <cstddef>
#include <expected>
#include <string>
#include <utility>
#include <vector>

inline constexpr const char* kGameListFile = "gamelist.xml";
inline constexpr const char* kGameListNotGameList = "gamelist.xml has no <gameList> root";

// The lists that may hold entries for `path` (a file or folder): "gamelist.xml"
// in its own folder and in that folder's parent (one list per system folder,
// with entries like "./sub/x"), the nearer first, those that exist (a link
// counts).
std::vector<std::string> game_lists_for(const std::string& path);
// The paths grouped by those lists, each list once in first-seen order.
std::vector<std::pair<std::string, std::vector<std::string>>>
game_lists_for_paths(const std::vector<std::string>& paths);

struct GameListChange {
    std::size_t removed = 0;                // entries taken out (or, in a dry run, to take out)
    std::size_t repathed = 0;               // path and media values rewritten
    std::vector<std::string> removed_paths; // their files (before any move), absolute, in list order
    std::vector<std::string> removed_names; // their <name>, else the file's name
    std::vector<std::string> moved_out;     // of removed_paths: moved out of the list's tree
    // Media files of the removed entries that exist inside the list's folder
    // (their real folder too) and that no remaining entry names: the ones the
    // user may be offered to delete as well. Absolute, each once.
    std::vector<std::string> orphan_media;
    bool written = false;     // the list was rewritten
    std::string removed_text; // the removed entries as they stood, whole lines, for putting back
};

// Drops the entries whose <path> is one of `paths` (absolute; relative ones
// are taken from the working folder) or lies inside one of them (a deleted
// folder takes its games with it). Named apart from the Ports list's
// remove_game_entries(folder, name), which a braced path would call.
std::expected<GameListChange, std::string> remove_game_list_entries(const std::string& gamelist,
                                                                    const std::vector<std::string>& paths);
// Puts entries taken out by a removal (its `removed_text`) back before the
// list's closing tag, in their order, each whose <path> the list does not
// hold already; a missing list is made. The number put back.
std::expected<std::size_t, std::string> put_back_game_entries(const std::string& gamelist,
                                                              const std::string& entries);
// Follows renames and moves, each (old path, new path), a folder's taking
// what lies inside it: values inside the list's tree keep their style ("./x",
// "x", absolute); an entry whose file leaves the tree is dropped (moved_out);
// a media file that leaves it is named by its absolute path.
std::expected<GameListChange, std::string>
repath_game_entries(const std::string& gamelist,
                    const std::vector<std::pair<std::string, std::string>>& renames);
// The entries whose <path> no longer exists: inside the list's tree when it is
// missing, outside it only when its folder is there (an absent card's games
// stay). A dry run counts and names them; the real run drops them.
std::expected<GameListChange, std::string> clean_game_list(const std::string& gamelist, bool dry_run);
