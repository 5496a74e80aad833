/*
 * Tests pasting at three levels: the plan that pairs sources with destinations, the worker that
 * carries out the pairs, and the whole paste from clipboard to toast. paste_clipboard starts a job
 * in st.job, and collect_job has to be called until that job is gone; only then are the toast,
 * screen and clipboard final. Further tests cancel a running copy and paste in a process that has
 * no room for another thread.
 */
#include "app/app.h"
#include "base/error.h"
#include "browser/browser.h"
#include "fileops/paste.h"
#include "sanitizers.h"
#include "screens/file_actions.h"
#include "screens/list.h"
#include "state/state.h"
#include "testutil.h"

#include <chrono>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {
// Every test gets its own temporary folder and state, with "here" as the current folder and
// English texts, since toasts and labels are compared word for word.
struct Paste : ::testing::Test {
    TempDir d;
    AppState st;
    void SetUp() override {
        st.lang_zh = false;
        st.cwd = d / "here";
        fs::create_directories(st.cwd);
    }
    void go(const std::string& folder) {
        st.cwd = folder;
        reload_listing(st);
    }
    void finish_job() {
        // Polls for at least four seconds, 2000 rounds of 2 ms, because the job is cleared by
        // collect_job on this thread and not by the worker. A failed assertion here leaves only
        // this helper; the test itself goes on.
        for (int i = 0; i < 2000 && st.job; ++i) {
            collect_job(st);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        ASSERT_FALSE(st.job);
    }
};
} // namespace

TEST_F(Paste, PlanSkipsWhatCannotBePasted) {
    write_text(d / "here/a.txt", "a");
    write_text(d / "tree/sub/x", "x");
    write_text(d / "other/x", "other x");
    // An empty dest means that the plan drops the source; otherwise the destinations are listed in
    // clipboard order.
    struct Case {
        std::vector<std::string> clip;
        bool cut;
        std::string cwd;
        std::vector<std::string> dest;
    };
    // Copying beside the original takes a free name such as "a (2).txt", while cutting into the
    // same folder, even spelled "here//", plans nothing. A folder is not pasted into itself or
    // below itself. A missing source is still planned, so its error comes from the worker. Names
    // given out earlier in the plan count as taken: here/x does not exist yet, but the second x
    // becomes "x (2)".
    const Case cases[] = {
        {{d / "here/a.txt"}, false, d / "here", {d / "here/a (2).txt"}},
        {{d / "here/a.txt"}, true, d / "here", {}},
        {{d / "here/a.txt"}, true, d / "here//", {}},
        {{d / "here/a.txt"}, true, d / "tree", {d / "tree/a.txt"}},
        {{d / "tree"}, false, d / "tree/sub", {}},
        {{d / "tree"}, false, d / "tree", {}},
        {{d / "tree/sub"}, false, d / "tree", {d / "tree/sub (2)"}},
        {{d / "gone.txt"}, false, d / "here", {d / "here/gone.txt"}},
        {{"/"}, false, d / "here", {}},
        // Same name from two folders (marks from a search): two destinations.
        {{d / "tree/sub/x", d / "other/x", d / "here/a.txt"},
         false,
         d / "here",
         {d / "here/x", d / "here/x (2)", d / "here/a (2).txt"}},
        {{d / "tree/sub/x", d / "other/x"}, true, d / "tree/sub", {d / "tree/sub/x (2)"}},
    };
    for (const Case& c : cases) {
        auto pairs = plan_paste(c.clip, c.cut, c.cwd);
        std::vector<std::string> dest;
        for (auto& p : pairs)
            dest.push_back(p.destination);
        EXPECT_EQ(dest, c.dest) << c.clip.front() << " -> " << c.cwd;
    }
}

