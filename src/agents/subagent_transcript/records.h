#pragma once
// One JSON line of a Claude Code sub-agent transcript or a Codex rollout, as a neutral record:
// a role, an optional timestamp and at least one content block.

#include "src/agents/subagent_transcript/scrub.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace klavora::subagent_transcript {

struct FullBlock {
    std::string text;
    std::optional<std::string> tool_use_id;
    std::optional<std::string> tool_name;
    std::string kind;  // "text", "thinking", "image", "tool_use", "tool_result"
    std::optional<bool> is_error;
};

struct FullRecord {
    std::vector<FullBlock> blocks;  // never empty
    std::optional<std::string> timestamp;
    std::string role;  // "user" or "assistant"
};

std::optional<FullRecord> full_record(const Json& line, bool codex);
std::optional<FullBlock> claude_block(const Json& element);
std::optional<std::string> record_model(const Json& line, bool codex, std::optional<std::uint64_t> start_ordinal);

}  // namespace klavora::subagent_transcript
