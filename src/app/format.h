// Display formats shared by the whole program, and OS error texts.
#pragma once
#include <cstdint>
#include <string>

std::string format_size(std::uint64_t n);
std::string format_time(std::int64_t epoch_seconds);
// Display time-zone offset from TZ ("UTC+2" style); 28800 by default.
std::int64_t utc_offset_seconds();
std::int64_t utc_offset_from_value(const char* tz);
std::string format_time_with_offset(std::int64_t epoch_seconds, std::int64_t offset);

// strerror(err) + " (os error " + err + ")"
std::string os_error(int err);
// os_error(errno)
std::string last_os_error();

// Lossy UTF-8: invalid bytes become U+FFFD.
std::string lossy_utf8(std::string_view bytes);
bool valid_utf8(std::string_view bytes);
// Without the surrounding Unicode white space.
std::string trim(std::string_view s);
std::string to_lower_ascii(std::string_view s);
