/*
 * Pins the exact text and numbers that the formatting, time zone, text and language helpers
 * return, mostly through tables of input and expected result. The weight is on edges: rounding at
 * unit limits, null or malformed settings, 64-bit overflow and broken UTF-8. The tests share no
 * state, so they can run in any order.
 */
#include "base/error.h"
#include "base/format.h"
#include "base/text.h"
#include "texts/texts.h"

#include <cerrno>
#include <gtest/gtest.h>
#include <limits>

TEST(Format, Sizes) {
    // The unit is picked before rounding, so 1048575 stays in K and shows as 1024 K. Exact halves
    // go to the even digit: 1536 is 1.5 K and gives 2, 2560 is 2.5 K and also gives 2.
    const std::pair<std::uint64_t, const char*> cases[] = {
        {0, "0 B"},
        {512, "512 B"},
        {1023, "1023 B"},
        {1024, "1 K"},
        {1536, "2 K"},
        {2560, "2 K"},
        {1048575, "1024 K"},
        {1048576, "1.0 M"},
        {1572864, "1.5 M"},
        {5000000, "4.8 M"},
        {1073741823, "1024.0 M"},
        {1073741824, "1.00 G"},
        {3221225472, "3.00 G"},
        {UINT64_MAX, "17179869184.00 G"},
    };
    for (auto [n, want] : cases)
        EXPECT_EQ(format_size(n), want) << n;
}

TEST(Format, TimeZones) {
    // 28800 seconds (UTC+8) is the fallback for null or unusable values, while an explicit zero
    // must stay 0. With two signs the first one decides, so +-3 means 3 * 3600 = 10800.
    const std::pair<const char*, std::int64_t> cases[] = {
        {nullptr, 28800},
        {"UTC+2", 7200},
        {"UTC-5", -18000},
        {"UTC0", 0},
        {"UTC+0", 0},
        {"UTC8", 28800},
        {"UTC", 28800},
        {"Asia/Shanghai", 28800},
        {"UTC+x", 28800},
        {"UTC+-3", 10800},
        {"UTC-+3", -10800},
        {"\xff\xfe", 28800},
        {"UTC+00000000000000000000002", 7200},
        {"UTC-99999999999999999", 28800}, // hours beyond what seconds can hold
    };
    for (auto [tz, want] : cases)
        EXPECT_EQ(utc_offset_from_value(tz), want) << (tz ? tz : "(unset)");
}

TEST(Format, Times) {
    EXPECT_EQ(format_time_with_offset(0, 0), "1970-01-01 00:00");
    EXPECT_EQ(format_time_with_offset(0, 28800), "1970-01-01 08:00");
    EXPECT_EQ(format_time_with_offset(0, -18000), "1969-12-31 19:00");
    EXPECT_EQ(format_time_with_offset(951782400, 0), "2000-02-29 00:00"); // leap day
    // One second before 2027: seconds are dropped, not rounded up.
    EXPECT_EQ(format_time_with_offset(1798761599, 0), "2026-12-31 23:59");
    EXPECT_EQ(format_time_with_offset(-62135596800, 0), "0001-01-01 00:00");
    // Sums beyond the 64-bit range saturate instead of wrapping.
    const std::int64_t max = std::numeric_limits<std::int64_t>::max();
    EXPECT_EQ(format_time_with_offset(max - 10, 28800), format_time_with_offset(max, 0));
    // -max - 1 is the smallest 64-bit value, so the negative offset would pass the lower limit.
    EXPECT_EQ(format_time_with_offset(-max - 1, -28800), format_time_with_offset(-max - 1, 0));
}

TEST(Format, OsErrorAndUtf8) {
    EXPECT_EQ(os_error(ENOENT), "No such file or directory (os error 2)");
    // The literal is split because a hex escape would otherwise take the b as another digit.
    EXPECT_EQ(lossy_utf8("a\xff"
                         "b"),
              "a\xEF\xBF\xBD"
              "b");
    EXPECT_EQ(lossy_utf8("中文"), "中文");
    // A three-byte character cut after two bytes gives one replacement character per byte.
    EXPECT_EQ(lossy_utf8("\xe4\xb8"), "\xEF\xBF\xBD\xEF\xBF\xBD");
    const std::pair<const char*, const char*> trims[] = {
        {"  a b \t\n", "a b"},  {"\u3000名字\u00a0", "名字"}, // ideographic and no-break spaces
        {"\u2003x\u2028", "x"}, {" \xff ", "\xff"},           // an invalid byte is not white space
        {" \u200b ", "\u200b"},                               // zero-width space is not white space
        {" \t ", ""},
    };
    for (auto [in, want] : trims)
        EXPECT_EQ(trim(in), want) << in;
}

TEST(Language, Rule) {
    // Null and empty differ: null gives true, empty gives false.
    const std::pair<const char*, bool> cases[] = {
        {nullptr, true},  {"ZH_CN.UTF-8", true}, {"zh", true},   {"z", false},
        {"en_US", false}, {"", false},           {"\xff", true},
    };
    for (auto [v, zh] : cases)
        EXPECT_EQ(lang_zh_from_value(v), zh) << (v ? v : "(unset)");
}
