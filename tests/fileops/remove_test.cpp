// Removal by folder descriptors: folders swapped for links during the walk,
// trees deeper than PATH_MAX, and the bin with such trees.
#include "base/error.h"
#include "deep_tree.h"
#include "fileops/fsops.h"
#include "fileops/trash.h"
#include "testutil.h"

#include <cerrno>
#include <climits>
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

std::size_t files_in(const std::string& folder) {
    std::size_t n = 0;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(folder, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
        if (it->is_regular_file()) ++n;
    return n;
}

struct HookReset {
    ~HookReset() { set_remove_hook(nullptr); }
};

} // namespace

// Another writer replaces folders of the tree by links to a folder outside,
// at the moment the removal is about to open them (the top one, one at the
// first level and one deeper down): the links go, the outside stays whole.
TEST(RemoveByDescriptors, AFolderSwappedForALinkIsNeverFollowed) {
    for (const char* victim : {"tree", "sub3", "deep"}) {
        SCOPED_TRACE(victim);
        TempDir d;
        for (int i = 0; i < 300; ++i)
            write_text(d / ("outside/keep" + std::to_string(i)), "keep");
        for (int s = 0; s < 8; ++s)
            for (int i = 0; i < 50; ++i)
                write_text(d / ("tree/sub" + std::to_string(s) + "/f" + std::to_string(i)), "x");
        write_text(d / "tree/sub3/deep/f", "x");
        HookReset reset;
        std::string swapped;
        set_remove_hook([&](const char* name) {
            if (!swapped.empty() || std::string(name) != victim) return;
            swapped = std::string(victim) == "tree"   ? d / "tree"
                      : std::string(victim) == "sub3" ? d / "tree/sub3"
                                                      : d / "tree/sub3/deep";
            fs::rename(swapped, d / "aside");
            fs::create_directory_symlink(d / "outside", swapped);
        });
        auto r = remove_path(d / "tree");
        ASSERT_FALSE(swapped.empty());
        EXPECT_TRUE(r) << r.error();
        EXPECT_EQ(files_in(d / "outside"), 300u);
        EXPECT_FALSE(fs::exists(fs::symlink_status(d / "tree")));
    }
}

// A chain deeper than PATH_MAX goes, with few descriptors open at a time.
TEST(RemoveByDescriptors, TreesOfAnyDepth) {
    struct Case {
        std::string piece;
        int depth;
    };
    for (const Case& c : {Case{std::string(200, 'n'), 40}, Case{"d", 3000}}) {
        SCOPED_TRACE(c.depth);
        TempDir d;
        make_deep(d.path, c.piece, c.depth);
        ASSERT_GT((c.piece.size() + 1) * static_cast<std::size_t>(c.depth), std::size_t{PATH_MAX});
        std::size_t before = open_fds(), most = 0, calls = 0;
        HookReset reset;
        set_remove_hook([&](const char*) {
            if (++calls % 50 == 0) most = std::max(most, open_fds());
        });
        auto r = remove_path(d / "top");
        EXPECT_TRUE(r) << r.error();
        EXPECT_FALSE(fs::exists(d / "top"));
        EXPECT_LT(most, before + 64);
    }
}

// Such a tree goes into the bin, comes back, and goes for good when the bin
// is emptied.
TEST(RemoveByDescriptors, DeepTreesThroughTheBin) {
    TempDir d;
    make_deep(d / "", std::string(200, 'n'), 30);
    ASSERT_EQ(::rename((d / "top").c_str(), (d / "game").c_str()), 0);
    std::string root = d / "bin";
    auto batch = move_to_trash({d / "game"}, root, 1000);
    ASSERT_TRUE(batch) << batch.error().error;
    EXPECT_FALSE(fs::exists(d / "game"));
    auto back = restore_batch(*batch);
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(*back, 1u);
    EXPECT_EQ(files_in(d / "game"), 30u);
    ASSERT_TRUE(move_to_trash({d / "game"}, root, 1001));
    EXPECT_EQ(empty_trash(root), 1u);
    EXPECT_TRUE(names_in(root).empty());
}
