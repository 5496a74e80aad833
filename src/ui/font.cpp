/*
 * Works out which characters the UI font must hold, which font files can supply them and how
 * fallback fonts are scaled to match. A GlyphOffer collects the texts to be shown, and finish()
 * merges them with the text table into one sorted wanted list, which font_needs_load compares with
 * what is loaded. After drawing, note_drawn_glyphs feeds back characters that nobody offered. The
 * collector inside FontState carries all this from one round to the next, and font_file_usable
 * fills the same FontState with the coverage that decides which font draws a character.
 */
#include "ui/font.h"
#include "base/files.h"
#include "base/paths.h"
#include "base/text.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace {
bool regular_file(const std::string& p) {
    // stat follows symbolic links, so a link to a font file is accepted, while a folder or a
    // dangling link is not.
    struct stat sb;
    return ::stat(p.c_str(), &sb) == 0 && S_ISREG(sb.st_mode);
}
} // namespace

float text_scale_for(unsigned font_size) {
    // 1 and any value out of range give the normal size.
    return font_size == 0 ? 0.88f : font_size == 2 ? 1.12f : 1.0f;
}

// Adds to out without clearing it. The loop has no step of its own: it relies on next_code_point
// moving i forward, for an invalid byte too.
void append_codepoints(std::string_view s, std::vector<char32_t>& out) {
    // Each invalid byte becomes U+FFFD.
    for (std::size_t i = 0; i < s.size();)
        out.push_back(next_code_point(s, i).value_or(0xFFFD));
}

