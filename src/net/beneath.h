// Opening paths below the shared folder by descriptor: links are followed only while they
// lead to something inside it, so no name in the share reaches outside.
#pragma once
#include <expected>
#include <string>
#include <string_view>

// The relative path of a decoded web path: pieces split at "/" and "\", empty ones and "."
// dropped, joined with "/"; "forbidden path" for a ".." piece or a NUL.
std::expected<std::string, std::string> web_relative_path(std::string_view web_path);

// Opens `rel` below the folder `root_fd` with `flags` (as for openat, without O_CREAT).
// A link on the way or at the end works as its target when that lies inside the folder;
// otherwise the result is "forbidden path". Other failures give the system's error text.
std::expected<int, std::string> open_beneath(int root_fd, std::string_view rel, int flags);

// Owns a descriptor.
struct UniqueFd {
    int fd = -1;
    UniqueFd() = default;
    explicit UniqueFd(int f) : fd(f) {}
    UniqueFd(UniqueFd&& o) noexcept : fd(o.fd) { o.fd = -1; }
    UniqueFd& operator=(UniqueFd&& o) noexcept;
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd();
    int release() {
        int f = fd;
        fd = -1;
        return f;
    }
};
