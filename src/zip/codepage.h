// Legacy code pages of zip names written without the UTF-8 flag: decoding
// by table and choosing the page that reads an archive's names best.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

enum class Codepage : std::uint8_t { Cp437, Gbk, Big5, ShiftJis, Cp949, Cp866, Koi8r };

// UTF-8 text of raw in the page; nothing when raw is not valid in it. GBK is
// read as GB18030 (its superset, with four-byte codes); CP437 always decodes.
std::optional<std::string> decode_codepage(std::string_view raw, Codepage page);

// The page that reads all the names best, judged together; `preferred` (the
// UI language's own page) wins close calls. CP437 when nothing fits better.
Codepage detect_codepage(const std::vector<std::string_view>& names, Codepage preferred);

// detect_codepage over names given one at a time.
class CodepageVote {
  public:
    void add(std::string_view raw);
    bool empty() const { return !any_; }
    Codepage result(Codepage preferred) const;

  private:
    static constexpr std::size_t kPages = 7;
    long total_[kPages] = {};
    bool unfit_[kPages] = {};
    bool any_ = false;
};
