// The FTP browser screen: the connection prompts, the screen's input, its menu
// actions, the transfers on a worker, and the page laid out as drawing commands.
#pragma once
#include "ftp/ftp.h"

#include <cstddef>
#include <cstdint>
#include <string>

struct AppState;
struct InputFrame;
struct Painter;
struct TextEntryRequest;
struct ConfirmRequest;
enum class Action : std::uint8_t;

// Rows per page of the FTP browser.
std::size_t ftp_page_rows(float screen_h, float s);

// "Connect to FTP" and "Mount SMB share": the first text entry of each chain.
void begin_ftp_connect(AppState& st);
void begin_smb_mount(AppState& st);
// Confirmed text of the FTP and SMB purposes.
void finish_remote_entry(AppState& st, TextEntryRequest req);
// Connects, lists and opens the browser, on a worker (the busy notice shows meanwhile).
void ftp_open_session(AppState& st, const std::string& host, std::uint16_t port, const std::string& user,
                      const std::string& password);
// The same, waiting for the outcome (for scripted runs); true when the browser opened.
bool ftp_open_session_now(AppState& st, const std::string& host, std::uint16_t port, const std::string& user,
                          const std::string& password);
// Input while an FTP command runs: B cancels it.
void ftp_pending_input(AppState& st, const InputFrame& in);
void ftp_screen_input(AppState& st, const InputFrame& in);
// Menu actions 20-25 and the RemoteDelete confirmation.
void ftp_run_action(AppState& st, Action code);
void carry_out_remote_delete(AppState& st, const ConfirmRequest& req);
void ftp_build_menu(AppState& st);
// Collects a finished transfer (called by the frame while one is pending).
void ftp_poll(AppState& st);

// Header, panel with the remote rows, footer hints; nothing without a connection.
void paint_ftp(const AppState& st, Painter& p);
