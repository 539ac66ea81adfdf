#pragma once
// The opt-in record of a project that takes its name from a chat's generated title: marking,
// re-pointing while nothing has been said, adopting the title, and telling which target took it.

#include "src/storage/sqlite/sqlite.h"

#include <optional>
#include <string>
#include <string_view>

namespace klavora::automatic_project_titles {

struct TitleTarget {
    std::string project_id, workspace_id;
};

// Inside the caller's transaction.
void mark(sqlite::Conn& tx, std::string_view project_id);
// One immediate transaction of its own; true when the record now points at the workspace and chat.
bool bind(sqlite::Conn& conn, std::string_view project_id, std::string_view workspace_id, std::string_view chat_id);
// Inside the caller's transaction, after the chat took `title`.
void adopt(sqlite::Conn& tx, std::string_view chat_id, std::string_view title);
std::optional<TitleTarget> applied_target(sqlite::Conn& conn, std::string_view chat_id);

}  // namespace klavora::automatic_project_titles
