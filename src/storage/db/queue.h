#pragma once
// The chat queue of chat.db, remote-control flags and the chat tasks run once at start-up.

#include "src/storage/db/db.h"

namespace klavora::db {

class QueueStore : StoreBase {
public:
    using StoreBase::StoreBase;

    std::vector<QueuedMessage> load_chat_queue(std::string_view chat_id) const;
    void replace_chat_queue(std::string_view chat_id, const std::vector<QueuedMessageForSave>& items) const;
    void set_chat_queue_paused(std::string_view chat_id, bool paused) const;
    bool clear_queue_hold(std::string_view chat_id, std::string_view queue_id) const;
    bool restore_queue_hold(std::string_view chat_id, std::string_view queue_id) const;
    HeldQueueCleanup delete_held_queue_rows(std::string_view chat_id, const std::vector<std::string>& ids) const;

    // Remote control and start-up tasks.
    void set_remote_control(std::string_view chat_id, bool enabled, const OptText& name) const;
    std::vector<RemoteControlChat> list_remote_control_enabled() const;
    ChatRemoteSyncBaseline chat_remote_sync_baseline(std::string_view chat_id) const;
    ChatStartupTasksResult run_chat_startup_tasks() const;
};

}  // namespace klavora::db
