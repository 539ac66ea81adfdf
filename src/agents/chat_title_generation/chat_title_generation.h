#pragma once
// Title generation work per chat: queued with the user's first message, claimed under a lease
// identified by a request id, completed with a title that is applied only while the chat still
// carries the title it had when the work was queued. Every database failure reads
// "chat title recovery: {cause}"; `complete` passes the renaming's own errors on unchanged.

#include "src/storage/sqlite/sqlite.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace klavora::chat_title_generation {

inline constexpr std::int64_t kMaxAttempts = 3;
inline constexpr std::int64_t kLeaseMs = 90000;
inline constexpr std::int64_t kMaxRetryHintMs = 3600000;

struct PendingTitle {
    std::string chat_id;
    std::int64_t next_attempt_at = 0;
};

struct TitleAttempt {
    std::string chat_id, workspace_id, project_id, provider, user_message, request_id;
};

void to_json(nlohmann::ordered_json& j, const PendingTitle& v);
void to_json(nlohmann::ordered_json& j, const TitleAttempt& v);

// Wall-clock Unix milliseconds; 0 before 1970.
std::int64_t now_ms();

void enqueue(sqlite::Conn& conn, std::string_view chat_id, std::string_view prompt,
             const std::optional<std::string>& expected_title, std::int64_t now);
std::vector<PendingTitle> pending(sqlite::Conn& conn);
std::optional<TitleAttempt> claim(sqlite::Conn& conn, std::string_view chat_id, std::int64_t now);
bool owns(sqlite::Conn& conn, std::string_view chat_id, std::string_view request_id);
std::optional<std::string> complete(sqlite::Conn& conn, std::string_view chat_id, std::string_view request_id,
                                    std::string_view title, bool fallback, std::optional<std::int64_t> retry_after_ms,
                                    std::int64_t now);

}  // namespace klavora::chat_title_generation
