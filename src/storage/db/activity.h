#pragma once
// Message activity of chat.db: rollups for the activity view and the latest activity of a chat.

#include "src/storage/db/db.h"

namespace klavora::db {

class ActivityStore : StoreBase {
public:
    using StoreBase::StoreBase;

    ActivityMessageRollup activity_message_rollup(std::string_view range, std::string_view source) const;
    bool has_activity_messages() const;
    OptInt latest_chat_activity_ms(std::string_view chat_id) const;
};

}  // namespace klavora::db
