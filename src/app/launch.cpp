/*
 * Turns the argument list into LaunchOptions in one pass from left to right, so a later option can
 * override an earlier one. Malformed numbers are never reported: the option is dropped or, for
 * --serve-secs, serving is switched off.
 */
#include "app/launch.h"

#include <charconv>
#include <cstdlib>

namespace {
// The whole text must be a number that fits an int. from_chars takes a minus but no plus, so one
// plus is removed first: "+640" gives 640, while "+-5", "640px" and "99999999999" give nothing.
std::optional<int> parse_i32(std::string_view s) {
    if (!s.empty() && s[0] == '+') {
        s.remove_prefix(1);
        if (!s.empty() && s[0] == '-') return std::nullopt; // one sign at most
    }
    if (s.empty() || s[0] == '+') return std::nullopt;
    int v = 0;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc{} || p != s.data() + s.size()) return std::nullopt;
    return v;
}

// Same sign rule as parse_i32, for decimals: "+1.5" gives 1.5 and "1e999" gives infinity.
std::optional<double> parse_f64(const std::string& s) {
    if (s.empty()) return std::nullopt;
    std::string_view v = s;
    if (v[0] == '+') {
        v.remove_prefix(1);
        if (!v.empty() && v[0] == '-') return std::nullopt; // one sign at most
    }
    if (v.empty() || v[0] == '+' || v[0] == ' ') return std::nullopt;
    double d = 0;
    auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), d);
    if (ec == std::errc{} && p == v.data() + v.size()) return d;
    // Beyond the range of a double: overflow gives infinity, underflow zero.
    if (ec == std::errc::result_out_of_range && p == v.data() + v.size())
        return std::strtod(std::string(v).c_str(), nullptr);
    // from_chars does not take "inf"/"infinity" spellings in every case; accept them as a float parser does.
    std::string low;
    for (char c : v)
        low += static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    if (low == "inf" || low == "infinity") return 1e308 * 10;
    if (low == "-inf" || low == "-infinity") return -1e308 * 10;
    return std::nullopt;
}
} // namespace

LaunchOptions parse_command_line(const std::vector<std::string>& args) {
    LaunchOptions o;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        bool has_next = i + 1 < args.size();
        if (a == "-s" || a == "--start") {
            if (has_next) o.start_path = args[++i];
        } else if (a == "--size") {
            if (!has_next) continue;
            const std::string& v = args[++i];
            std::size_t x = v.find('x');
            if (x == std::string::npos) continue;
            std::string w = v.substr(0, x), rest = v.substr(x + 1);
            // Text after a second x is ignored: "800x600x2" gives 800 and 600. The size changes
            // only when both parse, so "800x" keeps the previous pair.
            std::string h = rest.substr(0, rest.find('x'));
            auto pw = parse_i32(w), ph = parse_i32(h);
            if (pw && ph) {
                o.width = *pw;
                o.height = *ph;
            }
        } else if (a == "--keys") {
            o.print_keys = true;
        } else if (a == "--ip") {
            o.print_ip = true;
            return o;
        } else if (a == "--shots") {
            // The next argument is taken as the folder even when it starts with a dash.
            o.shots_dir = has_next ? args[++i] : std::string("store/screenshots");
        } else if (a == "--serve") {
            o.serve = true;
            o.serve_secs = 600;
        } else if (a == "--serve-secs") {
            if (!has_next) continue;
            if (auto d = parse_f64(args[++i])) {
                o.serve = true;
                o.serve_secs = *d;
            } else {
                o.serve = false;
            }
        } else if (!a.empty() && a[0] == '-') {
            // unknown option: ignored
        } else if (!o.start_path) {
            // Only the first plain argument counts, and only if no start path is set yet; -s
            // always replaces it.
            o.start_path = a;
        }
    }
    return o;
}
