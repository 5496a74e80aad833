// SMB shares: the typed share, user and mount point names, and the mount
// options.
#include "base/text.h"
#include "ftp/ftp.h"
#include "texts/texts.h"

#include <algorithm>

std::string smb_share_text(std::string_view typed) {
    std::string t = trim(typed);
    // Runs before the prefix test, so `\\nas\share` becomes `//nas/share` and gains no second
    // `//`.
    std::replace(t.begin(), t.end(), '\\', '/'); // \\nas\share as typed on Windows
    return t.starts_with("//") ? t : "//" + t;
}

bool smb_share_valid(std::string_view share) {
    if (!share.starts_with("//")) return false;
    share.remove_prefix(2);
    // One trailing slash is tolerated; a second leaves an empty last part, which is refused.
    // `//nas/` comes down to the single part `nas` and fails the count below.
    if (share.ends_with('/')) share.remove_suffix(1);
    int parts = 0;
    while (true) {
        auto slash = share.find('/');
        std::string_view part = share.substr(0, slash);
        if (part.empty() || part == "." || part == "..") return false;
        ++parts;
        if (slash == std::string_view::npos) break;
        share.remove_prefix(slash + 1);
    }
    return parts >= 2;
}

bool smb_user_valid(std::string_view user) {
    return user.find_first_of(",=") == std::string_view::npos;
}

std::string smb_mount_point_name(std::string_view share) {
    std::size_t i = share.find_first_not_of('/');
    // Text with nothing but slashes, or none at all, gives an empty name; substr(npos) would
    // throw.
    std::string name(i == std::string_view::npos ? std::string_view() : share.substr(i));
    std::replace(name.begin(), name.end(), '/', '_');
    return name;
}

std::string smb_mount_options(std::string_view user) {
    // The user goes in verbatim, so check it with smb_user_valid first: a comma would start
    // another option. `ro` mounts the share read-only.
    return "username=" + std::string(user) + ",iocharset=utf8,vers=3.0,ro";
}
