#include "src/desktop/process_resources/resources.h"

#include "platform/process/process.h"

#include <gtest/gtest.h>

#include <csignal>
#include <unistd.h>

namespace klavora::process_resources {
namespace {

TEST(ProcessResources, RolesByName) {
    EXPECT_EQ(role_of("anything", true), "main");
    EXPECT_EQ(role_of("WebKitWebProcess", false), "renderer");
    EXPECT_EQ(role_of("Some HELPER", false), "renderer");
    EXPECT_EQ(role_of("bun", false), "sidecar");
    EXPECT_EQ(role_of("klavora-sidecar", false), "sidecar");
    EXPECT_EQ(role_of("claude", false), "claude");
    EXPECT_EQ(role_of("bash", false), "other");
}

TEST(ProcessResources, TheSnapshotHoldsThisProcessAndItsChildren) {
    platform::process::SpawnOptions options;
    options.argv = {"/bin/sleep", "30"};
    auto child = platform::process::spawn(options);
    auto first = snapshot_blocking();
    auto snap = snapshot_blocking();
    bool own = false, started = false;
    std::uint64_t previous = UINT64_MAX, sum = 0;
    for (const auto& row : snap["processes"]) {
        own = own || (row["pid"] == ::getpid() && row["role"] == "main" && !row["parentPid"].is_null());
        started = started || row["pid"] == child.pid();
        EXPECT_LE(row["mem"].get<std::uint64_t>(), previous) << "largest memory first";
        previous = row["mem"].get<std::uint64_t>();
        sum += previous;
    }
    EXPECT_TRUE(own);
    EXPECT_TRUE(started);
    EXPECT_EQ(snap["totalMem"], sum);
    auto top = top_processes(100);
    ASSERT_TRUE(top);
    EXPECT_EQ(top->second.size(), snap["processes"].size()) << "asking for more rows than there are gives all";
    child.signal(SIGKILL);
    child.wait();
}

}  // namespace
}  // namespace klavora::process_resources
