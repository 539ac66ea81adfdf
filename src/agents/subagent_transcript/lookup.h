#pragma once
// Finding sub-agent transcripts: Codex rollouts by thread id, Claude Code sub-agents by session,
// agent id or tool-use id.

#include "src/agents/subagent_transcript/location.h"
#include "src/agents/subagent_transcript/summary.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace klavora::subagent_transcript {

inline constexpr int kRolloutMaxDepth = 6;
inline constexpr std::size_t kRolloutMaxFolders = 4000;
inline constexpr std::size_t kClaudeMaxSessionScan = 400;
inline constexpr std::size_t kRolloutFirstLineMax = 262144;

// `root` bounds the walk: folders and hits that resolve outside it are passed over.
std::optional<std::filesystem::path> find_rollout(const std::filesystem::path& root, const std::filesystem::path& dir,
                                                  std::string_view suffix, int depth, std::size_t& count);
std::optional<SubagentSummary> codex_subagent_locate_blocking(const Sources& sources, const std::string& thread_id);
std::vector<SubagentSummary> list_session_dir(const std::filesystem::path& session_dir,
                                              const std::optional<std::filesystem::path>& allowed_root = std::nullopt);
std::optional<SubagentSummary> subagent_locate_blocking(const Sources& sources, const std::string& cwd,
                                                        const std::optional<std::string>& session_id,
                                                        const std::optional<std::string>& tool_use_id,
                                                        const std::optional<std::string>& agent_id, bool shallow);

}  // namespace klavora::subagent_transcript
