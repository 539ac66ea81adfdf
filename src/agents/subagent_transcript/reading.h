#pragma once
// Reading sub-agent transcripts for the user interface: session listings, pages of numbered steps
// whose JSON stays within an output budget, and single blocks in full.

#include "src/agents/subagent_transcript/location.h"
#include "src/agents/subagent_transcript/records.h"
#include "src/agents/subagent_transcript/summary.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace klavora::subagent_transcript {

inline constexpr std::uint64_t kDefaultOutputBudget = 262144;
inline constexpr std::uint64_t kMinOutputBudget = 4096;
inline constexpr std::uint64_t kJsonLinesEnvelope = 298;
inline constexpr std::uint64_t kPlainTextEnvelope = 159;
inline constexpr std::uint64_t kWindowBytes = 64ull * 1024 * 1024;
inline constexpr std::size_t kPlainChunkBytes = 16000;
inline constexpr std::size_t kBlockClipChars = 8000;
inline constexpr std::size_t kToolResultClipChars = 16000;
inline constexpr std::size_t kSkipReadBytes = 1024 * 1024;

struct SubagentBlock {
    std::string kind;
    std::string text;
    bool clipped = false;
    std::uint32_t full_length = 0;
    std::optional<std::string> tool_use_id;
    std::optional<std::string> tool_name;
    std::optional<bool> is_error;
};

struct SubagentStep {
    std::uint32_t seq = 0;
    std::uint64_t offset = 0;
    std::string role;
    std::optional<std::string> timestamp;
    std::vector<SubagentBlock> blocks;
};

struct SubagentReadResult {
    std::vector<SubagentStep> steps;
    std::optional<std::string> model;
    std::uint64_t next_offset = 0;
    std::uint32_t next_seq = 0;
    std::uint64_t file_len = 0;
    std::uint32_t hidden_records = 0;
    bool at_end = false;
    bool partial_tail = false;
};

Json to_json(const SubagentBlock& block);
Json to_json(const SubagentStep& step);
Json to_json(const SubagentReadResult& result);

// Byte lengths of the compact JSON of the records, counted without writing it.
std::size_t serialized_size(const SubagentBlock& block);
std::size_t serialized_size(const SubagentStep& step);

std::uint64_t page_content_budget(std::optional<std::uint32_t> max_output_bytes, bool with_model);
SubagentStep step_from_record(const FullRecord& record, std::uint64_t offset, std::uint32_t seq);
// Offset just after the first line feed in [start, end) of the open file, or nothing.
std::optional<std::uint64_t> skip_past_newline(int fd, std::uint64_t start, std::uint64_t end);

std::vector<SubagentSummary> subagent_list_blocking(const Sources& sources, const std::string& cwd,
                                                   const std::string& session_id);
SubagentReadResult subagent_read_blocking(const Sources& sources, const std::string& path, std::uint64_t from_offset,
                                          std::uint32_t from_seq,
                                          std::optional<std::uint32_t> max_output_bytes,
                                          std::optional<std::uint64_t> model_start_ordinal);
std::string subagent_expand_blocking(const Sources& sources, const std::string& path, std::uint64_t offset,
                                     std::uint32_t block_index);

}  // namespace klavora::subagent_transcript
