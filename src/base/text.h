// UTF-8 checks, Unicode-aware trimming and ASCII word helpers.
#pragma once
#include <string>
#include <string_view>
#include <vector>

// Lossy UTF-8: invalid bytes become U+FFFD.
std::string lossy_utf8(std::string_view bytes);
bool valid_utf8(std::string_view bytes);
// Appends code point c encoded as UTF-8.
void append_utf8(std::string& s, char32_t c);
// Without the surrounding Unicode white space.
std::string trim(std::string_view s);
std::string to_lower_ascii(std::string_view s);
// Words separated by ASCII white space (space, tab, CR, LF, VT, FF).
std::vector<std::string_view> split_ws(std::string_view s);
