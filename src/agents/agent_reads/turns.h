#pragma once
// Transcript turns of a chat folded from its chat_messages rows: turn keys in transcript order,
// and the turns of the whole chat or of given keys, bounded (agent reads) or not (digests).
// Large rows are reduced in SQL so they never reach memory whole.

#include "src/storage/transcript_index/index_store.h"
#include "src/storage/transcript_index/transcript_turn.h"

#include <cstddef>
#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>


namespace klavora::db {
class Conn;
class Db;
}  // namespace klavora::db

namespace klavora::agent_reads {

using transcript_index::TranscriptTurn;

inline constexpr std::int64_t kLegacyAssistantReadBound = 4194304;
inline constexpr std::int64_t kCompactionThreshold = 262144;
inline constexpr std::size_t kBoundedUserTextChars = 32768;
inline constexpr std::size_t kBoundedUserContentChars = 4096;
inline constexpr std::size_t kToolInputChars = 200;

std::string turn_key(std::string_view id, const std::optional<std::string>& turn_id);

// Failures throw AppError ("load turn keys: ..." and so on). `conn` is any chat.db connection.
std::vector<std::string> load_turn_keys(sqlite::Conn& conn, std::string_view chat_id);

std::string key_scope_sql(std::size_t count);
std::string user_envelope_projection_sql(bool bounded);

std::vector<TranscriptTurn> load_transcript_turns_scoped(sqlite::Conn& conn, std::string_view chat_id, bool include_tools,
                                                         const std::optional<std::vector<std::string>>& keys,
                                                         bool bounded);

std::optional<std::string> envelope_outcome(const nlohmann::json& value);
void collect_tool_uses(const nlohmann::json& value, std::vector<std::string>& tools);
// At most `max` characters: the first max-1 and "…" when longer.
std::string truncate_chars(std::string_view text, std::size_t max);

// What the transcript index needs of chat.db: pooled read connections and the unbounded loader.
std::vector<TranscriptTurn> load_turns_for_index(const transcript_index::ChatConn& chat, const std::string& chat_id);
transcript_index::Sources transcript_sources(db::Db db);

}  // namespace klavora::agent_reads
