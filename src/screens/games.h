// Disc playlists and game lists from the action menu: "Make .m3u" from the
// marked discs or the cursor's disc and its siblings, and "Clean game list",
// which asks before dropping the current folder's entries whose file is gone.
#pragma once
#include <string>
#include <vector>

struct AppState;
struct ConfirmRequest;

// The discs "Make .m3u" would list: the marked files with a disc number when
// two or more have one; with nothing marked, the cursor's disc and its
// siblings when there are two or more; else none.
std::vector<std::string> m3u_discs(const AppState& st);
// Writes the playlist, reloads with the cursor on it and toasts the result.
void make_m3u_here(AppState& st);

// The current folder's "gamelist.xml" when it exists (one stat), else "".
std::string folder_game_list(const AppState& st);
// Counts the stale entries: toasts when there are none, else asks.
void start_clean_game_list(AppState& st);
// The question accepted: drops the entries and toasts how many.
void carry_out_clean_game_list(AppState& st, const ConfirmRequest& req);