TEST_F(Paste, CopyIntoItsOwnFolderTwice) {
    write_text(d / "here/a.txt", "a");
    go(d / "here");
    st.clipboard = {d / "here/a.txt"};
    // The second round finds "a (2).txt" on disk from the first and moves on to 3. The clipboard
    // is not refilled between rounds, because a copy keeps it.
    for (const char* expected : {"a (2).txt", "a (3).txt"}) {
        paste_clipboard(st);
        ASSERT_TRUE(st.job);
        EXPECT_EQ(st.screen, Screen::ProgressScreen);
        EXPECT_EQ(st.job->label, "Copying");
        finish_job();
        EXPECT_EQ(read_text(d / (std::string("here/") + expected)), "a");
        ASSERT_TRUE(st.toast);
        EXPECT_EQ(st.toast->text, "Done: 1 item");
        EXPECT_EQ(st.screen, Screen::ListScreen);
    }
    EXPECT_EQ(st.clipboard.size(), 1u);
}

TEST_F(Paste, MoveEmptiesTheClipboardOnlyWhenEverythingMoved) {
    write_text(d / "from/a.txt", "a");
    go(d / "here");
    // One source exists and one does not: a.txt is moved all the same, but the single failure
    // keeps both entries on the clipboard.
    st.clipboard = {d / "from/a.txt", d / "from/missing"};
    st.clipboard_cut = true;
    paste_clipboard(st);
    ASSERT_TRUE(st.job);
    EXPECT_EQ(st.job->label, "Moving");
    finish_job();
    EXPECT_EQ(st.toast->text, "Failed: " + os_error(ENOENT));
    EXPECT_EQ(st.clipboard.size(), 2u);
    EXPECT_TRUE(fs::exists(d / "here/a.txt"));

    write_text(d / "from/b.txt", "b");
    st.clipboard = {d / "from/b.txt"};
    // clipboard_cut is still set from the failed paste, so this is a move too; now that everything
    // has moved, both the clipboard and the flag are cleared.
    paste_clipboard(st);
    finish_job();
    EXPECT_TRUE(st.clipboard.empty());
    EXPECT_FALSE(st.clipboard_cut);
    EXPECT_TRUE(fs::exists(d / "here/b.txt"));
}

TEST_F(Paste, CutIntoTheSameFolderPastesNothing) {
    write_text(d / "here/a.txt", "a");
    go(d / "here");
    st.clipboard = {d / "here/a.txt"};
    st.clipboard_cut = true;
    // Set to the menu so that the test can tell that a paste with nothing to do leaves the screen
    // alone.
    st.screen = Screen::MenuScreen;
    paste_clipboard(st);
    EXPECT_FALSE(st.job);
    EXPECT_EQ(st.toast->text, "Nothing to paste");
    EXPECT_EQ(st.screen, Screen::MenuScreen);
}

TEST_F(Paste, WorkerTriesEveryPairAndReportsTheFirstError) {
    write_text(d / "src/one", "1");
    write_text(d / "src/three", "3");
    // Failures sit between and after good pairs, so "three" arrives only if the worker goes on
    // past an error. The dst folder is not made beforehand; the copy has to create it.
    std::vector<PastePair> pairs = {
        {d / "src/one", d / "dst/one"},
        {d / "src/nope", d / "dst/nope"},
        {d / "src/three", d / "dst/three"},
        {d / "src/also-missing", d / "dst/x"},
    };
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    auto progress = std::make_shared<JobProgress>();
    progress->total = pairs.size();
    auto r = paste_worker(pairs, false, cancel, progress);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), os_error(ENOENT));
    // Failed pairs count as done too: all 4 of 4, although two were not copied.
    EXPECT_EQ(progress->done.load(), progress->total.load());
    EXPECT_EQ(read_text(d / "dst/three"), "3");
}

