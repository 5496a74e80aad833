// Wi-Fi sharing as seen from the app: start, stop, the share screen.
#pragma once
#include <string>

struct AppState;

// Starts sharing the configured shared folder (or the current one) and opens ShareScreen.
void start_sharing(AppState& st);
void stop_sharing(AppState& st);
// The URL a phone opens, "" when not sharing.
std::string share_url(const AppState& st);
