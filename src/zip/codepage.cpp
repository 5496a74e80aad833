/*
 * Decodes the raw bytes of a name under one of seven legacy code pages and scores how plausible
 * the resulting text is. decode_scored sends the single-byte pages to decode_sbcs and the others
 * to decode_dbcs, which gives up at the first invalid code. decode_codepage keeps the text and
 * drops the score, while CodepageVote keeps the score and drops the text, summing it per page over
 * the names added. Its result picks the highest total, with a small bonus for the preferred page.
 * ASCII characters score nothing, so plain names do not sway the choice.
 */
#include "zip/codepage.h"
#include "base/text.h"
#include "zip/codepages_table.inc"

#include <algorithm>
#include <array>
#include <cstddef>

namespace {

// Frequent characters of file names and running text: they tell a real
// reading of a name from a chance one where two pages both decode it.
constexpr std::string_view kFrequentHanzi = "的一是不了人我在有他这中大来上国个到说们为子和你地出道也时年得就"
                                            "那要下以生会自着去之过家学对可她里后小么心多"
                                            "天而能好都然没日于起还发成事只作当想看文无开手十用主行方又如前所"
                                            "本见经头面公同三已老从动两长知民样现分将外但身"
                                            "些与高意进把法此实回二理美点月明社新件资料图片照视频音乐游戏存档"
                                            "说备份安装设置系统软工具数据录载桌相册截歌曲电"
                                            "影第关卡章节全集版更补丁驱程序网络合报告表格业课考试题答案号码记"
                                            "笔稿原始最终修改客户项目计划总结议通知管员名密"
                                            "临测例模板素材字幕封面";
constexpr std::string_view kFrequentHangul =
    "이의다는에을하고가기지사로서리자도나시대한아수인게어정해들일보부주전만제상위화요구오거것적세회우여비개장"
    "소원라문"
    "경국데공성연신를은과스동마미생무용실중히면분당내저조러물드트파폴더진음악영임설명새바탕프램치료";

// Sorted because the callers use binary_search; the literals repeat some characters, so duplicates
// are dropped too. The loop has no increment of its own: next_code_point moves i on.
std::vector<char32_t> point_set(std::string_view utf8) {
    std::vector<char32_t> out;
    for (std::size_t i = 0; i < utf8.size();)
        out.push_back(*next_code_point(utf8, i)); // the sets are valid UTF-8
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

bool frequent_hanzi(char32_t c) {
    // Built on the first call and kept, so scoring a character costs one binary search.
    static const std::vector<char32_t> set = point_set(kFrequentHanzi);
    return std::binary_search(set.begin(), set.end(), c);
}
bool frequent_hangul(char32_t c) {
    static const std::vector<char32_t> set = point_set(kFrequentHangul);
    return std::binary_search(set.begin(), set.end(), c);
}

// A two-byte page: row_of maps a lead byte to its row of cells, 255 meaning no row, and lo to hi
// is the inclusive range of trail bytes. A cell of 0 marks an unassigned code.
struct Dbcs {
    std::uint8_t lo, hi;
    const std::uint8_t* row_of;
    const std::uint16_t* cells;
};
constexpr Dbcs kGb18030{cptab::gb18030_lo, cptab::gb18030_hi, cptab::gb18030_row_of, cptab::gb18030_cells};
constexpr Dbcs kCp950{cptab::cp950_lo, cptab::cp950_hi, cptab::cp950_row_of, cptab::cp950_cells};
constexpr Dbcs kCp932{cptab::cp932_lo, cptab::cp932_hi, cptab::cp932_row_of, cptab::cp932_cells};
constexpr Dbcs kCp949{cptab::cp949_lo, cptab::cp949_hi, cptab::cp949_row_of, cptab::cp949_cells};

char32_t dbcs_lookup(const Dbcs& t, std::uint8_t lead, std::uint8_t trail) {
    std::uint8_t row = t.row_of[lead];
    if (row == 255 || trail < t.lo || trail > t.hi) return 0;
    // Rows lie end to end, hi - lo + 1 cells wide. With lo 0x40 and hi 0xFE a row has 191 cells,
    // so row 2 with trail 0x41 is cell 2 * 191 + 1 = 383.
    return t.cells[static_cast<std::size_t>(row) * (t.hi - t.lo + 1) + (trail - t.lo)];
}

// GB18030 four-byte code of the BMP (0 when it is none).
char32_t gb18030_four(const std::uint8_t* b) {
    // The last three bytes must already be in range, as decode_dbcs checks; the subtractions below
    // rely on it.
    if (b[0] > 0x84) {
        // Beyond the BMP: 0x90308130 is U+10000, counted linearly.
        if (b[0] < 0x90 || b[0] > 0xE3) return 0;
        // The bytes act as digits with 10, 126 and 10 values after the lead, hence the weights
        // 12600, 1260 and 10. 0x90308230 gives 10, so U+1000A. Lead 0xE3 reaches past U+10FFFF,
        // which the limit on the next line cuts off.
        std::uint32_t lin =
            (b[0] - 0x90) * 12600u + (b[1] - 0x30) * 1260u + (b[2] - 0x81) * 10u + (b[3] - 0x30);
        return lin <= 0xFFFFF ? 0x10000 + lin : 0;
    }
    std::uint32_t lin = (b[0] - 0x81) * 12600u + (b[1] - 0x30) * 1260u + (b[2] - 0x81) * 10u + (b[3] - 0x30);
    const auto* runs = cptab::gb18030_four;
    const std::size_t n = std::size(cptab::gb18030_four);
    // A run is {first linear index, first code point, length}, sorted by the first. The search
    // finds the run starting after lin, so the one before it is the candidate. For a run {100,
    // 0x500, 10}, 105 gives 0x505, while 110 lies past its end and gives 0.
    auto it = std::upper_bound(runs, runs + n, lin, [](std::uint32_t v, const auto& r) { return v < r[0]; });
    if (it == runs) return 0;
    --it;
    return lin < (*it)[0] + (*it)[2] ? (*it)[1] + (lin - (*it)[0]) : 0;
}

bool is_pua(char32_t c) {
    return c >= 0xE000 && c <= 0xF8FF;
}
bool is_cjk_punct(char32_t c) {
    return (c >= 0x3000 && c <= 0x303F) || (c >= 0xFF01 && c <= 0xFF5E) || c == 0x2026 || c == 0x00B7 ||
           c == 0x2014 || (c >= 0x2018 && c <= 0x201D);
}
bool is_box(char32_t c) {
    return c >= 0x2500 && c <= 0x259F;
}
bool is_cyrillic_letter(char32_t c) {
    // The Russian alphabet alone; other Cyrillic letters, such as the Ukrainian ones in CP866,
    // count as ordinary symbols in decode_sbcs.
    return (c >= 0x0410 && c <= 0x044F) || c == 0x0401 || c == 0x0451;
}
bool is_cyrillic_upper(char32_t c) {
    return (c >= 0x0410 && c <= 0x042F) || c == 0x0401;
}
bool is_ascii_letter(char32_t c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// How plausible one decoded character is, from its code region (tenths).
int score_gbk(std::uint8_t lead, std::uint8_t trail, char32_t c) {
    if (is_pua(c)) return -30;
    // Both bytes from 0xA1 up is the area of the older GB2312, where everyday text lies. Leads
    // there that match none of the three ranges fall through to the penalty at the end.
    if (trail >= 0xA1) {
        if (lead >= 0xB0 && lead <= 0xD7) return frequent_hanzi(c) ? 30 : 15; // GB2312 level 1
        if (lead >= 0xD8 && lead <= 0xF7) return 5;                           // level 2
        if (lead >= 0xA1 && lead <= 0xA9) return is_cjk_punct(c) ? 0 : -10;   // symbols
    }
    return -20; // the GBK extension: rare characters
}
int score_big5(std::uint8_t lead, std::uint8_t trail, char32_t c) {
    if (is_pua(c)) return -30;
    unsigned code = lead << 8 | trail;
    // The frequent set is written in simplified characters, so it raises just those that
    // traditional text shares; other characters of this range still get 15.
    if (code >= 0xA440 && code <= 0xC67E) return frequent_hanzi(c) ? 30 : 15; // frequent characters
    if (code >= 0xC940 && code <= 0xF9D5) return 5;                           // less frequent
    if (code >= 0xA140 && code <= 0xA3BF) return is_cjk_punct(c) ? 0 : -10;   // symbols
    return -20;
}
int score_sjis(std::uint8_t lead, char32_t c) {
    if (is_pua(c)) return -30;
    if (c >= 0x3040 && c <= 0x30FF) return 30;                                             // kana
    // The lead byte tells the levels apart, since level 1 ends within lead 0x98; kana were scored
    // above and need no such split.
    if (c >= 0x4E00 && c <= 0x9FFF) return frequent_hanzi(c) ? 30 : lead <= 0x98 ? 15 : 5; // JIS levels 1, 2
    return is_cjk_punct(c) ? 0 : -10;
}
int score_cp949(std::uint8_t lead, std::uint8_t trail, char32_t c) {
    if (is_pua(c)) return -30;
    if (c >= 0xAC00 && c <= 0xD7A3) {
        if (lead >= 0xB0 && lead <= 0xC8 && trail >= 0xA1) return frequent_hangul(c) ? 30 : 15; // KS X 1001
        return 0; // the extended syllables
    }
    // The penalty keeps Chinese text, whose bytes often land on hanja in this page, from passing
    // as Korean.
    if (c >= 0x4E00 && c <= 0x9FFF) return -20; // hanja: rare in names
    return is_cjk_punct(c) ? 0 : -10;
}

struct Decoded {
    std::string text;
    int score = 0; // tenths
};

// One invalid or unassigned code makes the whole name unreadable in the page, which is what lets
// CodepageVote rule a page out.
std::optional<Decoded> decode_dbcs(std::string_view raw, Codepage page) {
    const auto* b = reinterpret_cast<const std::uint8_t*>(raw.data());
    const std::size_t n = raw.size();
    Decoded d;
    for (std::size_t i = 0; i < n;) {
        std::uint8_t lead = b[i];
        if (lead < 0x80) {
            d.text += static_cast<char>(lead);
            ++i;
            continue;
        }
        // These bytes stand alone in Shift-JIS, so they must be taken before the two-byte lookup:
        // 0xB1 becomes U+FF71. They cost points because lead bytes of the other pages fall in the
        // same range and would otherwise read as katakana for free.
        if (page == Codepage::ShiftJis && lead >= 0xA1 && lead <= 0xDF) {
            append_utf8(d.text, 0xFF61 + (lead - 0xA1)); // half-width katakana
            d.score -= 10;
            ++i;
            continue;
        }
        // A digit as second byte marks a four-byte code, since two-byte trails start at 0x40. The
        // test must therefore come before the two-byte lookup.
        if (page == Codepage::Gbk && i + 3 < n && b[i + 1] >= 0x30 && b[i + 1] <= 0x39) {
            if (b[i + 2] < 0x81 || b[i + 2] > 0xFE || b[i + 3] < 0x30 || b[i + 3] > 0x39) return std::nullopt;
            char32_t c = gb18030_four(b + i);
            if (c == 0) return std::nullopt;
            append_utf8(d.text, c);
            d.score -= 10;
            i += 4;
            continue;
        }
        // A lead byte with nothing after it, as in a name cut within a character, is invalid.
        if (i + 1 >= n) return std::nullopt;
        std::uint8_t trail = b[i + 1];
        const Dbcs& t = page == Codepage::Gbk        ? kGb18030
                        : page == Codepage::Big5     ? kCp950
                        : page == Codepage::ShiftJis ? kCp932
                                                     : kCp949;
        char32_t c = dbcs_lookup(t, lead, trail);
        if (c == 0) return std::nullopt;
        append_utf8(d.text, c);
        switch (page) {
        case Codepage::Gbk:
            d.score += score_gbk(lead, trail, c);
            break;
        case Codepage::Big5:
            d.score += score_big5(lead, trail, c);
            break;
        case Codepage::ShiftJis:
            d.score += score_sjis(lead, c);
            break;
        default:
            d.score += score_cp949(lead, trail, c);
            break;
        }
        i += 2;
    }
    return d;
}

// Has no failing case, as a byte from 0x80 up indexes the page's 128-entry half. Decoding comes
// first and scoring second because the Cyrillic rules look at both neighbours.
Decoded decode_sbcs(std::string_view raw, Codepage page) {
    const char16_t* high = page == Codepage::Cp866   ? cptab::cp866_high
                           : page == Codepage::Koi8r ? cptab::koi8r_high
                                                     : cptab::cp437_high;
    std::vector<char32_t> cps;
    cps.reserve(raw.size());
    for (char ch : raw) {
        auto b = static_cast<unsigned char>(ch);
        cps.push_back(b < 0x80 ? b : high[b - 0x80]);
    }
    Decoded d;
    for (std::size_t i = 0; i < cps.size(); ++i) {
        char32_t c = cps[i];
        append_utf8(d.text, c);
        if (c < 0x80) continue;
        // Tested before the page, so box drawing counts against CP437 as well. Russian text read
        // in the wrong Cyrillic page tends to turn into such characters.
        if (is_box(c)) {
            d.score -= 30;
        } else if (page == Codepage::Cp437) {
            // Accented Latin letters speak for CP437, other symbols against it; the two excluded
            // codes are the multiplication and division signs, which sit among the letters.
            d.score += (c >= 0xC0 && c <= 0x24F && c != 0xD7 && c != 0xF7) ? 10 : -10;
        } else if (is_cyrillic_letter(c)) {
            // A word in one script; capitals start it.
            bool next_to_latin =
                (i > 0 && is_ascii_letter(cps[i - 1])) || (i + 1 < cps.size() && is_ascii_letter(cps[i + 1]));
            // A capital right after a small letter suggests swapped case, a sign of the wrong
            // page. A small letter followed by a capital scores 15 - 5 = 10, two capitals 30.
            bool capital_inside = is_cyrillic_upper(c) && i > 0 && is_cyrillic_letter(cps[i - 1]) &&
                                  !is_cyrillic_upper(cps[i - 1]);
            d.score += next_to_latin ? -20 : capital_inside ? -5 : 15;
        } else {
            d.score -= 10;
        }
    }
    return d;
}

std::optional<Decoded> decode_scored(std::string_view raw, Codepage page) {
    if (page == Codepage::Cp437 || page == Codepage::Cp866 || page == Codepage::Koi8r)
        return decode_sbcs(raw, page);
    return decode_dbcs(raw, page);
}

} // namespace

std::optional<std::string> decode_codepage(std::string_view raw, Codepage page) {
    auto d = decode_scored(raw, page);
    if (!d) return std::nullopt;
    return std::move(d->text);
}

// With no names the totals stay 0 and the answer is CP437, whatever is preferred.
Codepage detect_codepage(const std::vector<std::string_view>& names, Codepage preferred) {
    CodepageVote vote;
    for (std::string_view raw : names)
        vote.add(raw);
    return vote.result(preferred);
}

void CodepageVote::add(std::string_view raw) {
    any_ = true;
    // The index doubles as the enum value, so kPages must match the number of enumerators, which
    // must count up from 0.
    for (std::size_t p = 0; p < kPages; ++p) {
        // One undecodable name excludes the page for good, however well it read the others, so
        // later names need not be tried in it.
        if (unfit_[p]) continue;
        auto d = decode_scored(raw, static_cast<Codepage>(p));
        if (!d)
            unfit_[p] = true;
        else
            total_[p] += d->score;
    }
}

Codepage CodepageVote::result(Codepage preferred) const {
    constexpr std::array<Codepage, 7> kOrder = {Codepage::Gbk,   Codepage::Big5,  Codepage::ShiftJis,
                                                Codepage::Cp949, Codepage::Cp866, Codepage::Koi8r,
                                                Codepage::Cp437};
    std::array<Codepage, 8> order{};
    std::size_t k = 0;
    // The preferred page goes first, and the strict comparison below lets the earlier page win a
    // tie.
    order[k++] = preferred;
    for (Codepage p : kOrder)
        if (p != preferred) order[k++] = p;

    Codepage best = Codepage::Cp437;
    long best_score = 0;
    bool have = false;
    for (std::size_t i = 0; i < k; ++i) {
        const Codepage page = order[i];
        const auto at = static_cast<std::size_t>(page);
        if (unfit_[at]) continue;
        long total = total_[at];
        // A tenth more for the preferred page: 100 counts as 110, so a rival needs 111 to win.
        // Totals of 0 or less get no bonus, as a tenth of a negative one would lower it.
        if (page == preferred && total > 0) total += total / 10;
        if (!have || total > best_score) {
            best = page;
            best_score = total;
            have = true;
        }
    }
    // Nothing reads the names better than CP437 does.
    if (best != Codepage::Cp437 && best_score <= 0) return Codepage::Cp437;
    return best;
}
