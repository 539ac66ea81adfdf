#pragma once
// Chat messages and turns of chat.db.

#include "src/storage/db/db.h"

namespace klavora::db {

// The arguments of one appended message row.
struct AppendMessage {
    std::string id, chat_id, role, content;
    OptText first_message_mode, tool_results, provider_message_id;
    OptInt started_at, ended_at;
    bool is_partial = false;
    OptText turn_id;
    OptInt seq;
    OptText step_kind, title_prompt, initial_title;
};

class MessageStore : StoreBase {
public:
    using StoreBase::StoreBase;

    std::vector<StoredMessage> load_chat(std::string_view chat_id) const;
    std::vector<StoredMessage> load_chat_assistant_turns(std::string_view chat_id,
                                                         const std::vector<std::string>& turn_ids) const;
    static void append_message_with_conn(sqlite::Conn& conn, const AppendMessage& message);
    void append_message(const AppendMessage& message) const;
    void delete_turn(std::string_view chat_id, std::string_view turn_id) const;
    void delete_turn_steps_from(std::string_view chat_id, std::string_view turn_id, std::int64_t seq) const;
    void delete_turn_tool_results(std::string_view chat_id, std::string_view turn_id,
                                  const std::vector<std::string>& tool_use_ids) const;
    void set_message_rating(std::string_view chat_id, std::string_view message_id, const OptText& rating) const;
    void set_message_metrics(std::string_view message_id, const std::optional<double>& cost_usd, const OptInt& input,
                             const OptInt& output, const OptInt& cache_read, const OptInt& cache_creation,
                             const OptInt& duration_ms, const OptText& cost_status,
                             const OptText& cost_pricing_version) const;
    void set_provider_message_id(std::string_view message_id, std::string_view provider_message_id) const;
    void mark_system_instruction_pending(std::string_view chat_id) const;
    void mark_system_instruction_consumed(std::string_view chat_id) const;
    std::string chat_transcript_preview(std::string_view chat_id) const;
};

StoredMessage stored_message_from_row(const sqlite::Stmt& row);

}  // namespace klavora::db
