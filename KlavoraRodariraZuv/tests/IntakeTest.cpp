#include "KlavoraRodariraZuv/tests/HelperFixture.h"

namespace rodarira::test_support {
namespace {

class Intake : public HelperFixture {};

TEST_F(Intake, StatusAnswersWithSortedKeysAndADuration) {
    sendRaw(R"({"id":"1","op":"status"})");
    ASSERT_EQ(sink.lines.size(), 1u);
    const auto& line = sink.lines[0];
    EXPECT_EQ(line.rfind(R"({"id":"1","ok":true,"result":{)", 0), 0u) << line;
    auto reply = nlohmann::json::parse(line);
    EXPECT_EQ(reply["result"]["protocolVersion"], 1);
    EXPECT_TRUE(reply["result"]["nativeDurationMs"].is_number_float());
    EXPECT_FALSE(reply["result"].contains("foregroundAppBefore"));
}

TEST_F(Intake, DroppedLinesLeaveNoTrace) {
    for (const char* line : {R"({"id":1,"op":"status"})", "", "   ", "[1]", "{", R"({"id":"x"})"}) sendRaw(line);
    EXPECT_TRUE(sink.lines.empty());
}

TEST_F(Intake, UnknownOperationsAndCaseAreRefused) {
    EXPECT_EQ(error("Status"), "Unknown operation.");
    EXPECT_EQ(error("list_windows", {{"targetId", 5}}), "Missing targetId.");
    EXPECT_EQ(error("list_windows", {{"targetId", ""}}), "Missing targetId.");
}

TEST_F(Intake, CallerRefusalAnswersEveryRequestWithItsMessage) {
    trust.refusal = "Computer Use must be started by the signed Klavora app.";
    EXPECT_EQ(error("status"), "Computer Use must be started by the signed Klavora app.");
    EXPECT_EQ(error("cancel"), "Computer Use must be started by the signed Klavora app.");
}

TEST_F(Intake, CancelAnswersAtOnceAndTheCancelledRequestRepliesWithTheCancellationError) {
    auto app = addTextEditor();
    auto target = openTarget(app);
    take();
    // A wait that never matches runs until cancelled.
    controller->receive(nlohmann::json({{"id", "r9"}, {"op", "wait"},
                                        {"args", {{"targetId", target}, {"text", "never"}, {"timeoutMs", 10000}}}})
                            .dump());
    loop.runReady();
    controller->receive(R"({"id":"c1","op":"cancel","requestId":"r9"})");
    run();
    auto lines = take();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], nlohmann::json::parse(R"({"id":"c1","ok":true,"result":{"cancelRequested":true}})"));
    EXPECT_EQ(lines[1]["id"], "r9");
    EXPECT_EQ(lines[1]["error"], "Operation cancelled. Observe before retrying.");
    EXPECT_EQ(sink.lines.back().rfind(R"({"error":)", 0), 0u);
}

TEST_F(Intake, CancelInsideArgsCancelsNothingAndDuplicateIdsAreDropped) {
    auto app = addTextEditor();
    auto target = openTarget(app);
    take();
    auto wait = nlohmann::json({{"id", "w"}, {"op", "wait"}, {"args", {{"targetId", target}, {"text", "never"}, {"timeoutMs", 1000}}}});
    controller->receive(wait.dump());
    controller->receive(wait.dump());   // the duplicate is dropped
    controller->receive(R"({"id":"c","op":"cancel","args":{"requestId":"w"}})");
    run();
    auto lines = take();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0]["id"], "c");
    EXPECT_EQ(lines[1]["id"], "w");
    EXPECT_EQ(lines[1]["ok"], true);
    EXPECT_EQ(lines[1]["result"]["waitMatched"], false);
}

TEST_F(Intake, ShutdownCancelsRunningRequestsRefusesNewOnesAndClosesTargets) {
    auto app = addTextEditor();
    auto target = openTarget(app);
    take();
    controller->receive(nlohmann::json({{"id", "w"}, {"op", "wait"},
                                        {"args", {{"targetId", target}, {"text", "never"}, {"timeoutMs", 10000}}}})
                            .dump());
    loop.runReady();
    auto shutdown = runtime::spawn(loop, controller->shutdown());
    loop.runReady();
    controller->receive(R"({"id":"late","op":"status"})");
    run();
    EXPECT_TRUE(shutdown.done());
    EXPECT_TRUE(terminated);
    EXPECT_EQ(replyTo("w")["error"], "Operation cancelled. Observe before retrying.");
    EXPECT_EQ(replyTo("late")["error"], "Computer Use is shutting down.");
    EXPECT_TRUE(controller->targets().empty());
}

}  // namespace
}  // namespace rodarira::test_support