// A small scanner for C++ source that returns the sorted, distinct characters inside its quoted
// literals. Comments are skipped, so the characters used in them take no room in the atlas.
std::vector<char32_t> literal_codepoints(std::string_view src) {
    std::vector<char32_t> out;
    std::string lit;
    std::size_t i = 0, n = src.size();
    while (i < n) {
        char c = src[i];
        if (c == '/' && i + 1 < n && src[i + 1] == '/') {
            std::size_t end = src.find('\n', i);
            i = end == std::string_view::npos ? n : end;
        } else if (c == '/' && i + 1 < n && src[i + 1] == '*') {
            std::size_t end = src.find("*/", i + 2);
            i = end == std::string_view::npos ? n : end + 2;
        } else if (c == '"' || c == '\'') {
            lit.clear();
            // A newline ends the literal as well. A lone quote, such as the separator in 1'000,
            // can therefore swallow no more than the rest of its line.
            for (++i; i < n && src[i] != c && src[i] != '\n'; ++i) {
                if (src[i] == '\\' && i + 1 < n) ++i;
                lit.push_back(src[i]);
            }
            ++i;
            append_codepoints(lit, out);
        } else {
            ++i;
        }
    }
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

extern const unsigned char kTextTableSource[];
extern const std::size_t kTextTableSourceSize;

std::span<const char32_t> text_table_codepoints() {
    // Scanned once, on the first call. The static vector is never changed afterwards, so the
    // returned span stays valid.
    static const std::vector<char32_t> list = literal_codepoints(
        std::string_view(reinterpret_cast<const char*>(kTextTableSource), kTextTableSourceSize));
    return list;
}

std::vector<int> glyph_set(std::span<const char32_t> wanted) {
    std::vector<int> out;
    out.reserve(95 + wanted.size() + 1);
    for (int c = 32; c <= 126; ++c)
        out.push_back(c);
    for (char32_t c : wanted)
        if (c != 0) out.push_back(static_cast<int>(c));
    out.push_back('?');
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    // The list is in ascending order by now, so the cap cuts off the highest code points and ASCII
    // is the last to go.
    if (out.size() > kMaxGlyphs) out.resize(kMaxGlyphs);
    return out;
}

bool font_needs_load(const FontState& fs, const std::vector<int>& wanted, int pixel_size) {
    // The lists are compared element by element, which works because glyph_set always returns them
    // sorted and without duplicates. After forget_glyphs the stored size is 0, so any real size
    // asks for a load.
    return fs.pixel_size != pixel_size || fs.codepoints != wanted;
}

// Checks the table directory and not the tables' contents: a known tag, every table inside the
// file, and the tables needed for mapping, metrics and outlines.
bool sfnt_plausible(std::string_view b) {
    auto u16 = [&](std::size_t at) {
        return static_cast<std::uint32_t>(static_cast<unsigned char>(b[at]) << 8 |
                                          static_cast<unsigned char>(b[at + 1]));
    };
    auto u32 = [&](std::size_t at) { return u16(at) << 16 | u16(at + 2); };
    // Has to come first, as the readers above do no bounds check of their own.
    if (b.size() < 12) return false;
    std::uint32_t tag = u32(0);
    if (tag != 0x00010000 && tag != 0x74727565 /* true */ && tag != 0x4F54544F /* OTTO */) return false;
    std::size_t tables = u16(4);
    // The header takes 12 bytes and each record 16, so 10 tables need at least 172 bytes.
    if (tables == 0 || 12 + tables * 16 > b.size()) return false;
    bool cmap = false, head = false, hhea = false, hmtx = false, outlines = false;
    for (std::size_t i = 0; i < tables; ++i) {
        std::size_t rec = 12 + i * 16;
        // Held in 64 bits so that the sum of two large 32-bit values cannot wrap round and pass
        // the check below.
        std::uint64_t off = u32(rec + 8), len = u32(rec + 12);
        if (off + len > b.size()) return false;
        std::string_view name = b.substr(rec, 4);
        cmap |= name == "cmap";
        // 54 and 36 bytes are also the extents that font_vmetrics requires of these two tables.
        head |= name == "head" && len >= 54;
        hhea |= name == "hhea" && len >= 36;
        hmtx |= name == "hmtx";
        outlines |= name == "glyf" || name == "CFF ";
    }
    return cmap && head && hhea && hmtx && outlines;
}

// file_check is 0 before the check, 1 for a usable font and -1 for a bad one, so the files are
// read only once. Whoever changes fs.path must set it back to 0. Without a path nothing is
// recorded, and a path set later is still checked.
bool font_file_usable(FontState& fs) {
    if (!fs.path) return false;
    if (fs.file_check == 0) {
        auto bytes = read_file(*fs.path);
        fs.file_check = bytes && sfnt_plausible(*bytes) ? 1 : -1;
        if (fs.file_check > 0) {
            fs.coverage = font_coverage(*bytes);
            fs.metrics = font_vmetrics(*bytes);
        }
        // Frees the main font's bytes before the fallbacks are read, so that the files are not all
        // in memory together.
        bytes.reset();
        std::vector<FallbackFont> usable;
        for (FallbackFont& f : fs.fallbacks) {
            auto fb = read_file(f.path);
            if (!fb || !sfnt_plausible(*fb)) continue;
            f.coverage = font_coverage(*fb);
            f.metrics = font_vmetrics(*fb);
            // A fallback without coverage could never be chosen by font_for, so it is dropped. The
            // others keep their order, which is their priority.
            if (!f.coverage.empty()) usable.push_back(std::move(f));
        }
        fs.fallbacks = std::move(usable);
    }
    return fs.file_check > 0;
}

std::vector<std::pair<char32_t, char32_t>> font_coverage(std::string_view f) {
    auto u16 = [&](std::uint64_t at) -> std::uint32_t {
        // Reads past the end give 0, so a cut-off file ends in zero counts and offsets and not in
        // an overrun.
        if (at + 2 > f.size()) return 0;
        return static_cast<std::uint32_t>(static_cast<unsigned char>(f[at]) << 8 |
                                          static_cast<unsigned char>(f[at + 1]));
    };
    auto u32 = [&](std::uint64_t at) { return u16(at) << 16 | u16(at + 2); };
    std::vector<std::pair<char32_t, char32_t>> out;
    std::uint64_t cmap = 0;
    for (std::uint64_t i = 0, n = u16(4); i < n && 12 + i * 16 + 16 <= f.size(); ++i)
        if (f.substr(12 + i * 16, 4) == "cmap") cmap = u32(12 + i * 16 + 8);
    if (cmap == 0 || cmap + 4 > f.size()) return out;
    std::uint64_t fmt4 = 0, fmt12 = 0;
    for (std::uint64_t i = 0, n = u16(cmap + 2); i < n && cmap + 4 + i * 8 + 8 <= f.size(); ++i) {
        std::uint64_t sub = cmap + u32(cmap + 4 + i * 8 + 4);
        if (u16(sub) == 12 && !fmt12) fmt12 = sub;
        if (u16(sub) == 4 && !fmt4) fmt4 = sub;
    }
    // Format 12 is preferred because its 32-bit groups reach beyond U+FFFF, where format 4 stops.
    if (fmt12) {
        std::uint64_t groups = u32(fmt12 + 12);
        for (std::uint64_t g = 0; g < groups && fmt12 + 16 + g * 12 + 12 <= f.size(); ++g) {
            std::uint64_t at = fmt12 + 16 + g * 12;
            char32_t a = u32(at), b = u32(at + 4);
            if (a <= b && b <= 0x10FFFF) out.emplace_back(a, b);
        }
    } else if (fmt4) {
        std::uint64_t segs = u16(fmt4 + 6) / 2;
        // Four arrays follow one another, with two bytes of padding after the first. With 3
        // segments they start at offsets 14, 22, 28 and 34 of the subtable.
        std::uint64_t ends = fmt4 + 14, starts = ends + segs * 2 + 2, deltas = starts + segs * 2,
                      ranges = deltas + segs * 2;
        if (ranges + segs * 2 > f.size()) return out;
        for (std::uint64_t s = 0; s < segs; ++s) {
            std::uint32_t end = u16(ends + s * 2), start = u16(starts + s * 2);
            std::uint32_t delta = u16(deltas + s * 2), range = u16(ranges + s * 2);
            // c is 32 bits wide, so counting past 0xFFFF cannot wrap and loop for ever. 0xFFFF
            // itself is left out, being the closing segment's marker.
            for (std::uint32_t c = start; c <= end && c != 0xFFFF; ++c) {
                // The delta works modulo 65536: c = 0x41 with delta 0xFFE3 gives 0x10024, which is
                // cut to glyph 0x24.
                std::uint32_t glyph = (c + delta) & 0xFFFF;
                if (range != 0) {
                    // The offset counts in bytes from the position of this segment's own range
                    // entry, which is why that position is part of the sum.
                    glyph = u16(ranges + s * 2 + range + (c - start) * 2);
                    if (glyph != 0) glyph = (glyph + delta) & 0xFFFF;
                }
                // Glyph 0 is the font's "missing" glyph, so such a character does not count as
                // covered.
                if (glyph == 0) continue;
                if (!out.empty() && out.back().second + 1 == c)
                    out.back().second = c;
                else
                    out.emplace_back(c, c);
            }
        }
    }
    std::sort(out.begin(), out.end());
    std::vector<std::pair<char32_t, char32_t>> merged;
    for (const auto& r : out) {
        // Touching ranges are joined as well as overlapping ones: 65-70 and 71-80 become 65-80.
        // covers() depends on this sorted list without overlaps.
        if (!merged.empty() && r.first <= merged.back().second + 1)
            merged.back().second = std::max(merged.back().second, r.second);
        else
            merged.push_back(r);
    }
    return merged;
}

bool covers(const std::vector<std::pair<char32_t, char32_t>>& ranges, char32_t c) {
    // The large second value places the search after every range that starts at or before c, so
    // only the range just before it can hold c. With 65-90 and 97-122, 100 lands in the second
    // range, while 95 is checked against 65-90 and refused.
    auto it = std::upper_bound(ranges.begin(), ranges.end(), std::make_pair(c, char32_t{0x7FFFFFFF}));
    return it != ranges.begin() && std::prev(it)->second >= c;
}

VMetrics font_vmetrics(std::string_view f) {
    auto u16 = [&](std::uint64_t at) -> std::uint32_t {
        if (at + 2 > f.size()) return 0;
        return static_cast<std::uint32_t>(static_cast<unsigned char>(f[at]) << 8 |
                                          static_cast<unsigned char>(f[at + 1]));
    };
    auto s16 = [&](std::uint64_t at) { return static_cast<int>(static_cast<std::int16_t>(u16(at))); };
    auto u32 = [&](std::uint64_t at) { return u16(at) << 16 | u16(at + 2); };
    std::uint64_t head = 0, hhea = 0;
    for (std::uint64_t i = 0, n = u16(4); i < n && 12 + i * 16 + 16 <= f.size(); ++i) {
        std::string_view tag = f.substr(12 + i * 16, 4);
        if (tag == "head") head = u32(12 + i * 16 + 8);
        if (tag == "hhea") hhea = u32(12 + i * 16 + 8);
    }
    VMetrics m;
    if (head == 0 || hhea == 0 || head + 54 > f.size() || hhea + 36 > f.size()) return m;
    m.units_per_em = static_cast<int>(u16(head + 18));
    m.ascent = s16(hhea + 4);
    m.descent = s16(hhea + 6);
    // fallback_scale divides by the height and by the units per em, so values that would make
    // either zero or negative are turned into "no metrics".
    if (m.units_per_em < 16 || m.ascent <= m.descent) return VMetrics{};
    return m;
}

// Gives a fallback the same em size as the UI font and finds the distance between their ascents in
// pixels. With the main font at 1000/-250 and the fallback at 900/-300, both of 1000 units, a
// pixel size of 25 means 20 pixels per em, a fallback size of 24 and a shift of 2. Without metrics
// the size is kept and the shift is 0.
FallbackScale fallback_scale(const VMetrics& main, const VMetrics& fb, int pixel_size) {
    if (main.units_per_em == 0 || fb.units_per_em == 0) return {pixel_size, 0};
    double main_h = static_cast<double>(main.ascent - main.descent) / main.units_per_em;
    double fb_h = static_cast<double>(fb.ascent - fb.descent) / fb.units_per_em;
    double em = pixel_size / main_h; // pixels per em of the UI font
    double shift = em * (static_cast<double>(main.ascent) / main.units_per_em -
                         static_cast<double>(fb.ascent) / fb.units_per_em);
    return {static_cast<int>(std::lround(em * fb_h)), static_cast<int>(std::lround(shift))};
}

// Returns 0 for the main font, i + 1 for fallbacks[i] and -1 when none has the character. ASCII
// stays with the main font whatever its coverage says, and so does everything when that coverage
// is unknown. The first fallback in the list wins.
int font_for(const Coverage& main, const std::vector<FallbackFont>& fallbacks, char32_t c) {
    if (c < 0x80 || main.empty() || covers(main, c)) return 0;
    for (std::size_t i = 0; i < fallbacks.size(); ++i)
        if (covers(fallbacks[i].coverage, c)) return static_cast<int>(i) + 1;
    return -1;
}

Coverage combined_coverage(const Coverage& main, const std::vector<FallbackFont>& fallbacks) {
    // Merged in the same way as in font_coverage, so covers() can search the result.
    Coverage all = main;
    for (const FallbackFont& f : fallbacks)
        all.insert(all.end(), f.coverage.begin(), f.coverage.end());
    std::sort(all.begin(), all.end());
    Coverage merged;
    for (const auto& r : all) {
        if (!merged.empty() && r.first <= merged.back().second + 1)
            merged.back().second = std::max(merged.back().second, r.second);
        else
            merged.push_back(r);
    }
    return merged;
}

std::vector<FallbackFont> find_fallback_fonts(const std::string& dir) {
    std::vector<FallbackFont> out;
    // The order of kFallbackFontFiles becomes the priority. Only existence is checked here; the
    // contents are checked by font_file_usable.
    for (const char* name : kFallbackFontFiles) {
        std::string p = join_path(dir, name);
        if (regular_file(p)) out.push_back({p, {}, {}});
    }
    return out;
}

namespace {
bool right_to_left(char32_t c) {
    return (c >= 0x0590 && c <= 0x08FF) || (c >= 0xFB1D && c <= 0xFDFF) || (c >= 0xFE70 && c <= 0xFEFF);
}
bool digit(char32_t c) {
    return c >= U'0' && c <= U'9';
}
// What may sit between two right-to-left letters inside their run.
bool neutral(char32_t c) {
    return c < 0x80 && !(c >= U'a' && c <= U'z') && !(c >= U'A' && c <= U'Z');
}
} // namespace

// Turns each right-to-left run round in place, for drawing from left to right. Alef, space, 1, 2,
// space, bet is first reversed to bet, space, 2, 1, space, alef; then the digits are turned back
// so that the number still reads 12.
void visual_order(std::vector<char32_t>& t) {
    auto at = t.begin();
    while (true) {
        auto start = std::find_if(at, t.end(), right_to_left);
        if (start == t.end()) return;
        auto end = start + 1; // one past the run's last right-to-left letter
        // end moves only when another right-to-left letter is found, so spaces and punctuation
        // after the last one stay where they are. A Latin letter stops the run.
        for (auto i = end; i != t.end() && (right_to_left(*i) || neutral(*i)); ++i)
            if (right_to_left(*i)) end = i + 1;
        std::reverse(start, end);
        for (auto i = start; i != end;) {
            if (!digit(*i)) {
                ++i;
                continue;
            }
            auto j = std::find_if_not(i, end, digit);
            std::reverse(i, j);
            i = j;
        }
        at = end;
    }
}

std::string codepoint_label(char32_t c) {
    char buf[16];
    // At least four digits: U+0041, but U+1F600. Even eight digits fit into the buffer.
    std::snprintf(buf, sizeof buf, "U+%04X", static_cast<unsigned>(c));
    return buf;
}

int font_pixel_size(float ui_scale) {
    return static_cast<int>(std::lround(20.0 * static_cast<double>(ui_scale)));
}

FontEnv FontEnv::from_process() {
    FontEnv e;
    if (const char* v = std::getenv("VEK_FONT")) e.vek_font = v;
    if (const char* v = std::getenv("MORVEL_FONT_DIR")) e.font_dir = v;
    char buf[PATH_MAX];
    // Started through the dynamic loader (a card without x bits), the process
    // image is the loader's: the launcher names the program's folder instead.
    const char* program_dir = std::getenv("VEK_PROGRAM_DIR");
    if (program_dir && *program_dir) {
        e.exe_dir = program_dir;
    } else if (ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1); n > 0) {
        // readlink writes no terminating zero, so the string is built from the returned length.
        std::string exe(buf, static_cast<std::size_t>(n));
        std::string dir = parent_path(exe);
        if (!dir.empty()) e.exe_dir = dir;
    }
    if (::getcwd(buf, sizeof buf)) e.cwd = buf;
    return e;
}

