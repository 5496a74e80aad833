// The C++ runtime pieces the console build links statically against an
// older glibc: unwinding (which finds each frame's object through the loader),
// std::random_device and threads.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {
[[gnu::noinline]] int throw_from_depth(int depth) {
    if (depth == 0) throw std::runtime_error("bottom");
    return throw_from_depth(depth - 1) + 1;
}
} // namespace

TEST(Runtime, ExceptionsUnwindThroughOwnAndLibraryFrames) {
    EXPECT_THROW(throw_from_depth(20), std::runtime_error);
    // Thrown inside the static C++ library itself.
    EXPECT_THROW((void)std::stoi("not a number"), std::invalid_argument);
    EXPECT_THROW((void)std::vector<int>(3).at(7), std::out_of_range);
    // And on another thread.
    std::atomic<bool> caught{false};
    std::thread t([&] {
        try {
            throw_from_depth(5);
        } catch (const std::runtime_error& e) {
            caught = std::string(e.what()) == "bottom";
        }
    });
    t.join();
    EXPECT_TRUE(caught);
}

TEST(Runtime, RandomDeviceGivesVaryingValues) {
    std::random_device rd;
    std::set<unsigned> seen;
    for (int i = 0; i < 16; ++i)
        seen.insert(rd());
    EXPECT_GT(seen.size(), 8u);
}

TEST(Runtime, SharedOwnershipAcrossThreadsCounts) {
    auto shared = std::make_shared<int>(7);
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([shared] {
            for (int j = 0; j < 10000; ++j) {
                auto copy = shared;
                (void)copy;
            }
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(shared.use_count(), 1);
}
