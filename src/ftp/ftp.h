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
struct TextEntryRequest;
// "Connect to FTP" and "Mount SMB share": the first text entry of each chain.
void begin_ftp_connect(AppState& st);
void begin_smb_mount(AppState& st);
// Confirmed text of the FTP and SMB purposes.
void finish_remote_entry(AppState& st, TextEntryRequest req);
