// Ports manager: the ports folder and the inbox, packages waiting there, the
// installed ports, installing and uninstalling, and the front-end's game list.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// VEK_PORTS, else the first existing ports folder of the known places.
std::string ports_folder();
// VEK_PORTS_INBOX, else the first existing inbox of the known places.
std::string ports_inbox();
// The rule behind both: the variable's value when set, else the first candidate
// that is a folder (links followed), else the fallback.
std::string first_folder(const char* env_value, std::initializer_list<const char*> candidates,
                         const char* fallback);
std::string first_folder(const char* env_value, const std::vector<std::string>& candidates,
                         const std::string& fallback);
// The places the known images keep their ports folder and inbox, in the order
// they are tried; "/roms2/..." comes before "/roms/..." when fstab mounts /roms2.
std::vector<std::string> ports_folder_candidates(const std::string& fstab);
std::vector<std::string> ports_inbox_candidates(const std::string& fstab);
// True when a line of the fstab file (not a comment) mounts something at mount_point.
bool fstab_mounts(const std::string& fstab, std::string_view mount_point);

// What a package's port.json says (version 4), as far as the manager uses it.
struct PortInfo {
    std::string title;                   // attr.title: how the port is shown
    std::vector<std::string> items = {}; // items and items_opt: what the port owns
    std::vector<std::string> arch = {};  // attr.arch: machines it runs on, empty for any
    std::string min_glibc = {};          // attr.min_glibc, e.g. "2.30"
};
// port.json text read; nothing when it is not a JSON object of that shape.
std::optional<PortInfo> parse_port_json(std::string_view text);

struct PortPackage {
    std::string zip_path;
    std::string name;                 // names the game folder, launcher and game-list entry
    std::string script;               // archive entry name of the launcher script
    std::optional<std::string> cover; // top-level archive entry of the cover picture
    // A top-level launcher beside one or more folders: each top-level item
    // lands in the ports folder under its own name, as unzipping would give.
    bool spread = false;
    std::vector<std::string> top_items = {}; // top-level names, cleaned, first-seen order
    PortInfo info = {};                      // from port.json, when the package has one
    std::string info_folder = {};            // the top-level folder holding port.json
};

struct ZipArchive;
// The text of a small entry whose cleaned name is rel; nothing when absent or damaged.
std::optional<std::string> package_entry_text(const ZipArchive& zip, const std::string& rel);
// Fills pkg.info from the first top-level folder's port.json; a broken one is ignored.
void read_package_info(const ZipArchive& zip, PortPackage& pkg);
// port.json of an installed port's folder.
std::optional<PortInfo> installed_port_info(const std::string& port_folder);

struct SystemInfo {
    std::string machine; // uname: "aarch64", "x86_64", ...
    std::string glibc;   // "2.36"
};
SystemInfo this_system();
struct PortFit {
    bool arch_ok = true;
    bool glibc_ok = true;
    bool ok() const { return arch_ok && glibc_ok; }
};
PortFit port_fit(const PortInfo& info, const SystemInfo& sys);

struct InstalledPort {
    std::string name; // lossy UTF-8 of the folder name
    std::string path;
    std::uint64_t size = 0;
    std::string title = {}; // port.json's attr.title, when it has one
};

// A question the Ports screen asks before it acts.
struct PortsAsk {
    int kind = 0;          // 0 uninstall the port, 1 install a package that may not run here
    std::size_t index = 0; // into the tab's list
    std::string subject;   // the name shown
    std::string reason;    // why it asks, in the shown language; empty for an uninstall
    bool confirm = false;  // the action button is selected (cancel is, at first)
};

struct PortsState {
    std::vector<InstalledPort> installed;
    std::vector<PortPackage> packages;
    int tab = 0; // 0 installed, 1 packages
    std::size_t cursor = 0;
    std::optional<PortsAsk> ask;
    SystemInfo system = {}; // what the packages are compared with
};

