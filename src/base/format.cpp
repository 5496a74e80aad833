/*
 * Turns byte counts and epoch seconds into display text. format_time reads the offset from TZ on
 * each call and hands it to format_time_with_offset, which does the calendar arithmetic itself,
 * without the C library's time zone functions. An unusable TZ falls back to 28800 seconds, eight
 * hours ahead of UTC.
 */
#include "base/format.h"
#include "base/text.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace {

std::string fixed(double v, int decimals) {
    // printf rounds the exact binary value to nearest, ties to even.
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
    return buf;
}

} // namespace

std::string format_size(std::uint64_t n) {
    if (n < 1024) return std::to_string(n) + " B";
    // Whole K, with ties going to the even number: 1536 bytes are 1.5 and show "2 K", 2560 are 2.5
    // and also show "2 K".
    if (n <= 1048575) return fixed(static_cast<double>(n) / 1024.0, 0) + " K";
    if (n <= 1073741823) return fixed(static_cast<double>(n) / 1048576.0, 1) + " M";
    return fixed(static_cast<double>(n) / 1073741824.0, 2) + " G";
}

std::int64_t utc_offset_from_value(const char* tz) {
    constexpr std::int64_t def = 28800;
    if (!tz) return def;
    std::string_view v(tz);
    if (!valid_utf8(v) || v.size() <= 3 || v.substr(0, 3) != "UTC") return def;
    std::string_view rest = v.substr(3);
    // The first character alone decides the sign; the loop then skips the whole run of signs.
    // "UTC-3" gives -10800.
    bool neg = rest.front() == '-';
    std::size_t i = 0;
    while (i < rest.size() && (rest[i] == '+' || rest[i] == '-'))
        ++i;
    rest = rest.substr(i);
    if (rest.empty()) return def;
    // An offset too large to hold in seconds is unusable.
    constexpr std::int64_t max_h = std::numeric_limits<std::int64_t>::max() / 3600;
    std::int64_t h = 0;
    for (char c : rest) {
        if (c < '0' || c > '9') return def;
        h = h * 10 + (c - '0');
        // Checked after each digit, so neither the next multiplication by 10 nor the final one by
        // 3600 can overflow.
        if (h > max_h) return def;
    }
    return neg ? -h * 3600 : h * 3600;
}

std::int64_t utc_offset_seconds() {
    return utc_offset_from_value(std::getenv("TZ"));
}

std::string format_time_with_offset(std::int64_t t, std::int64_t offset) {
    std::int64_t s;
    // A sum that overflows is held at the nearest limit.
    if (__builtin_add_overflow(t, offset, &s))
        s = offset > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
    std::int64_t days = s / 86400, sod = s % 86400;
    // Division rounds toward zero, so times before 1970 are moved to the previous day: -1 becomes
    // day -1, second 86399, or 23:59.
    if (sod < 0) {
        sod += 86400;
        days -= 1;
    }
    // Civil-from-days (proleptic Gregorian).
    std::int64_t z = days + 719468;
    // Years here start in March, which puts the leap day last. Day 0 gives z 719468, era 4, doe
    // 135080, yoe 369, doy 306 and mp 10: January 1 of year 1969, raised to 1970 below.
    std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    std::int64_t doe = z - era * 146097;
    std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    std::int64_t y = yoe + era * 400;
    std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    std::int64_t mp = (5 * doy + 2) / 153;
    std::int64_t d = doy - (153 * mp + 2) / 5 + 1;
    std::int64_t m = mp < 10 ? mp + 3 : mp - 9;
    if (m <= 2) ++y;
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04lld-%02lld-%02lld %02lld:%02lld", static_cast<long long>(y),
                  static_cast<long long>(m), static_cast<long long>(d), static_cast<long long>(sod / 3600),
                  static_cast<long long>(sod % 3600 / 60));
    return buf;
}

std::string format_time(std::int64_t t) {
    return format_time_with_offset(t, utc_offset_seconds());
}
