/*
 * Checks that keep-awake starts a single child process, and that switching it off or destroying
 * the state ends and reaps that child. A stub script placed first on PATH stands for the real
 * inhibitor and lets the tests see its arguments. The last test is separate: it compares the font
 * load log with the debug variable's value.
 */
#include "state/keepawake.h"
#include "state/state.h"
#include "testutil.h"
#include "ui/font.h"

#include <chrono>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>

// A stand-in inhibitor first on PATH records its arguments and sleeps.
TEST(KeepAwake, StartsOneChildAndReapsIt) {
    if (!inhibitor_available()) GTEST_SKIP() << "no systemd-inhibit on this machine";
    TempDir d;
    // exec gives sleep the script's own pid, so ending that pid leaves no sleep behind.
    write_text(d / "bin/systemd-inhibit",
               "#!/bin/sh\nprintf '%s|' \"$@\" > \"" + (d / "args") + "\"\nexec sleep 100\n");
    chmod((d / "bin/systemd-inhibit").c_str(), 0755);
    std::string path = (d / "bin") + ":" + std::getenv("PATH");
    ScopedEnv env("PATH", path.c_str());

    std::optional<KeepAwake> slot;
    ASSERT_TRUE(set_keep_awake(slot, true));
    ASSERT_TRUE(slot);
    pid_t pid = slot->pid;
    EXPECT_TRUE(set_keep_awake(slot, true)); // already running: no second child
    EXPECT_EQ(slot->pid, pid);
    for (int i = 0; i < 200 && !std::filesystem::exists(d / "args"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // The shell creates the args file before printf fills it, so its existence alone does not mean
    // it is complete.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(read_text(d / "args"), "--what=idle:sleep|--mode=block|--who=VEK Files|"
                                     "--why=VEK Files keeps the device awake|sleep|2147483647|");
    // The result tells whether the inhibitor runs now, so false is the expected answer to
    // switching off.
    EXPECT_FALSE(set_keep_awake(slot, false));
    EXPECT_FALSE(slot);
    // Signal 0 only tests whether the pid exists, and an unreaped zombie would still count as
    // existing.
    EXPECT_NE(kill(pid, 0), 0); // reaped: no zombie left
}

// Whatever path ends the program, destroying the state ends the inhibitor.
TEST(KeepAwake, StateDestructionReapsTheChild) {
    if (!inhibitor_available()) GTEST_SKIP() << "no systemd-inhibit on this machine";
    TempDir d;
    write_text(d / "bin/systemd-inhibit", "#!/bin/sh\nexec sleep 100\n");
    chmod((d / "bin/systemd-inhibit").c_str(), 0755);
    std::string path = (d / "bin") + ":" + std::getenv("PATH");
    ScopedEnv env("PATH", path.c_str());
    pid_t pid;
    {
        AppState st;
        ASSERT_TRUE(set_keep_awake(st.keep_awake, true));
        // Copied out because the slot is destroyed with the state.
        pid = st.keep_awake->pid;
    }
    EXPECT_NE(kill(pid, 0), 0);
}

TEST(KeepAwake, MissingProgramFailsToStart) {
    if (!inhibitor_available()) GTEST_SKIP() << "no systemd-inhibit on this machine";
    ScopedEnv env("PATH", "/nonexistent");
    std::optional<KeepAwake> slot;
    EXPECT_FALSE(set_keep_awake(slot, true));
    // A failed start must leave the slot empty, not holding a child that never ran.
    EXPECT_FALSE(slot);
}

TEST(FontLoadLog, OnlyWhenDebugIsSet) {
    const std::pair<const char*, std::string> cases[] = {
        {nullptr, ""},
        {"", "font load: id=3 glyphs=95 size=32 cps=96\n"},
        {"yes", "font load: id=3 glyphs=95 size=32 cps=96\n"},
        {"\xff", ""}, // not UTF-8: as if unset
    };
    for (const auto& [value, want] : cases) {
        ScopedEnv env("VEK_DEBUG", value);
        testing::internal::CaptureStderr();
        font_load_log(3, 95, 32, 96);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), want) << (value ? value : "(unset)");
    }
}
