#pragma once
// Bodies of the user interface's sub-agent transcript commands. The dispatcher decodes the
// argument records, runs these on its blocking pool and turns an AppError into the command's error;
// each returns the JSON the command answers with. `sources` are the program's, handed over where
// the commands are registered.

#include "src/agents/subagent_transcript/location.h"
#include "src/agents/subagent_transcript/scrub.h"

#include <cstdint>
#include <optional>
#include <string>

namespace klavora::subagent_transcript {

// Messages for a blocking task that did not finish normally; "{}" is the runtime's description.
inline constexpr const char* kCodexLocateTaskFailed = "codex_subagent_locate task failed: {}";
inline constexpr const char* kLocateTaskFailed = "subagent_locate task failed: {}";
inline constexpr const char* kListTaskFailed = "subagent_list task failed: {}";
inline constexpr const char* kReadTaskFailed = "subagent_read task failed: {}";
inline constexpr const char* kExpandTaskFailed = "subagent_expand task failed: {}";

Json codex_subagent_locate(const Sources& sources, const std::string& thread_id);
Json subagent_locate(const Sources& sources, const std::string& cwd, const std::optional<std::string>& session_id,
                     const std::optional<std::string>& tool_use_id, const std::optional<std::string>& agent_id,
                     std::optional<bool> shallow);
Json subagent_list(const Sources& sources, const std::string& cwd, const std::string& session_id);
Json subagent_read(const Sources& sources, const std::string& path, std::uint64_t from_offset, std::uint32_t from_seq,
                   std::optional<std::uint32_t> max_output_bytes, std::optional<std::uint64_t> model_start_ordinal);
Json subagent_expand(const Sources& sources, const std::string& path, std::uint64_t offset, std::uint32_t block_index);

}  // namespace klavora::subagent_transcript
