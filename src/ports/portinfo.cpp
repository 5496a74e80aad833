// What a package says about itself (port.json) and whether it can run on
// this system (machine and glibc).
#include "base/files.h"
#include "base/text.h"
#include "ports/ports.h"
#include "zip/extract.h"
#include "zip/inflate.h"
#include "zip/zip.h"

#include <algorithm>
#include <charconv>
#include <gnu/libc-version.h>
#include <nlohmann/json.hpp>
#include <sys/utsname.h>

namespace {
using json = nlohmann::json;

// Takes a JSON value that may be one string or an array of strings. Array elements of another type
// are skipped, and a number, object or null adds nothing. Strings are appended, so parse_port_json
// can gather several keys into one list.
void add_strings(const json& v, std::vector<std::string>& out) {
    if (v.is_string()) out.push_back(v.get<std::string>());
    if (!v.is_array()) return;
    for (const json& e : v)
        if (e.is_string()) out.push_back(e.get<std::string>());
}

// A missing key and a value of the wrong type both give an empty string, so callers read "empty"
// as "not stated".
std::string string_at(const json& obj, const char* key) {
    auto it = obj.find(key);
    return it != obj.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// "2.30" -> {2, 30}; pieces that are not numbers end the list.
std::vector<unsigned> version_numbers(std::string_view v) {
    std::vector<unsigned> out;
    while (!v.empty()) {
        unsigned n = 0;
        // from_chars fails on a leading non-digit and on a number too large for unsigned; either
        // one ends the list with what was read so far.
        auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
        if (ec != std::errc()) break;
        out.push_back(n);
        v.remove_prefix(static_cast<std::size_t>(p - v.data()));
        // Only a dot carries on to the next number: "2.36-9" gives {2, 36}, since the "-" after 36
        // stops the loop.
        if (v.empty() || v.front() != '.') break;
        v.remove_prefix(1);
    }
    return out;
}

// The ecosystem's names for a machine and what uname calls it.
std::string arch_family(std::string_view a) {
    std::string l = to_lower_ascii(a);
    if (l == "aarch64" || l == "arm64" || l == "armv8b" || l == "aarch64_be") return "aarch64";
    // armv8l belongs here although the CPU is 64-bit: it is what a 64-bit ARM kernel reports to a
    // 32-bit process.
    if (l == "armhf" || l == "arm" || l == "armv7l" || l == "armv7" || l == "armv8l" || l == "armel" ||
        l == "armv6l")
        return "armhf";
    if (l == "x86_64" || l == "amd64" || l == "x64") return "x86_64";
    if (l == "i386" || l == "i686" || l == "x86") return "x86";
    // An unlisted name is its own family, in lower case, so a package and a system that use the
    // same unlisted name still match.
    return l;
}

// The bytes of a small entry, or nothing (too big, damaged, unsupported).
std::optional<std::string> small_entry(const ZipArchive& zip, const ZipEntry& e, std::size_t limit) {
    // The offset test also keeps the subtraction of data_offset from zip.size() below from
    // wrapping around.
    if (!zip.file || e.size > limit || e.data_offset == 0 || e.data_offset > zip.size()) return std::nullopt;
    const ZipFile& file = *zip.file;
    std::string out;
    if (e.method == 0) {
        // The size is clamped to what the archive holds after the offset. A short read shrinks the
        // buffer again, and the checksum at the end then decides whether the bytes are whole.
        out.resize(static_cast<std::size_t>(std::min<std::uint64_t>(e.size, zip.size() - e.data_offset)));
        auto got = file.read_at(e.data_offset, out.data(), out.size());
        if (!got) return std::nullopt;
        out.resize(*got);
    } else if (e.method == 8) {
        std::uint64_t pos = e.data_offset;
        InflateRead read = [&](std::uint8_t* buf,
                               std::size_t cap) -> std::expected<std::size_t, std::string> {
            // Input is bounded by the end of the file, not by the entry's compressed size;
            // returning 0 tells the inflater there is no more.
            std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(cap, file.size() - pos));
            if (want == 0) return 0;
            auto got = file.read_at(pos, buf, want);
            if (got) pos += *got;
            return got;
        };
        InflateWrite write = [&](const std::uint8_t* data,
                                 std::size_t n) -> std::expected<void, std::string> {
            // e.size is only what the archive declares, so the limit is enforced again on the
            // bytes that really come out.
            if (out.size() + n > limit) return std::unexpected("too big");
            out.append(reinterpret_cast<const char*>(data), n);
            return {};
        };
        if (!inflate_stream(read, write)) return std::nullopt;
    } else {
        return std::nullopt;
    }
    // Both methods end here: stored or inflated, the text is handed out only when its CRC matches
    // the entry's.
    if (crc32_update(0, reinterpret_cast<const std::uint8_t*>(out.data()), out.size()) != e.crc32)
        return std::nullopt;
    return out;
}

// 1 << 20 is 1,048,576 bytes; small_entry applies it to the declared size and to the inflated
// output.
constexpr std::size_t kInfoLimit = 1 << 20;
} // namespace

