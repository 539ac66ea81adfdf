#pragma once
// A second-interface call in tests whose reply comes at once (nothing awaits a save).

#include "KlavoraEditor/agent/v2/AgentEditV2.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace klavora::editor::v2test {

inline ToolReply callNow(AgentEditV2& v2, const std::string& tool, const nlohmann::json& args) {
    std::optional<ToolReply> reply;
    v2.handleToolCall(tool, args, [&](ToolReply r) { reply = std::move(r); });
    EXPECT_TRUE(reply) << tool;
    return reply.value_or(ToolReply::error("no reply"));
}

}  // namespace klavora::editor::v2test
