// UTF-8 checks, Unicode-aware trimming and ASCII word helpers.
#pragma once
#include <cstddef>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The one UTF-8 decoder. At s[i] (i < s.size()): a well-formed sequence gives its
// code point and moves i past it; anything else gives nullopt and moves i one byte.
// Well-formed is the shortest form of a value up to U+10FFFF that is not a
// surrogate (U+D800-DFFF), with all its bytes present: overlong forms (C0 AE),
// surrogates (ED A0 80), values above U+10FFFF (F4 90 80 80), truncated
// sequences, lone continuation bytes and F5-FF are one invalid byte each.
std::optional<char32_t> next_code_point(std::string_view s, std::size_t& i);
// The start of the character holding byte `at`, characters as next_code_point
// steps them; s.size() for at >= s.size().
std::size_t code_point_floor(std::string_view s, std::size_t at);
// Lossy UTF-8: each invalid byte becomes U+FFFD.
std::string lossy_utf8(std::string_view bytes);
bool valid_utf8(std::string_view bytes);
// Appends code point c encoded as UTF-8; a surrogate or a value above U+10FFFF
// is appended as U+FFFD.
void append_utf8(std::string& s, char32_t c);
// Without the surrounding Unicode white space.
std::string trim(std::string_view s);
// The text with each "{}" replaced by the next of args.
std::string fill(std::string_view text, std::initializer_list<std::string> args);
std::string to_lower_ascii(std::string_view s);
// Words separated by ASCII white space (space, tab, CR, LF, VT, FF).
std::vector<std::string_view> split_ws(std::string_view s);