// The first hit wins: the file named outright, the font folder, then the assets below the
// program's folder, its parent and the working directory.
std::optional<std::string> find_font_file(const FontEnv& env) {
    if (env.vek_font && regular_file(*env.vek_font)) return env.vek_font;
    if (env.font_dir) {
        std::string p = join_path(*env.font_dir, "MorvelSans-Regular.ttf");
        if (regular_file(p)) return p;
    }
    std::vector<std::string> bases;
    if (env.exe_dir) {
        bases.push_back(*env.exe_dir);
        std::string up = parent_path(*env.exe_dir);
        if (!up.empty()) bases.push_back(up);
    }
    if (env.cwd) bases.push_back(*env.cwd);
    for (const std::string& base : bases) {
        for (const char* rel :
             {"assets/fonts/NotoSansSC-Regular.ttf", "../assets/fonts/NotoSansSC-Regular.ttf"}) {
            std::string p = join_path(base, rel);
            if (!regular_file(p)) continue;
            // An absolute path stays right if the working directory changes later. realpath
            // allocates the result, so it is freed here; if it fails, the path is used as it was
            // found.
            if (char* abs = ::realpath(p.c_str(), nullptr)) {
                p = abs;
                std::free(abs);
            }
            return p;
        }
    }
    return std::nullopt;
}
std::optional<std::string> find_font_file() {
    return find_font_file(FontEnv::from_process());
}

