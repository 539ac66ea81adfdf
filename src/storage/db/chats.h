#pragma once
// Chats of chat.db: their rows, drafts, unread counts and provider sessions.

#include "src/storage/db/db.h"

namespace klavora::db {

struct UpsertChat {
    std::string id, title, mode;
    OptText model_id, effort;
    bool plan_mode = false, fast_mode = false, auto_mode = true;
    OptText codex_personality, claude_personality;
    std::string workspace_id;
    OptText agent_type, provider_session_id, acp_agent_id;
    std::optional<ChatOrigin> origin;
};

class ChatStore : StoreBase {
public:
    using StoreBase::StoreBase;

    std::vector<Chat> list_chats(const OptText& workspace_id) const;
    std::optional<Chat> get_chat(std::string_view chat_id) const;
    std::vector<ChatMetadata> list_chat_metadata(const OptText& chat_id) const;
    std::vector<UnreadChat> list_unread_chats() const;
    void upsert_chat(const UpsertChat& chat) const;
    void rename_chat(std::string_view chat_id, std::string_view title) const;
    OptText rename_generated_chat(std::string_view chat_id, std::string_view generated,
                                  std::string_view expected) const;
    void delete_chat(std::string_view chat_id) const;
    static void delete_chat_in_tx(sqlite::Conn& tx, std::string_view chat_id);
    bool delete_chat_if_empty_shell(std::string_view chat_id) const;
    void set_chat_draft(std::string_view chat_id, std::string_view draft) const;
    void set_chat_unread(std::string_view chat_id, std::uint32_t count) const;
    void set_chat_run_status(std::string_view chat_id, std::string_view status) const;
    void set_chat_context_usage(std::string_view chat_id, const OptInt& tokens, const std::optional<double>& percent) const;
    void set_chat_codex_goal(std::string_view chat_id, const OptText& objective, const OptText& status) const;
    void set_provider_session_id(std::string_view chat_id, std::string_view session_id) const;
    void clear_provider_session_id(std::string_view chat_id) const;
    void clear_resume_session_at(std::string_view chat_id) const;
};

OptText rename_generated_chat_in_tx(sqlite::Conn& tx, std::string_view chat_id, std::string_view generated,
                                    std::string_view expected);

}  // namespace klavora::db
