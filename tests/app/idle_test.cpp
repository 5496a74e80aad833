#include "app/app.h"
#include "app/idle.h"
#include "app/scripted_platform.h"
#include "browser/browser.h"
#include "screens/list.h"
#include "screens/text_entry.h"
#include "state/state.h"
#include "testutil.h"

#include <algorithm>
#include <chrono>
#include <gtest/gtest.h>
#include <thread>

namespace {
// Records what the frame says about each picture and draws only when the
// gate lets it, as the window platform does.
struct GatedPlatform : ScriptedPlatform {
    IdleGate gate;
    std::vector<bool> live;
    std::vector<bool> blinks;
    bool present(bool l, bool blink) override {
        live.push_back(l);
        blinks.push_back(blink);
        return gate_frame(gate, l, 640, 480, blink);
    }
};

struct Idle : ::testing::Test {
    TempDir dir;
    AppState st;
    GatedPlatform p;
    void SetUp() override {
        st.lang_zh = false;
        st.cwd = dir.path;
        write_text(dir / "a.txt", "a");
        reload_listing(st);
    }
    int draws_over(int frames) {
        int before = p.draws;
        for (int i = 0; i < frames; ++i)
            step_frame(st, p);
        return p.draws - before;
    }
};
} // namespace

TEST(IdleGate, SettlesThenStopsAndWakesOnChange) {
    IdleGate g;
    // Start: the first frames are drawn, then nothing.
    int drawn = 0;
    for (int i = 0; i < 50; ++i)
        drawn += gate_frame(g, false, 640, 480);
    EXPECT_EQ(drawn, kSettleFrames + 1);
    EXPECT_FALSE(gate_frame(g, false, 640, 480));
    // A change draws at once and for the settle frames after it.
    EXPECT_TRUE(gate_frame(g, true, 640, 480));
    drawn = 0;
    for (int i = 0; i < 50; ++i)
        drawn += gate_frame(g, false, 640, 480);
    EXPECT_EQ(drawn, kSettleFrames);
    // A new window size is a change.
    EXPECT_TRUE(gate_frame(g, false, 800, 600));
    EXPECT_TRUE(gate_frame(g, false, 800, 600));
}

TEST(IdleGate, PollWaitAnswersWithinATenth) {
    // A press waits at most one poll, then the next frame draws it.
    EXPECT_GT(kIdlePollSeconds, 0.0);
    EXPECT_LE(kIdlePollSeconds + 1.0 / 60, 0.1);
}

TEST(IdleGate, InputCounts) {
    struct Case {
        const char* what;
        InputFrame in;
        bool empty;
    };
    InputFrame pressed, held, typed;
    pressed.press(Button::A);
    held.hold(Button::Down);
    typed.chars.push_back(U'x');
    const Case cases[] = {
        {"nothing", {}, true}, {"pressed", pressed, false}, {"held", held, false}, {"typed", typed, false}};
    for (const Case& c : cases)
        EXPECT_EQ(input_is_empty(c.in), c.empty) << c.what;
}

TEST_F(Idle, NothingDrawnWhileNothingCanChange) {
    draws_over(30);
    EXPECT_EQ(draws_over(100), 0);
    EXPECT_FALSE(p.live.back());
}

TEST_F(Idle, PressDrawsAtOnce) {
    draws_over(30);
    p.press(Button::Y); // opens the action menu
    int before = p.draws;
    step_frame(st, p);
    EXPECT_EQ(st.screen, Screen::MenuScreen);
    EXPECT_EQ(p.draws, before + 1);
    EXPECT_EQ(draws_over(50), kSettleFrames);
}

TEST_F(Idle, HeldButtonKeepsFullRate) {
    draws_over(30);
    for (int i = 0; i < 40; ++i) {
        InputFrame f;
        f.hold(Button::Down);
        p.frames.push_back(f);
    }
    EXPECT_EQ(draws_over(40), 40);
}

TEST_F(Idle, ToastDrawnUntilGone) {
    draws_over(30);
    set_toast(st, "hello");
    // 2.6 s at 60 frames: every frame while it shows, the one that removes it,
    // then the settle frames.
    int frames = 0;
    while (st.toast) {
        int d = draws_over(1);
        ASSERT_EQ(d, 1) << "frame " << frames;
        ++frames;
    }
    EXPECT_NEAR(frames, 156, 1);
    EXPECT_EQ(draws_over(50), kSettleFrames);
}

TEST_F(Idle, RunningJobAndFinishedTaskAreDrawn) {
    draws_over(30);
    auto gate = std::make_shared<std::atomic<bool>>(false);
    FileJob job;
    auto w = start_worker([gate] {
        while (!gate->load())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return std::expected<void, std::string>{};
    });
    ASSERT_TRUE(w);
    job.worker = std::move(*w);
    st.job = std::move(job);
    st.screen = Screen::ProgressScreen;
    EXPECT_EQ(draws_over(20), 20);
    gate->store(true);
    for (int i = 0; i < 500 && st.job; ++i) {
        EXPECT_EQ(draws_over(1), 1);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_FALSE(st.job);
    EXPECT_EQ(st.screen, Screen::ListScreen);

    // A task that reports: the frame that collects it is drawn even when no
    // toast follows.
    st.toast.reset();
    draws_over(30);
    ASSERT_TRUE(start_task(st, "", [] { return JobEvent::done(""); }));
    for (int i = 0; i < 500 && st.task; ++i) {
        EXPECT_EQ(draws_over(1), 1);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_FALSE(st.task);
}

TEST_F(Idle, TheSteppedLetterShowsForItsTimeThenTheListIdles) {
    draws_over(30);
    st.jump_letter = "C";
    st.jump_letter_seconds = kLetterShowSeconds;
    // Shown while it counts down (0.7 s = 42 frames), then the settle frames, then nothing.
    EXPECT_GE(draws_over(42), 41);
    EXPECT_LE(st.jump_letter_seconds, 0.02);
    draws_over(20);
    EXPECT_LE(st.jump_letter_seconds, 0);
    EXPECT_EQ(draws_over(60), 0);
}

TEST_F(Idle, TextEntryDrawsOnlyWhenTheCaretBlinks) {
    draws_over(30);
    open_text_entry(st, TextEntryRequest{"name", false, {}, EntryPurpose::NewFolder, {}, {}});
    ASSERT_EQ(st.screen, Screen::TextEntryScreen);
    draws_over(30); // the opening and its settle frames
    // Four seconds at 60 frames a second: the caret changes twice a second,
    // and each change is one frame.
    p.blinks.clear();
    int drawn = draws_over(240);
    EXPECT_GE(drawn, 7);
    EXPECT_LE(drawn, 9);
    EXPECT_EQ(std::count(p.blinks.begin(), p.blinks.end(), true), drawn);
    // Typing draws at once.
    InputFrame typed;
    typed.chars.push_back(U'x');
    p.frames.push_back(typed);
    int before = p.draws;
    step_frame(st, p);
    EXPECT_EQ(p.draws, before + 1);
    EXPECT_EQ(st.text_entry->text, "namex");
}