namespace {
using Source = GlyphCollector::Source;
} // namespace

bool refresh_text(Source& src, const std::string* text) {
    const void* data = text ? static_cast<const void*>(text->data()) : nullptr;
    std::size_t size = text ? text->size() : 0;
    // A text is recognised by its address and length, so a long one is not scanned again each
    // time. One rewritten in place at the same length counts as unchanged; add_to_last can bring
    // in its new characters.
    if (src.valid == (text != nullptr) && src.data == data && src.size == size) return false;
    src.valid = text != nullptr;
    src.data = data;
    src.size = size;
    src.set.clear();
    if (text) append_codepoints(*text, src.set);
    std::sort(src.set.begin(), src.set.end());
    src.set.erase(std::unique(src.set.begin(), src.set.end()), src.set.end());
    return true;
}

namespace {
// The wanted set from the text table, the offered texts and what was drawn;
// true when it changed.
bool rebuild_wanted(GlyphCollector& g) {
    std::span<const char32_t> table = text_table_codepoints();
    std::vector<char32_t> all(table.begin(), table.end());
    for (const Source& s : g.lists)
        all.insert(all.end(), s.set.begin(), s.set.end());
    all.insert(all.end(), g.small.begin(), g.small.end());
    all.insert(all.end(), g.drawn.begin(), g.drawn.end());
    std::vector<int> wanted = glyph_set(all);
    // Generation 0 means nothing has been collected yet, so the first build counts as a change
    // even if the lists are equal.
    if (wanted == g.wanted && g.generation != 0) return false;
    g.wanted = std::move(wanted);
    ++g.generation;
    return true;
}
} // namespace