std::optional<PortInfo> parse_port_json(std::string_view text) {
    // With exceptions turned off, malformed text comes back as a discarded value instead of a
    // throw, which the next line tests for.
    json doc = json::parse(text.begin(), text.end(), nullptr, false);
    if (doc.is_discarded() || !doc.is_object()) return std::nullopt;
    PortInfo info;
    if (auto it = doc.find("items"); it != doc.end()) add_strings(*it, info.items);
    // Optional items join the same list after the required ones; duplicates are kept.
    if (auto it = doc.find("items_opt"); it != doc.end()) add_strings(*it, info.items);
    if (auto attr = doc.find("attr"); attr != doc.end() && attr->is_object()) {
        info.title = string_at(*attr, "title");
        if (auto it = attr->find("arch"); it != attr->end()) add_strings(*it, info.arch);
        info.min_glibc = string_at(*attr, "min_glibc");
    }
    return info;
}

// Names are compared after cleaning, so rel has to be in cleaned form too. An entry whose name
// can't be cleaned never matches. The first match decides: if it is damaged the result is nothing,
// and later entries of the same name are not tried.
std::optional<std::string> package_entry_text(const ZipArchive& zip, const std::string& rel) {
    for (const ZipEntry& e : zip.entries)
        if (!e.name.ends_with('/') && safe_relative_path(e.name) == rel)
            return small_entry(zip, e, kInfoLimit);
    return std::nullopt;
}

// Relies on top_items being filled, which package_from_names does. A top-level name without a
// readable port.json is passed over. The first readable one ends the search even when it doesn't
// parse, and pkg.info then keeps its empty defaults.
void read_package_info(const ZipArchive& zip, PortPackage& pkg) {
    for (const std::string& top : pkg.top_items) {
        auto text = package_entry_text(zip, top + "/port.json");
        if (!text) continue;
        if (auto info = parse_port_json(*text)) {
            pkg.info = std::move(*info);
            pkg.info_folder = top;
        }
        return;
    }
}

std::optional<PortInfo> installed_port_info(const std::string& port_folder) {
    auto text = read_file(port_folder + "/port.json");
    if (!text) return std::nullopt;
    return parse_port_json(*text);
}

SystemInfo this_system() {
    SystemInfo s;
    utsname u{};
    // If uname fails the machine stays empty, and port_fit then leaves the architecture untested.
    if (::uname(&u) == 0) s.machine = u.machine;
    s.glibc = gnu_get_libc_version();
    return s;
}

// Both answers start as true and turn false only when both sides are known, so a package that
// states nothing fits everywhere.
PortFit port_fit(const PortInfo& info, const SystemInfo& sys) {
    PortFit fit;
    if (!info.arch.empty() && !sys.machine.empty()) {
        const std::string here = arch_family(sys.machine);
        fit.arch_ok = std::any_of(info.arch.begin(), info.arch.end(),
                                  [&](const std::string& a) { return arch_family(a) == here; });
    }
    std::vector<unsigned> need = version_numbers(info.min_glibc), have = version_numbers(sys.glibc);
    // Vectors compare number by number: {2, 30} < {2, 34} fails the package, while {2, 9} < {2,
    // 30} holds, which a comparison of the strings would get wrong.
    if (!need.empty() && !have.empty()) fit.glibc_ok = !(have < need);
    return fit;
}
