/*
 * Works on path text alone and never asks the file system, so links are not resolved and "." and
 * ".." count as ordinary components in comparisons. Both comparisons split the paths into
 * components, which drops repeated and trailing slashes.
 */
#include "base/paths.h"

#include <vector>

std::string join_path(const std::string& folder, const std::string& name) {
    if (folder.empty()) return name;
    if (folder.back() == '/') return folder + name;
    return folder + "/" + name;
}

std::string last_component(const std::string& path) {
    std::string p = path;
    // Stopping at one character keeps the root "/" from becoming empty.
    while (p.size() > 1 && p.back() == '/')
        p.pop_back();
    if (p.empty() || p == "/") return "";
    std::size_t s = p.rfind('/');
    std::string last = s == std::string::npos ? p : p.substr(s + 1);
    if (last == "..") return "";
    return last;
}

std::string parent_path(const std::string& path) {
    std::string p = path;
    while (p.size() > 1 && p.back() == '/')
        p.pop_back();
    std::size_t s = p.rfind('/');
    if (s == std::string::npos || p == "/") return "";
    // The parent of "/a" is the root, which substr(0, 0) would turn into "".
    if (s == 0) return "/";
    return p.substr(0, s);
}

namespace {
std::vector<std::string> components(const std::string& p) {
    std::vector<std::string> out;
    std::size_t i = 0;
    while (i < p.size()) {
        std::size_t s = p.find('/', i);
        if (s == std::string::npos) s = p.size();
        // Skips the empty pieces that leading or doubled slashes produce.
        if (s > i) out.push_back(p.substr(i, s - i));
        i = s + 1;
    }
    return out;
}
} // namespace

bool same_path(const std::string& a, const std::string& b) {
    if (a == b) return true;
    if (a.empty() || b.empty()) return false;
    // Splitting loses the leading slash, so without this test "/a" would equal "a".
    if ((a[0] == '/') != (b[0] == '/')) return false;
    return components(a) == components(b);
}

bool path_within(const std::string& inner, const std::string& outer) {
    if (inner == outer) return true;
    if (inner.empty() || outer.empty()) return false;
    if ((inner[0] == '/') != (outer[0] == '/')) return false;
    auto in = components(inner), out = components(outer);
    if (out.size() > in.size()) return false;
    // Comparing whole components keeps "/ab" from counting as inside "/a".
    for (std::size_t i = 0; i < out.size(); ++i)
        if (in[i] != out[i]) return false;
    return true;
}