GlyphOffer::GlyphOffer(GlyphCollector& collector) : g(collector), changed(collector.generation == 0) {
    small.reserve(g.small_texts.size() + 64);
}

GlyphCollector::Source& GlyphOffer::source() {
    // Slots are matched by the order of the calls. If the long texts are offered in another order,
    // the result is still right, but they are scanned again.
    if (next == g.lists.size()) g.lists.emplace_back();
    return g.lists[next++];
}

void GlyphOffer::text(std::string_view t) {
    small.append(t);
    // The zero also keeps "ab", "c" distinct from "a", "bc" in the comparison in finish(), and
    // stops a cut-off UTF-8 sequence from joining the next text.
    small.push_back('\0'); // zero is never part of the glyph set
}

void GlyphOffer::long_text(const std::string* t) {
    changed |= refresh_text(source(), t);
}

void GlyphOffer::add_to_last(std::string_view t) {
    // There is nothing to add to before the first long_text of this offer.
    if (next == 0) return;
    GlyphCollector::Source& src = g.lists[next - 1];
    std::vector<char32_t>& scratch = g.scratch;
    scratch.clear();
    append_codepoints(t, scratch);
    for (char32_t c : scratch) {
        // Inserting at the lower bound keeps the set sorted, which the next search here needs.
        auto at = std::lower_bound(src.set.begin(), src.set.end(), c);
        if (at != src.set.end() && *at == c) continue;
        src.set.insert(at, c);
        changed = true;
    }
}

