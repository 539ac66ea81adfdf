#pragma once
// Chat digests: a plain-text rendering of a chat's turns with a marker line per turn, plus a
// lower-cased search copy; and the refreshes that keep them current.

#include "src/storage/transcript_index/index_store.h"

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace klavora::transcript_index {

inline constexpr std::size_t kUserTextLimit = 8192;
inline constexpr std::size_t kAssistantTextLimit = 4096;
inline constexpr std::size_t kDigestByteLimit = 1048576;
inline constexpr std::size_t kIdBatch = 500;
inline constexpr std::size_t kInlineMaxChats = 25;
inline constexpr std::int64_t kInlineMaxRows = 400;
inline constexpr std::int64_t kInlineMaxBytes = 2097152;

struct RenderedDigest {
    std::string text;
    std::string payload;
    std::int64_t turn_count = 0;
};

std::string clip_head_tail(std::string_view text, std::size_t max_chars);
std::string neutralize_markers(std::string_view text);
RenderedDigest render_digest_with_payload(const std::vector<TranscriptTurn>& turns);

PreparedDigest prepare_chat_digest(const Sources& sources, const ChatConn& chat, std::string_view chat_id,
                                   std::int64_t revision);

std::map<std::string, std::string> built_from_map(sqlite::Conn& index, const std::vector<std::string>& ids);
std::vector<std::string> stale_from_built(const ChatConn& chat, const std::vector<std::string>& ids,
                                          const std::map<std::string, std::string>& built, bool include_running);
std::vector<std::string> stale_candidates_with_mode(const ChatConn& chat, sqlite::Conn& index,
                                                    const std::vector<std::string>& ids, bool include_running);
bool fits_inline_rebuild(const ChatConn& chat, std::string_view chat_id);

// Rebuilds one chat's digest now.
void build_chat_digest(Index& index, const Sources& sources, std::string_view chat_id);
void build_chat_digest(std::string_view chat_id);

// The stale refresh of all chats; logs its outcome and never throws.
void refresh_all_stale_mode(Index& index, const Sources& sources, bool include_running);
void refresh_all_stale_mode(bool include_running);
// Thread entries: start-up mode (running chats included) and background mode.
void refresh_all_stale();
void refresh_stale_background();
// Runs the stale refresh on the application index's own refresh thread, which `stop_background`
// ends; start-up uses it instead of a thread nobody joins.
void start_stale_refresh(bool include_running);

// Refresh before a search: rebuilds a few small stale chats inline and hands the rest to the
// background. The state is "ready" or "building"; `wrote` tells whether any digest changed.
struct InlineRefresh {
    std::string state = "ready";
    bool wrote = false;
};
InlineRefresh refresh_stale_inline(Index& index, const Sources& sources, const ChatConn& chat,
                                   const std::vector<std::string>& stale);
std::string refresh_before_search(Index& index, const Sources& sources, const ChatConn& chat,
                                  const std::vector<std::string>& ids);

}  // namespace klavora::transcript_index