TEST_F(Paste, CancelDuringALongCopyKeepsWhatWasCopiedAndTheClipboard) {
    // Three folders of 400 files each: the work on f1 gives the cancel time to arrive before f2 is
    // begun.
    for (int f = 0; f < 3; ++f)
        for (int i = 0; i < 400; ++i)
            write_text(d / ("src/f" + std::to_string(f) + "/n" + std::to_string(i)), std::string(2000, 'x'));
    go(d / "here");
    st.clipboard = {d / "src/f0", d / "src/f1", d / "src/f2"};
    paste_clipboard(st);
    ASSERT_TRUE(st.job);
    // Wait until something has been copied, then ask to cancel.
    for (int i = 0; i < 2000 && !fs::exists(d / "here/f0"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // The flag is shared with the worker, which stops by itself; finish_job then collects the
    // result as usual.
    st.job->cancel->store(true);
    finish_job();
    EXPECT_EQ(st.toast->text, "Cancelled");
    EXPECT_EQ(st.clipboard.size(), 3u);
    EXPECT_TRUE(fs::exists(d / "here/f0"));
    EXPECT_FALSE(fs::exists(d / "here/f2"));
}

#if !defined(VEK_ASAN) && !defined(VEK_TSAN)
// A process whose address space is nearly full cannot map a thread's stack:
// the paste then says why, shows no job and leaves the list usable.
TEST_F(Paste, AWorkerThatCannotStartIsReported) {
    write_text(d / "src/a.txt", "a");
    st.clipboard = {d / "src/a.txt"};
    // Runs only in the child process of EXPECT_EXIT, since the lowered limit and the blocked
    // threads would ruin later tests. Each failed preparation step ends with its own exit code, 3,
    // 4 or 5, to tell it from a wrong result, which is 1.
    auto starved_paste = [&] {
        long pages = 0;
        std::FILE* f = std::fopen("/proc/self/statm", "r");
        if (!f || std::fscanf(f, "%ld", &pages) != 1) std::_Exit(3);
        std::fclose(f);
        // Room for small allocations but not for a new thread's stack.
        pthread_attr_t attr;
        std::size_t stack = 0;
        if (::pthread_getattr_default_np(&attr) != 0 || ::pthread_attr_getstacksize(&attr, &stack) != 0)
            std::_Exit(5);
        ::pthread_attr_destroy(&attr);
        // The first field of statm is the address space in pages, so 10000 pages of 4096 bytes
        // give 40,960,000 bytes in use.
        rlim_t now = static_cast<rlim_t>(pages) * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE));
        // Half a default stack: with 8 MiB stacks, 4 MiB stay free, which is too little for a new
        // one. The floor of 64 KiB leaves something for the paste's own allocations.
        rlim_t room = std::max<rlim_t>(stack / 2, 64u << 10);
        rlimit lim{now + room, now + room};
        if (::setrlimit(RLIMIT_AS, &lim) != 0) std::_Exit(4);
        // Stacks of threads that ended earlier are kept for reuse: take them all.
        for (int i = 0; i < 10000; ++i) {
            try {
                // Left undeleted on purpose, as destroying a joinable std::thread ends the
                // program. The threads sleep forever and so hold on to their stacks until creating
                // one more throws.
                new std::thread([] {
                    for (;;)
                        ::pause();
                });
            } catch (const std::system_error&) {
                break;
            }
        }
        paste_clipboard(st);
        bool ok = !st.job && st.screen == Screen::ListScreen && st.toast &&
                  st.toast->text.starts_with("Could not start: ") && st.toast->text.ends_with(")");
        std::fprintf(stderr, "toast: %s\n", st.toast ? st.toast->text.c_str() : "(none)");
        // Leaves without destructors or waiting for the sleeping threads, which would not end.
        std::_Exit(ok ? 0 : 1);
    };
    // The pattern is matched against the child's stderr, which is why the toast is printed there
    // before the exit.
    EXPECT_EXIT(starved_paste(), ::testing::ExitedWithCode(0),
                "toast: Could not start: .*\\(os error [0-9]+\\)");
    // Checked in the parent, on the disk both processes share: the failed start has neither
    // touched the source nor created a copy.
    EXPECT_TRUE(fs::exists(d / "src/a.txt"));
    EXPECT_FALSE(fs::exists(d / "here/a.txt"));
}
#endif