inline constexpr const char* kInvalidPackageName = "invalid package name";
inline constexpr const char* kNoScript = "no .sh entry script inside";
inline constexpr const char* kArchiveEmpty = "the archive was empty";
inline constexpr const char* kGameListNotUtf8 = "gamelist.xml is not UTF-8 text";
inline constexpr const char* kReservedName = "a name the ports folder reserves";
inline constexpr const char* kGameListDamaged = "the game list is damaged and was not changed";

// A name that can stand for a folder inside the ports folder: not empty, not
// "." or "..", and without "/", "\\" or NUL.
bool safe_port_name(std::string_view name);

// The package an archive holds, judged by its entry names in central-directory order.
std::expected<PortPackage, std::string> package_from_names(const std::string& zip_path,
                                                           const std::vector<std::string>& names);
std::expected<PortPackage, std::string> inspect_package(const std::string& zip_path);

// Bytes below path, links not followed; wraps at 2^64.
std::uint64_t folder_bytes(const std::string& path);
std::vector<InstalledPort> list_installed(const std::string& folder);
// The zip packages of the inbox that pass inspection, sorted by name.
std::vector<PortPackage> list_packages(const std::string& inbox);
// True for 'x.zip' in any case; '.zip', '..' and 'notes.zip.txt' are not.
bool has_zip_extension(std::string_view name);

// Removes what a killed install left in the ports folder: ".install-*"
// folders and the game list's temporary files of writers that are gone.
void sweep_ports_folder(const std::string& folder);
// The name a row shows: port.json's title, else the port's own name.
std::string shown_name(const PortPackage& pkg);
std::string shown_name(const InstalledPort& port);
// Why a package may not run here ("needs glibc 2.34, this system has 2.30"),
// in the chosen language; empty when nothing speaks against it.
std::string unfit_reason(const PortPackage& pkg, const SystemInfo& sys, bool zh);

// Names the top of the ports folder keeps for itself: anything beginning with
// ".", "portsgamer" in any case, "gamelist.xml" and its backups.
bool reserved_port_item(std::string_view name);
// The names an install would create at the top of the ports folder.
std::vector<std::string> landing_names(const PortPackage& package);

struct InstallOptions {
    std::string trash_root;                           // empty: trash_root()
    std::function<bool()> cancel;                     // empty: never
    std::atomic<std::uint64_t>* bytes_done = nullptr; // grows while the archive is unpacked
    std::atomic<std::uint64_t>* files_done = nullptr; // the same, by files
};
// Unpacks the package into the ports folder: game folder, launcher, picture and
// game-list entry. Files the package carries replace the old ones; files it
// does not carry stay; an old entry in the way of a new one (a file where a
// folder goes, or the other way) goes to the bin. A failed or cancelled
// install leaves the ports folder as it was. Returns the game folder.
std::expected<std::string, std::string> install_package(const PortPackage& package,
                                                        const std::string& folder);
std::expected<std::string, std::string> install_package(const PortPackage& package, const std::string& folder,
                                                        const InstallOptions& options);
// Moves the port's folder, launcher and picture into a new batch folder of the
// recycle bin and drops its game-list entries. Returns the batch folder.
// Moves what the port owns (its folder, port.json's items, launcher and
// picture) into the bin of their volume with a restore record, and its
// game-list entries with them (as a file the next open of the Ports screen
// puts back into the list). Returns every batch folder made, the first one
// first.
std::expected<std::vector<std::string>, std::string> uninstall_port_batches(const std::string& name,
                                                                            const std::string& folder,
                                                                            const std::string& trash_root,
                                                                            std::int64_t now_seconds);
