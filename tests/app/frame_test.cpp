/*
 * Steps the application frame by frame with a scripted platform in place of a window, then checks
 * what the steps leave in the state. The fixture's folder holds one file, and tests add a job, a
 * task, a pending transfer or button presses before stepping. Worker results and channel messages
 * take effect only when a frame collects them, so tests wait for the worker first or keep stepping
 * until the slot empties. Reload and folder changes are called directly, and the row formulas need
 * no fixture.
 */
#include "app/app.h"
#include "app/scripted_platform.h"
#include "browser/browser.h"
#include "screens/help.h"
#include "screens/list.h"
#include "state/state.h"
#include "testutil.h"
#include "ui/layout.h"

#include <chrono>
#include <gtest/gtest.h>
#include <thread>

namespace {
using FakePlatform = ScriptedPlatform;

struct Frame : ::testing::Test {
    TempDir dir;
    AppState st;
    FakePlatform p;
    void SetUp() override {
        st.lang_zh = false;
        st.cwd = dir.path;
        write_text(dir / "a.txt", "a");
        reload_listing(st);
    }
    // Runs frames until pred holds (at most ~5 s).
    template <class F> void run_until(F pred) {
        // The condition is tested before each step, so no extra frame runs once it holds. Giving
        // up is silent, so callers must check the outcome themselves.
        for (int i = 0; i < 500 && !pred(); ++i) {
            step_frame(st, p);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
};
} // namespace

TEST_F(Frame, MetricsClockAndScale) {
    // The expected scales fit the smaller of w/640 and h/480, held between 0.75 and 3: 1280x720
    // gives min(2, 1.5) = 1.5, 320x240 gives 0.5 and is raised, 4000x3000 gives 6.25 and is cut.
    const std::tuple<float, float, float> cases[] = {
        {640, 480, 1.0f}, {1280, 720, 1.5f}, {1280, 960, 2.0f}, {320, 240, 0.75f}, {4000, 3000, 3.0f}};
    for (auto [w, h, s] : cases) {
        p.w = w;
        p.h = h;
        step_frame(st, p);
        EXPECT_FLOAT_EQ(st.ui_scale, s) << w << "x" << h;
    }
    // The clock sums the platform's frame time, 1/60 s for each of the five cases.
    EXPECT_NEAR(st.clock, 5.0 / 60, 1e-6);
    EXPECT_EQ(p.draws, 5);
}

TEST_F(Frame, ToastExpiresAndReplacementGetsFullTime) {
    set_toast(st, "old");
    // Half of a toast's 2.6 s, so the first step leaves 1.3 and the second uses it up.
    p.dt = 1.3f;
    step_frame(st, p);
    ASSERT_TRUE(st.toast);
    EXPECT_NEAR(st.toast->seconds_left, 1.3, 1e-6);
    // The frame in which the old toast expires sets a new one: full 2.6 s.
    FileJob job;
    auto w = start_worker([] { return std::expected<void, std::string>{}; });
    ASSERT_TRUE(w);
    job.worker = std::move(*w);
    // The worker must be finished before the step, or that single frame might not collect it while
    // the old toast runs out.
    while (!job.worker.finished())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    st.job = std::move(job);
    step_frame(st, p);
    ASSERT_TRUE(st.toast);
    EXPECT_EQ(st.toast->text, "Done: 0 items");
    // Counting down after the replacement would leave 1.3 here.
    EXPECT_DOUBLE_EQ(st.toast->seconds_left, 2.6);
}

TEST_F(Frame, JobOutcomes) {
    struct Case {
        std::function<std::expected<void, std::string>()> fn;
        bool cut;
        std::string toast;
        bool clipboard_kept;
    };
    // Only a cut that succeeds empties the clipboard; a cancelled cut keeps it. A thrown int is
    // not a std::exception, yet it must still end as a failed job.
    const Case cases[] = {
        {[] { return std::expected<void, std::string>{}; }, false, "Done: 3 items", true},
        {[] { return std::expected<void, std::string>{}; }, true, "Done: 3 items", false},
        {[] { return std::expected<void, std::string>(std::unexpected("cancelled")); }, true, "Cancelled",
         true},
        {[] { return std::expected<void, std::string>(std::unexpected("disk full")); }, false,
         "Failed: disk full", true},
        {[]() -> std::expected<void, std::string> { throw 42; }, false, "Failed: thread", true},
    };
    for (const Case& c : cases) {
        // Set again for each case, because a finished job changes the screen and may have emptied
        // the clipboard.
        st.clipboard = {dir / "a.txt"};
        st.clipboard_cut = c.cut;
        st.screen = Screen::ProgressScreen;
        FileJob job;
        // The total supplies the 3 in "Done: 3 items".
        job.progress->total = 3;
        auto w = start_worker(c.fn);
        ASSERT_TRUE(w);
        job.worker = std::move(*w);
        st.job = std::move(job);
        run_until([&] { return !st.job; });
        ASSERT_FALSE(st.job);
        EXPECT_EQ(st.toast->text, c.toast);
        EXPECT_EQ(st.screen, Screen::ListScreen);
        EXPECT_EQ(!st.clipboard.empty(), c.clipboard_kept) << c.toast;
    }
}

TEST_F(Frame, WhileJobRunsOnlyBCancels) {
    // Shared by the job and the worker's lambda, so the flag lives as long as either needs it.
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    FileJob job;
    job.cancel = cancel;
    auto w = start_worker([cancel]() -> std::expected<void, std::string> {
        while (!cancel->load())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return std::unexpected("cancelled");
    });
    ASSERT_TRUE(w);
    job.worker = std::move(*w);
    st.job = std::move(job);
    st.screen = Screen::ProgressScreen;
    st.clipboard = {"x"};
    p.press(Button::Start); // ignored: the job is running
    step_frame(st, p);
    EXPECT_FALSE(st.quit);
    p.press(Button::B);
    step_frame(st, p);
    // The flag is set within the step that reads B; the worker notices it later, so the job may
    // need more frames to go.
    EXPECT_TRUE(cancel->load());
    run_until([&] { return !st.job; });
    EXPECT_EQ(st.toast->text, "Cancelled");
    EXPECT_EQ(st.clipboard.size(), 1u);
}

TEST_F(Frame, TaskChannel) {
    struct Case {
        std::optional<JobEvent> ev; // nullopt: the worker goes away without sending
        std::string toast;
    };
    // A count becomes a sentence, a blank result leaves the label alone, and an error is appended
    // to the label.
    const Case cases[] = {
        {JobEvent::done("12"), "Extracted 12 files"},
        {JobEvent::done("  "), "Extracting"},
        {JobEvent::failed("not a zip archive"), "Extracting: not a zip archive"},
        {std::nullopt, "Extracting: cancelled"},
    };
    for (const Case& c : cases) {
        auto [tx, rx] = Channel<JobEvent>::make();
        // The sender stays in this test, which keeps the task pending through the first step.
        st.task = TaskSlot{std::move(rx), "Extracting"};
        // Buttons are ignored while the task is pending.
        p.press(Button::Start);
        step_frame(st, p);
        EXPECT_FALSE(st.quit);
        ASSERT_TRUE(st.task);
        // Written after the first step, so only a reload in the collecting step can bring the
        // count to 2.
        write_text(dir / "new.txt", "n");
        if (c.ev) tx.send(*c.ev);
        {
            // Destroys the sender at the closing brace. Without a message this is the only sign
            // that the worker ended; with one, the message must outlive its sender.
            auto gone = std::move(tx);
        }
        step_frame(st, p);
        EXPECT_FALSE(st.task);
        EXPECT_EQ(st.toast->text, c.toast);
        EXPECT_EQ(st.entries.size(), 2u); // listing reloaded
        std::remove((dir / "new.txt").c_str());
        reload_listing(st);
    }
}

TEST_F(Frame, StartTaskRunsOnAWorker) {
    // A count of 1 must give the singular "file".
    ASSERT_TRUE(start_task(st, "Extracting", [] { return JobEvent::done("1"); }));
    run_until([&] { return !st.task; });
    EXPECT_EQ(st.toast->text, "Extracted 1 file");
}

TEST_F(Frame, FtpChannelLost) {
    auto [tx, rx] = Channel<FtpTransferResult>::make();
    st.ftp_pending = FtpPending{std::move(rx), "Downloading a.txt"};
    step_frame(st, p);
    ASSERT_TRUE(st.ftp_pending);
    {
        auto gone = std::move(tx);
    }
    step_frame(st, p);
    EXPECT_FALSE(st.ftp_pending);
    EXPECT_EQ(st.toast->text, "Connection lost");
}

TEST_F(Frame, StartQuitsAndHelpScrolls) {
    st.screen = Screen::HelpScreen;
    // Up at the top must leave the scroll at 0.
    p.press(Button::Up);
    step_frame(st, p);
    EXPECT_EQ(st.help_scroll, 0u);
    p.press(Button::B);
    step_frame(st, p);
    EXPECT_EQ(st.screen, Screen::ListScreen);
    p.press(Button::Start);
    // The step returns false once quitting is requested.
    EXPECT_FALSE(step_frame(st, p));
    EXPECT_TRUE(st.quit);
}

TEST(FrameGeometry, VisibleRowFormulas) {
    // 720 at scale 1.5 is 480 unscaled, hence the same 12 rows. Short windows still get a minimum:
    // 1 row here, 3 for help.
    EXPECT_EQ(rows_per_page(480, 1.0f), 12u);
    EXPECT_EQ(rows_per_page(720, 1.5f), 12u);
    EXPECT_EQ(rows_per_page(100, 1.0f), 1u);
    EXPECT_EQ(help_visible_rows(480, 1.0f), 9u);
    EXPECT_EQ(help_visible_rows(100, 1.0f), 3u);
}

TEST_F(Frame, ReloadRepairsCursorAndScroll) {
    for (int i = 0; i < 30; ++i)
        write_text(dir / ("f" + std::to_string(i)), "");
    reload_listing(st);
    // 30 new files and a.txt make 31 rows, so 30 is the last index.
    st.cursor = 30;
    st.scroll_top = 0;
    reload_listing(st);
    EXPECT_EQ(st.cursor, 30u);
    EXPECT_EQ(st.scroll_top, 19u); // cursor + 1 - 12
    // Leaves a.txt and f25 to f29: six rows, last index 5, which fit on one page without
    // scrolling.
    for (int i = 0; i < 25; ++i)
        std::remove((dir / ("f" + std::to_string(i))).c_str());
    reload_listing(st);
    EXPECT_EQ(st.cursor, 5u); // moved to the new last row
    EXPECT_EQ(st.scroll_top, 0u);
    st.marks.insert(dir / "a.txt");
    enter_folder(st, dir.path);
    EXPECT_TRUE(st.marks.empty()); // same folder still clears the marks
    // A path that is not a folder leaves the current folder as it was.
    enter_folder(st, dir / "a.txt");
    EXPECT_EQ(st.cwd, dir.path);
}
