#include "KlavoraEditor/engine/mediaservices/MediaImportQueue.h"

#include "KlavoraEditor/core/foundation/EditorLog.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace klavora::editor {
namespace {

// Captures the editor log while it lives.
struct LogLines {
    LogLines() {
        previous = EditorLog::setSink([this](EditorLog::Level level, std::string_view category, std::string_view line) {
            lines.push_back(std::to_string(static_cast<int>(level)) + " " + std::string(category) + ": " + std::string(line));
        });
    }
    ~LogLines() { EditorLog::setSink(previous); }
    std::vector<std::string> lines;
    EditorLog::Sink previous;
};

TEST(MediaImportQueue, FourRunAtATimeInOrderAndTheDrainLogsWhatItAbandons) {
    MediaImportQueue queue;
    std::vector<int> started;
    std::vector<std::function<void()>> finish;
    for (int i = 0; i < 5; ++i) {
        queue.enqueue([&, i](std::function<void()> done) {
            started.push_back(i);
            finish.push_back(std::move(done));
        });
    }
    EXPECT_EQ(started, (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(queue.pendingCount(), 1u);
    finish[2]();
    finish[2]();  // a second call changes nothing
    EXPECT_EQ(started, (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_EQ(queue.runningCount(), 4u);

    LogLines log;
    queue.drainForTermination(0);
    EXPECT_EQ(log.lines, (std::vector<std::string>{"4 package: termination: abandoning 4 unfinished media import(s)"}));
    // Closed: a new import waits; the called-off termination starts it.
    queue.enqueue([&](std::function<void()> done) {
        started.push_back(5);
        done();
    });
    EXPECT_EQ(started.size(), 5u);
    for (int i : {0, 1, 3, 4}) finish[static_cast<std::size_t>(i)]();
    EXPECT_EQ(started.size(), 5u);
    queue.reopen();
    EXPECT_EQ(started.back(), 5);
    EXPECT_EQ(queue.runningCount(), 0u);

    // Nothing running: no wait and no line.
    queue.drainForTermination(5);
    EXPECT_EQ(log.lines.size(), 1u);
    queue.reopen();
}

TEST(RemoteImportProcesses, TheDrainEndsDownloadsAndRefusesNewOnesUntilReopened) {
    MediaImportQueue queue;
    platform::process::SpawnOptions sleeper;
    sleeper.argv = {"sleep", "60"};
    auto child = RemoteImportProcesses::launch(sleeper);
    queue.drainForTermination(1);
    EXPECT_TRUE(RemoteImportProcesses::isShuttingDown());
    const auto status = child.wait_for(std::chrono::seconds(30));
    ASSERT_TRUE(status);
    EXPECT_EQ(status->signal, SIGTERM);
    try {
        RemoteImportProcesses::launch(sleeper);
        ADD_FAILURE() << "a download started while the editor quits";
    } catch (const RemoteImportProcesses::ShuttingDown& refusal) {
        EXPECT_STREQ(refusal.what(), "the editor is quitting");
    }
    RemoteImportProcesses::terminateAll();  // an empty registry
    queue.reopen();
    EXPECT_FALSE(RemoteImportProcesses::isShuttingDown());
    platform::process::SpawnOptions quick;
    quick.argv = {"true"};
    auto done = RemoteImportProcesses::launch(quick);
    EXPECT_TRUE(done.wait().success());
    RemoteImportProcesses::forget(done.pid());
}

}  // namespace
}  // namespace klavora::editor
