// FTP client session (passive mode).
#pragma once
#include <string>

struct FtpSession {
    std::string host;
};
struct FtpResult {
    std::string text;
};

struct AppState;
// Applies a finished FTP worker's result to the state.
void apply_ftp_result(AppState& st, FtpResult result);
