// FTP client (passive mode), the FTP browser's data, and SMB share names
// and mount options.
#pragma once
#include "base/channel.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

constexpr int kFtpTimeoutMs = 15000;

// One control connection. Move-only; the socket is closed with the session.
struct FtpSession {
    int control = -1;   // connected TCP socket
    std::string buffer; // received on the control connection, not yet consumed
    std::string host;   // as the user typed it
    // Each command (its replies, and its data unless they keep moving) must end within this.
    int timeout_ms = kFtpTimeoutMs;
    std::chrono::steady_clock::time_point deadline{}; // of the command under way
    std::shared_ptr<std::atomic<bool>> cancel;        // set from another thread: the command stops
    bool mlsd = false;    // FEAT offered MLSD: listings come as machine-readable facts
    bool no_epsv = false; // EPSV was refused once: PASV from then on

    FtpSession() = default;
    FtpSession(FtpSession&& o) noexcept;
    FtpSession& operator=(FtpSession&& o) noexcept;
    FtpSession(const FtpSession&) = delete;
    FtpSession& operator=(const FtpSession&) = delete;
    ~FtpSession();
    void close();
};

struct FtpEntry {
    std::string name;
    std::uint64_t size = 0;
    bool is_dir = false;
    // A link: whether it leads to a folder or a file shows when it is opened (CWD).
    bool is_link = false;
    bool operator==(const FtpEntry&) const = default;
};

struct FtpReply {
    std::uint16_t code = 0;
    std::string text; // every line of the reply, joined with LF
};

using FtpResultOf = std::expected<void, std::string>;

// Login: greeting 220, USER, PASS, TYPE I, all of it within timeout_ms. Every command below
// has timeout_ms in all: replies that trickle in do not stretch it. A transfer's data may
// take longer while they keep moving (each 16 KiB that arrives buys another timeout_ms). A
// command out of time fails with "timed out after N s"; one whose cancel flag is set, with
// "cancelled".
std::expected<FtpSession, std::string> ftp_connect(const std::string& host, std::uint16_t port,
                                                   const std::string& user, const std::string& password,
                                                   int timeout_ms = kFtpTimeoutMs,
                                                   std::shared_ptr<std::atomic<bool>> cancel = nullptr);
// "timed out after 15 s"
std::string ftp_timeout_text(int timeout_ms);
inline constexpr std::string_view kFtpCancelled = "cancelled";
std::expected<std::string, std::string> ftp_pwd(FtpSession& s);
FtpResultOf ftp_cwd(FtpSession& s, std::string_view name);
FtpResultOf ftp_mkd(FtpSession& s, std::string_view name);
FtpResultOf ftp_dele(FtpSession& s, std::string_view name);
// Folders first, then by lower-cased name.
std::expected<std::vector<FtpEntry>, std::string> ftp_list(FtpSession& s);
// Returns the bytes copied into local_path. The data go to a hidden temporary file beside it,
// renamed to local_path only once complete: fewer bytes than the server's SIZE (or, without
// one, than `expected`, the listing's size) is an error, and a failure leaves nothing under
// local_path.
std::expected<std::uint64_t, std::string> ftp_retr(FtpSession& s, std::string_view remote,
                                                   const std::string& local_path,
                                                   std::optional<std::uint64_t> expected = std::nullopt);
// Returns the bytes sent from local_path.
std::expected<std::uint64_t, std::string> ftp_stor(FtpSession& s, const std::string& local_path,
                                                   std::string_view remote);
void ftp_quit(FtpSession& s);

// Protocol pieces, exposed for tests.
// Reads one reply (CR LF lines, multi-line replies).
std::expected<FtpReply, std::string> ftp_read_reply(FtpSession& s);
// Sends cmd + CR LF and reads the reply.
std::expected<FtpReply, std::string> ftp_command(FtpSession& s, std::string_view cmd);
// A name as a command argument: the rest of the command line, spaces and
// quotes included, as servers read it. Names holding CR, LF or NUL would end
// the command early and are refused.
std::expected<std::string, std::string> ftp_argument(std::string_view name);
// The data port of a 227 reply text (its address is not used: data goes to
// the control connection's peer).
std::expected<std::uint16_t, std::string> ftp_pasv_port(std::string_view reply_text);
// LIST lines: Unix ("drwxr-xr-x 2 u g 4096 Jan 1 10:00 name", names keeping every space,
// "name -> target" for links) and MS-DOS ("01-02-20 10:00AM <DIR> name").
std::vector<FtpEntry> parse_ftp_list(std::string_view data);
// MLSD lines: "type=file;size=5;modify=...; name".
std::vector<FtpEntry> parse_ftp_mlsd(std::string_view data);
// The data port of a 229 reply text: "(|||port|)".
std::expected<std::uint16_t, std::string> ftp_epsv_port(std::string_view reply_text);
void sort_ftp_entries(std::vector<FtpEntry>& entries);
// False for names that must never be joined to a local path: empty, ".",
// "..", or holding "/", "\" or NUL.
bool safe_local_name(std::string_view name);
// Unsigned 16-bit decimal with an optional '+'; 21 otherwise.
std::uint16_t parse_ftp_port(std::string_view text);

// ---- the browser ------------------------------------------------------------------

struct FtpBrowser {
    FtpSession session;
    std::string remote_folder = "/";
    std::vector<FtpEntry> entries;
    std::size_t cursor = 0;
    std::size_t scroll_top = 0;
};

// What an FTP worker carries and hands back: the session (closed when it was lost), the
// browser's place, and the toast text of the outcome ("" for none).
struct FtpTransferResult {
    FtpSession session;
    std::string remote_folder;
    std::expected<std::string, std::string> outcome;
    std::vector<FtpEntry> entries; // the listing, fresh when the command relisted
    std::size_t cursor = 0, scroll_top = 0;
    std::optional<std::string> cursor_on; // the row to put the cursor on, by name
};

struct FtpPending {
    Channel<FtpTransferResult>::Receiver rx;
    std::string label;                                   // the busy notice's text
    std::shared_ptr<std::atomic<bool>> cancel = nullptr; // B sets it
};

// ---- SMB ---------------------------------------------------------------------------

// Backslashes made slashes, "//" in front unless the text already starts with it.
std::string smb_share_text(std::string_view typed);
// "//host/share[/folder...]": every component present, none "." or "..".
bool smb_share_valid(std::string_view share);
// No "," or "=", which would add mount options.
bool smb_user_valid(std::string_view user);
// Leading "/" removed, the others replaced by "_".
std::string smb_mount_point_name(std::string_view share);
// The option string handed to mount (the password travels in PASSWD).
std::string smb_mount_options(std::string_view user);
