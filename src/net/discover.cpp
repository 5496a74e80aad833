#include "net/discover.h"
#include "base/files.h"
#include "base/text.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>

namespace {

// The views given to f point into text. Blank lines reach f too, but a final newline adds no extra
// empty line.
template <class F> void for_each_line(std::string_view text, F&& f) {
    while (!text.empty()) {
        auto nl = text.find('\n');
        f(text.substr(0, nl));
        if (nl == std::string_view::npos) break;
        text.remove_prefix(nl + 1);
    }
}

std::optional<std::uint32_t> parse_hex32(std::string_view s) {
    if (!s.empty() && s[0] == '+') s.remove_prefix(1);
    if (s.empty()) return std::nullopt;
    std::uint64_t v = 0;
    for (char c : s) {
        int d;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        else
            return std::nullopt;
        v = v * 16 + static_cast<std::uint64_t>(d);
        // Testing after each digit keeps v within 36 bits, so the 64-bit product cannot wrap
        // however long the text is.
        if (v > 0xFFFFFFFFu) return std::nullopt;
    }
    return static_cast<std::uint32_t>(v);
}

} // namespace

std::optional<std::string> gateway_probe(std::string_view route_text) {
    std::optional<std::string> found;
    bool done = false;
    for_each_line(route_text, [&](std::string_view line) {
        if (done) return;
        auto f = split_ws(line);
        if (f.size() < 3 || f[1] != "00000000" || f[2] == "00000000") return;
        // Set before the parse, so a first matching line with an unreadable gateway ends the
        // search with no result.
        done = true;
        auto v = parse_hex32(f[2]);
        if (!v) return;
        found = std::to_string(*v & 0xFF) + "." + std::to_string((*v >> 8) & 0xFF) + "." +
                std::to_string((*v >> 16) & 0xFF) + "." + std::to_string(*v >> 24) + ":9";
    });
    return found;
}

std::vector<std::string> probe_list(std::string_view route_text) {
    std::vector<std::string> probes{"8.8.8.8:53", "223.5.5.5:53", "1.1.1.1:53", "114.114.114.114:53"};
    if (auto gw = gateway_probe(route_text)) probes.insert(probes.begin(), *gw);
    probes.push_back("192.168.1.1:9");
    return probes;
}

std::optional<std::string> probe_source_address(const std::string& probe) {
    auto colon = probe.rfind(':');
    if (colon == std::string::npos) return std::nullopt;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    std::string host = probe.substr(0, colon);
    int port = 0;
    try {
        port = std::stoi(probe.substr(colon + 1));
    } catch (...) {
        return std::nullopt;
    }
    if (port < 0 || port > 65535 || inet_pton(AF_INET, host.c_str(), &to.sin_addr) != 1) return std::nullopt;
    to.sin_port = htons(static_cast<std::uint16_t>(port));

    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return std::nullopt;
    sockaddr_in any{};
    any.sin_family = AF_INET;
    std::optional<std::string> out;
    sockaddr_in local{};
    // getsockname reads this as the buffer size before it writes the address.
    socklen_t len = sizeof local;
    char buf[INET_ADDRSTRLEN];
    // A UDP connect only selects the route and source address; no datagram leaves.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&any), sizeof any) == 0 &&
        ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &len) == 0 &&
        inet_ntop(AF_INET, &local.sin_addr, buf, sizeof buf))
        out = buf;
    ::close(fd);
    return out;
}

std::vector<std::string> trie_candidates(std::string_view fib_trie_text) {
    // Each leaf line "|-- a.b.c.d" is followed by its entries, one a line, such as
    // "/24 link UNICAST" or "/32 host LOCAL"; only the last kind is an address of this host.
    std::vector<std::string> out;
    // The address whose entry lines are being read. A line that does not start with "/" clears it,
    // so entries under another node are not credited to an earlier leaf.
    std::string leaf;
    for_each_line(fib_trie_text, [&](std::string_view raw) {
        std::string line = trim(raw);
        if (line.starts_with("/")) {
            auto f = split_ws(line);
            // The trie text can list one address under several tables, hence the search for
            // duplicates.
            if (!leaf.empty() && f.size() >= 3 && f[0] == "/32" && f[1] == "host" && f[2] == "LOCAL" &&
                std::find(out.begin(), out.end(), leaf) == out.end())
                out.push_back(leaf);
            return;
        }
        leaf.clear();
        if (!line.starts_with("|-- ")) return;
        std::string rest = trim(std::string_view(line).substr(4));
        if (std::count(rest.begin(), rest.end(), '.') != 3) return;
        if (!std::all_of(rest.begin(), rest.end(), [](char c) { return c == '.' || (c >= '0' && c <= '9'); }))
            return;
        leaf = rest;
    });
    return out;
}

std::optional<std::string> private_candidate(const std::vector<std::string>& candidates) {
    for (const auto& c : candidates)
        for (const char* p : {"192.168.", "10.", "172.16.", "172.17."})
            if (c.starts_with(p)) return c;
    return std::nullopt;
}

std::optional<std::string> discover_local_address(const std::string& route_path,
                                                  const std::string& fib_trie_path) {
    auto route = read_file(route_path);
    for (const auto& probe : probe_list(route ? *route : std::string_view())) {
        auto ip = probe_source_address(probe);
        if (ip && *ip != "0.0.0.0" && !ip->starts_with("127.")) return ip;
    }
    auto trie = read_file(fib_trie_path);
    if (!trie) return std::nullopt;
    return private_candidate(trie_candidates(*trie));
}

std::optional<std::string> discover_local_address() {
    return discover_local_address("/proc/net/route", "/proc/net/fib_trie");
}
