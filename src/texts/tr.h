// The bilingual text pair and the language rule. A Tr is chosen with pick()
// at the moment a text is drawn or composed; the texts are in texts/texts.h.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

struct Tr {
    std::string_view zh;
    std::string_view en;
};

inline std::string_view pick(const Tr& t, bool lang_zh) {
    return lang_zh ? t.zh : t.en;
}

// A number and its unit in the number's form: "1 item", "2 items" (one form in Chinese).
inline std::string count_with_unit(std::uint64_t n, const Tr& one, const Tr& many, bool lang_zh) {
    return std::to_string(n) + " " + std::string(pick(n == 1 ? one : many, lang_zh));
}

// Language from the environment: Chinese unless MORVEL_LANG says otherwise.
bool lang_zh_from_env();
bool lang_zh_from_value(const char* value);
