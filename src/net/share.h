// Wi-Fi sharing as seen from the app: start, stop, the share screen.
#pragma once
#include <string>

struct AppState;

// Starts sharing the configured shared folder (or the current one) and opens ShareScreen;
// on failure toasts the reason and stays where it is.
void start_sharing(AppState& st);
// Stops a running server; keep-awake then follows the setting.
void stop_sharing(AppState& st);
// The URL a phone opens, "" when not sharing.
std::string share_url(const AppState& st);
// The folder a new share serves: the "share_root" setting if it names a folder, else the current one.
std::string share_folder(const AppState& st);