struct UninstallOptions {
    std::function<bool()> cancel; // empty: never
    // Set before anything moves: the bytes and entries to go, then `sized`.
    std::atomic<std::uint64_t>* bytes_total = nullptr;
    std::atomic<std::uint64_t>* items_total = nullptr;
    std::atomic<bool>* sized = nullptr;
    std::atomic<std::uint64_t>* bytes_done = nullptr; // grows as each entry reaches the bin
    std::atomic<std::uint64_t>* items_done = nullptr;
};
// The same, all or nothing: a cancel or failure part-way puts what had
// moved back, leaving the port and the game list as they were.
std::expected<std::vector<std::string>, std::string>
uninstall_port_batches(const std::string& name, const std::string& folder, const std::string& trash_root,
                       std::int64_t now_seconds, const UninstallOptions& options);
// What an installed port owns at the top of the ports folder.
std::vector<std::string> owned_items(const std::string& name, const std::string& folder);
std::expected<std::string, std::string> uninstall_port(const std::string& name, const std::string& folder,
                                                       const std::string& trash_root);
std::expected<std::string, std::string> uninstall_port(const std::string& name, const std::string& folder,
                                                       const std::string& trash_root,
                                                       std::int64_t now_seconds);

// The game list: "gamelist.xml" in the ports folder, edited as text.
inline constexpr std::string_view kEmptyGameList = "<?xml version=\"1.0\"?>\n<gameList>\n</gameList>\n";
std::string escape_game_name(std::string_view name);
std::string game_entry_block(std::string_view name);
// The list text with the port's block added (or unchanged when it is listed).
std::string game_list_with(const std::string& text, std::string_view name);
// The list text without the port's blocks.
std::string game_list_without(const std::string& text, std::string_view name);
// The port's blocks, each with its line, as game_list_without cuts them.
std::string game_blocks_of(const std::string& text, std::string_view name);
// Game-list entries of an uninstalled port wait in the ports folder under
// this prefix once restored from the bin; open_ports puts them back.
inline constexpr std::string_view kPendingEntryPrefix = ".gamelist-entry-";
// Puts waiting entries back into the game list; the number of files taken.
std::size_t settle_pending_entries(const std::string& folder);
// The ports folders a bin batch's restore would put game-list entries back into.
std::vector<std::string> pending_entry_folders(const std::string& batch);
// A list that exists but has no "</gameList>" outside comments.
bool game_list_damaged(const std::string& text);
// The list with the block inserted before its last "</gameList>" (outside
// comments, in the file's line ending); unchanged when the port is listed;
// nothing when the list is damaged.
std::optional<std::string> game_list_with_block(const std::string& text, std::string_view name,
                                                const std::string& block);
// The list with the port's first block replaced by `block` (its other blocks
// and everything else as they were), or added as game_list_with_block does
// when it has none; nothing when the list is damaged.
std::optional<std::string> game_list_refreshed(const std::string& text, std::string_view name,
                                               const std::string& block);
std::expected<void, std::string> add_game_block(const std::string& folder, const std::string& name,
                                                const std::string& block);
// With `refresh`, a block already listed for the port is replaced by this one;
// the blocks of the launchers named in `drop` (an upgrade's retired ones)
// leave in the same one write.
std::expected<void, std::string> add_game_block(const std::string& folder, const std::string& name,
                                                const std::string& block, bool refresh,
                                                const std::vector<std::string>& drop = {});
std::expected<void, std::string> add_game_entry(const std::string& folder, const std::string& name);
// The first <game> block of a package's gameinfo.xml, for the list of the
// ports folder: "./x" values that name a file only inside the port's own
// folder (relative to the ports folder) get that folder in front.
std::optional<std::string> gameinfo_block(const std::string& text, const std::string& own_folder,
                                          const std::string& ports);
// Writes the new list, keeping the old one as the backup unless the backup
// holds a damaged list.
std::expected<void, std::string> replace_game_list(const std::string& folder, const std::string& old_text,
                                                   const std::string& new_text);
// The same for the list file at `list` (any folder), its backup "<list>.bak".
std::expected<void, std::string> replace_game_list_file(const std::string& list, const std::string& old_text,
                                                        const std::string& new_text);
std::expected<void, std::string> remove_game_entries(const std::string& folder, const std::string& name);
