#include "platform/fs/watch.h"

#include "testsupport/temp_dir.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <fstream>
#include <mutex>
#include <set>

namespace pfs = platform::fs;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

struct Batches {
    std::mutex mutex;
    std::condition_variable cv;
    std::vector<std::vector<std::string>> batches;
    void add(std::vector<std::string> b) {
        std::lock_guard lock(mutex);
        batches.push_back(std::move(b));
        cv.notify_all();
    }
    bool wait_for_path(const std::string& path) {
        std::unique_lock lock(mutex);
        return cv.wait_for(lock, 10s, [&] {
            for (const auto& b : batches)
                for (const auto& p : b)
                    if (p == path) return true;
            return false;
        });
    }
};

}  // namespace

TEST(DebouncedWatcher, SettledChangesArriveOnceAndNewFoldersAreWatched) {
    testsupport::TempDir tmp;
    Batches got;
    {
        pfs::DebouncedWatcher watcher(100ms, [&](std::vector<std::string> paths) { got.add(std::move(paths)); });
        watcher.watch(tmp.path(), true);
        for (int i = 0; i < 5; ++i) std::ofstream(tmp / "a.txt") << i;
        ASSERT_TRUE(got.wait_for_path((tmp / "a.txt").string()));
        fs::create_directories(tmp / "new" / "inner");
        ASSERT_TRUE(got.wait_for_path((tmp / "new").string()));
        std::ofstream(tmp / "new" / "later.txt") << "x";
        ASSERT_TRUE(got.wait_for_path((tmp / "new" / "later.txt").string()));
    }
    std::lock_guard lock(got.mutex);
    int a_batches = 0;
    for (const auto& b : got.batches) {
        EXPECT_EQ(std::set<std::string>(b.begin(), b.end()).size(), b.size());
        a_batches += static_cast<int>(std::count(b.begin(), b.end(), (tmp / "a.txt").string()));
    }
    EXPECT_EQ(a_batches, 1);  // five quick writes, one settled change
    EXPECT_THROW(pfs::DebouncedWatcher(100ms, {}).watch(tmp / "missing", false), std::system_error);
}
