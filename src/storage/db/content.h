#pragma once
// Pure helpers over stored values: user-message envelopes, assistant text, attachment
// compaction, JSON text lists and the effective editor-project link.

#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace klavora::db {

inline constexpr std::string_view kUserMessageMarker = "__KLAVORA_USER_MESSAGE_V1__\n";

std::string plain_user_message_content(std::string_view stored);
std::string assistant_text_preview(std::string_view content);
void collect_assistant_text(const nlohmann::json& value, std::vector<std::string>& out);
bool strip_path_backed_attachment_payload(nlohmann::ordered_json& value);
std::optional<std::string> compact_attachment_array_content(std::string_view text);
std::optional<std::string> compact_user_message_attachment_content(std::string_view stored);
std::vector<std::string> parse_json_string_array(const std::optional<std::string>& text);
std::optional<std::string> effective_editor_project_link(const std::optional<std::string>& chat_path,
                                                         const std::optional<std::string>& workspace_path);

struct AgentOrigin {
    std::optional<std::string> chat_id, caller_turn_id, handoff_id;
};
// The hand-off attribution of a user message sent by an agent, or nothing.
std::optional<AgentOrigin> user_message_agent_origin(std::string_view stored);


}  // namespace klavora::db