// Call it once, after all texts have been offered, as it moves the small texts away. The returned
// list belongs to the collector and changes with later rounds.
const std::vector<int>& GlyphOffer::finish() {
    // Fewer long texts than last time: the slots left over would keep their characters wanted, so
    // they are dropped.
    if (next < g.lists.size()) {
        g.lists.resize(next);
        changed = true;
    }
    if (small != g.small_texts) {
        g.small_texts = std::move(small);
        g.small.clear();
        append_codepoints(g.small_texts, g.small);
        std::sort(g.small.begin(), g.small.end());
        g.small.erase(std::unique(g.small.begin(), g.small.end()), g.small.end());
        changed = true;
    }
    if (changed) {
        // Glyphs drawn beyond the offered texts are kept while they are on screen.
        g.drawn = g.last_drawn;
        rebuild_wanted(g);
    }
    return g.wanted;
}

// Returns true when the wanted list changed, meaning the font lacks something that was just drawn.
// The list passed in must be sorted, because finish() copies it into g.drawn as it is and the
// binary search below relies on that order.
bool note_drawn_glyphs(FontState& fs, std::vector<char32_t> drawn) {
    GlyphCollector& g = fs.collector;
    g.last_drawn = std::move(drawn);
    // New characters are appended behind this point and break the sorted order, so the search in
    // the loop covers only the part before it.
    std::size_t before = g.drawn.size();
    for (char32_t c : g.last_drawn) {
        if (c < 32 || std::binary_search(g.wanted.begin(), g.wanted.end(), static_cast<int>(c))) continue;
        // Kept out by the glyph cap already: asking again changes nothing.
        if (std::binary_search(g.drawn.begin(), g.drawn.begin() + static_cast<std::ptrdiff_t>(before), c))
            continue;
        g.drawn.push_back(c);
    }
    if (g.drawn.size() == before) return false;
    std::sort(g.drawn.begin(), g.drawn.end());
    g.drawn.erase(std::unique(g.drawn.begin(), g.drawn.end()), g.drawn.end());
    return rebuild_wanted(g);
}

void forget_glyphs(FontState& fs) {
    fs.codepoints.clear();
    fs.pixel_size = 0;
    // The drawn characters must go too, or finish() would put them back into the new wanted list.
    // The offered texts' sets may stay, as they still match their texts.
    fs.collector.drawn.clear();
    fs.collector.last_drawn.clear();
    fs.collector.generation = 0; // collected afresh at the next frame
}

void font_load_log(unsigned texture_id, int glyphs, int base_size, std::size_t requested) {
    // Being set is what counts, so VEK_DEBUG=0 also turns the log on.
    const char* debug = std::getenv("VEK_DEBUG");
    if (!debug || !valid_utf8(debug)) return; // unset, or not UTF-8
    std::fprintf(stderr, "font load: id=%u glyphs=%d size=%d cps=%zu\n", texture_id, glyphs, base_size,
                 requested);
}
