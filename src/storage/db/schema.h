#pragma once
// The SQL text of the chat.db schema.

namespace klavora::db::schema {

// Every table, index and trigger with IF NOT EXISTS, without `chat_messages.rating`, the three
// migration indexes and the denormalisation triggers, which the migrations add.
extern const char* const kBase;
// Drops the tables of an earlier, empty layout (never `settings`).
extern const char* const kReset;

// Drop-and-create batches of the triggers the migrations replace at every opening.
extern const char* const kChatsTouchTrigger;
extern const char* const kProjectsTouchTrigger;
extern const char* const kWorkspacesTouchTrigger;
extern const char* const kDenormTriggers;
extern const char* const kMessagesVersionTriggers;

extern const char* const kCityVisitsTable;
extern const char* const kChatQueueTable;
extern const char* const kScheduledTables;

// The order key of user rows: started_at, or created_at in whole seconds times 1000.
#define KLAVORA_USER_TURN_ORDER "COALESCE(started_at, CAST(strftime('%s', created_at) AS INTEGER) * 1000)"

}  // namespace klavora::db::schema
