#pragma once
// Calls of the second interface's service tools on a test session: a router over the session, the
// interface over it, and one call answered after the session's main-thread work ran.

#include "KlavoraEditor/agent/router/tests/RouterTestSupport.h"
#include "KlavoraEditor/agent/v2/AgentEditV2.h"
#include "KlavoraEditor/engine/session/tests/SessionTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

namespace klavora::editor::test_support {

class ServiceCallHarness {
public:
    explicit ServiceCallHarness(SessionFixture& fixture)
        : fixture_(fixture),
          router_(AgentCommandRouter::inApp(*fixture.session, tools_.table)),
          v2_(std::make_unique<AgentEditV2>(router_, std::make_shared<AgentEditReceipts>())) {}

    // The envelope of `tool` with `operation` and `parameters`.
    nlohmann::json call(const std::string& tool, const std::string& operation, nlohmann::json parameters) {
        return raw(tool, {{"operation", operation}, {"parameters", std::move(parameters)}});
    }
    // The envelope of `tool` with the arguments as given.
    nlohmann::json raw(const std::string& tool, nlohmann::json arguments) {
        std::optional<ToolReply> reply;
        v2_->handleToolCall(tool, std::move(arguments), [&](ToolReply r) { reply = std::move(r); });
        EXPECT_TRUE(fixture_.clock.pumpUntil([&] { return reply.has_value(); })) << tool;
        return reply ? nlohmann::json::parse(reply->content.back().text) : nlohmann::json();
    }

private:
    SessionFixture& fixture_;
    routertest::TestTools tools_;
    std::shared_ptr<AgentCommandRouter> router_;
    std::unique_ptr<AgentEditV2> v2_;
};

}  // namespace klavora::editor::test_support
