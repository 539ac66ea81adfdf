#pragma once
// Summaries of sub-agent transcripts for lists and lookups.

#include "src/agents/subagent_transcript/scrub.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace klavora::subagent_transcript {

struct SubagentSummary {
    std::string format;  // "claude", "text", "codex"
    std::optional<std::string> session_id;
    std::string agent_id;
    std::optional<std::string> agent_type;
    std::optional<std::string> description;
    std::optional<std::string> tool_use_id;
    std::optional<std::string> parent_agent_id;
    std::optional<std::uint32_t> spawn_depth;
    std::optional<std::uint64_t> model_start_ordinal;
    std::optional<std::string> workflow_id;
    bool stopped_by_user = false;
    std::string path;
    std::uint64_t size_bytes = 0;
    std::uint64_t modified_at_ms = 0;
};

Json to_json(const SubagentSummary& summary);

struct MetaFile {
    std::optional<std::string> agent_type, description, tool_use_id, parent_agent_id;
    std::optional<std::uint32_t> spawn_depth;
    std::optional<bool> stopped_by_user;
};

// Strict decoding: a repeated key or a value of the wrong type makes the file undecodable.
std::optional<MetaFile> parse_meta_file(std::string_view text);

// `allowed_root`, when given, is where the transcript and its meta file must resolve.
std::optional<SubagentSummary> summarize(const std::filesystem::path& transcript,
                                         const std::optional<std::string>& workflow_id,
                                         const std::optional<std::filesystem::path>& allowed_root = std::nullopt);
std::optional<SubagentSummary> task_output_summary(const std::filesystem::path& session_dir, const std::string& id);
const SubagentSummary* find_summary(const std::vector<SubagentSummary>& summaries,
                                    const std::optional<std::string>& agent_id,
                                    const std::optional<std::string>& tool_use_id);

// File facts, links followed; nothing when the metadata cannot be read.
struct FileFacts {
    bool regular = false;
    std::uint64_t size = 0;
    std::uint64_t modified_at_ms = 0;
};
std::optional<FileFacts> file_facts(const std::filesystem::path& path);
std::string path_text(const std::filesystem::path& path);

}  // namespace klavora::subagent_transcript
