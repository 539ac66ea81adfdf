#include "src/workspaces/fs_watch/fs_watcher.h"

#include "src/workspaces/file_search/search_index.h"
#include "src/workspaces/fs_watch/register.h"
#include "testsupport/commands/command_runner.h"
#include "testsupport/temp_dir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <condition_variable>
#include <fstream>

namespace fw = klavora::fs_watch;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

class Events : public klavora::dispatch::EventSink {
public:
    void deliver(const std::string& name, const klavora::dispatch::EventTarget&, const std::string& payload) override {
        std::lock_guard lock(mutex_);
        got_.push_back({name, nlohmann::json::parse(payload)});
        cv_.notify_all();
    }
    // Waits for an event naming `path`; the events seen so far in `seen`.
    bool wait_for(const std::string& path) {
        std::unique_lock lock(mutex_);
        return cv_.wait_for(lock, 10s, [&] {
            for (const auto& [n, p] : got_)
                for (const auto& x : p["paths"])
                    if (x == path) return true;
            return false;
        });
    }
    std::vector<std::pair<std::string, nlohmann::json>> all() {
        std::lock_guard lock(mutex_);
        return got_;
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<std::pair<std::string, nlohmann::json>> got_;
};

}  // namespace

TEST(FsWatcher, ChangesBecomeEventsAndDropTheIndex) {
    testsupport::TempDir tmp;
    fs::create_directories(tmp / "src" / "deep" / "target");
    fs::create_directories(tmp / "node_modules" / "pkg");
    auto index = std::make_shared<klavora::file_search::SearchIndex>();
    Events events;
    fw::FsWatcher watcher(index);
    watcher.set_root(&events, tmp.path().string());
    auto before = index->generation();
    // Ignored: a file in a top-level dependency folder, ".DS_Store" anywhere, a file named "target".
    std::ofstream(tmp / "node_modules" / "pkg" / "x.js") << 1;
    std::ofstream(tmp / "src" / ".DS_Store") << 1;
    // Reported: a file inside a nested "target" folder, and a top-level file.
    std::ofstream(tmp / "src" / "deep" / "target" / "out.txt") << 1;
    std::ofstream(tmp / "top.txt") << 1;
    ASSERT_TRUE(events.wait_for((tmp / "src" / "deep" / "target" / "out.txt").string()));
    ASSERT_TRUE(events.wait_for((tmp / "top.txt").string()));
    for (const auto& [name, payload] : events.all()) {
        EXPECT_EQ(name, "fs:changed");
        EXPECT_EQ(payload["root"], tmp.path().string());
        for (const auto& p : payload["paths"]) {
            auto text = p.get<std::string>();
            EXPECT_EQ(text.find("node_modules"), std::string::npos) << text;
            EXPECT_FALSE(text.ends_with(".DS_Store")) << text;
        }
    }
    EXPECT_GT(index->generation(), before);

    watcher.set_root(&events, tmp.path().string());  // the same root keeps the watcher
    EXPECT_EQ(watcher.root(), tmp.path().string());
    watcher.set_root(&events, (tmp / "missing").string());
    EXPECT_FALSE(watcher.root());
    EXPECT_FALSE(fw::watch_root_argument(std::string("  ")));
    EXPECT_EQ(fw::watch_root_argument(std::string(" /x ")), " /x ");
    EXPECT_TRUE(fw::is_ignored("/a/b/target"));
    EXPECT_FALSE(fw::is_ignored("/a/b/target.txt"));
}

TEST(FsWatcher, OnlyKnownFoldersAreWatched) {
    testsupport::TempDir tmp;
    const auto owned = tmp.path().string();
    auto add = [owned](klavora::dispatch::CommandTable& t) {
        fw::add_commands(t, [owned](const std::string& folder) { return folder == owned; });
    };
    for (const std::string& root : std::vector<std::string>{"/etc", owned + "/.."}) {
        auto out = testsupport::run_command(add, "fs_watch_root", {{"path", root}});
        EXPECT_EQ(out["error"], "fs_watch_root: not a workspace or project folder: " + root);
    }
}
