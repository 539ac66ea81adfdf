#include "src/agents/subagent_transcript/commands.h"

#include "src/agents/subagent_transcript/lookup.h"
#include "src/agents/subagent_transcript/reading.h"

namespace klavora::subagent_transcript {
namespace {

Json summary_or_null(const std::optional<SubagentSummary>& s) { return s ? to_json(*s) : Json(nullptr); }

}  // namespace

Json codex_subagent_locate(const Sources& sources, const std::string& thread_id) {
    return summary_or_null(codex_subagent_locate_blocking(sources, thread_id));
}

Json subagent_locate(const Sources& sources, const std::string& cwd, const std::optional<std::string>& session_id,
                     const std::optional<std::string>& tool_use_id, const std::optional<std::string>& agent_id,
                     std::optional<bool> shallow) {
    return summary_or_null(
        subagent_locate_blocking(sources, cwd, session_id, tool_use_id, agent_id, shallow.value_or(false)));
}

Json subagent_list(const Sources& sources, const std::string& cwd, const std::string& session_id) {
    Json out = Json::array();
    for (const auto& s : subagent_list_blocking(sources, cwd, session_id)) out.push_back(to_json(s));
    return out;
}

Json subagent_read(const Sources& sources, const std::string& path, std::uint64_t from_offset, std::uint32_t from_seq,
                   std::optional<std::uint32_t> max_output_bytes, std::optional<std::uint64_t> model_start_ordinal) {
    return to_json(subagent_read_blocking(sources, path, from_offset, from_seq, max_output_bytes, model_start_ordinal));
}

Json subagent_expand(const Sources& sources, const std::string& path, std::uint64_t offset, std::uint32_t block_index) {
    return Json(subagent_expand_blocking(sources, path, offset, block_index));
}

}  // namespace klavora::subagent_transcript
