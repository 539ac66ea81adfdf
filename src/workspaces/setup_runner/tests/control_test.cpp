// The registry of live setup runs: reserving, joining, stopping and releasing.

#include "src/base/error/error.h"
#include "src/workspaces/setup_runner/control.h"

#include <gtest/gtest.h>

#include <regex>
#include <thread>

namespace klavora::setup_runner::control {
namespace {

std::unique_ptr<RunLease> take_lease(const std::string& workspace) {
    auto r = reserve_or_join(workspace);
    auto* started = std::get_if<Started>(&r);
    if (!started) return nullptr;
    return std::move(started->lease);
}

TEST(SetupRunControl, OneLiveRunPerWorkspace) {
    auto lease = take_lease("ctl-w1");
    ASSERT_TRUE(lease);
    EXPECT_TRUE(std::regex_match(lease->run_id(), std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")))
        << lease->run_id();
    auto again = reserve_or_join("ctl-w1");
    ASSERT_TRUE(std::holds_alternative<Joined>(again));
    EXPECT_EQ(std::get<Joined>(again).run_id, lease->run_id());
    EXPECT_TRUE(take_lease("ctl-w2"));  // another workspace is independent (released at once)

    std::string first = lease->run_id();
    lease.reset();
    EXPECT_FALSE(live_run("ctl-w1"));
    auto next = take_lease("ctl-w1");
    ASSERT_TRUE(next);
    EXPECT_NE(next->run_id(), first);
}

TEST(SetupRunControl, StopWaitsForTheRunAndAnswersItsFailure) {
    auto lease = take_lease("ctl-w3");
    ASSERT_TRUE(lease);
    std::string run_id = lease->run_id();
    stop("ctl-w3", "some-earlier-run");  // another run id: nothing happens
    EXPECT_FALSE(lease->control().cancel.get());

    std::thread runner([lease = std::move(lease)]() mutable {
        lease->control().cancel.wait();
        lease->fail("first");
        lease->fail("Setup process ended, but its result could not be saved: disk full");
        lease.reset();
    });
    std::string error;
    try {
        stop("ctl-w3", run_id);
    } catch (const AppError& e) {
        error = e.what();
    }
    runner.join();
    EXPECT_EQ(error, "Setup process ended, but its result could not be saved: disk full");
    EXPECT_FALSE(live_run("ctl-w3"));
    EXPECT_NO_THROW(stop("ctl-w3", run_id));  // already ended
}

TEST(SetupRunControl, StopBeforeTheRunLooksIsSeenLater) {
    auto lease = take_lease("ctl-w4");
    ASSERT_TRUE(lease);
    std::string run_id = lease->run_id();
    std::thread stopper([run_id] { stop("ctl-w4", run_id); });
    lease->control().cancel.wait();
    bool heard = false;
    lease->control().cancel.on_set([&heard] { heard = true; });
    EXPECT_TRUE(heard);
    lease.reset();
    stopper.join();
}

}  // namespace
}  // namespace klavora::setup_runner::control
