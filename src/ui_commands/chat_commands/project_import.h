#pragma once
// Bringing existing code in as projects: cloning with live progress, listing the user's GitHub
// repositories, inspecting and opening folders.

#include "src/ui_commands/chat_commands/chat_commands_args.h"
#include "src/storage/db/records.h"

#include <nlohmann/json_fwd.hpp>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace klavora::db {
class Db;
}

namespace klavora::chat_commands {

struct ClonedRepo {
    std::string name, path;
    std::optional<std::string> remote_url, default_branch, github_owner, github_name;
};

// Sends one event with its JSON payload to every window.
using EmitAll = std::function<void(std::string_view name, const nlohmann::ordered_json& payload)>;

std::string default_clone_dir();
nlohmann::ordered_json github_list_repos(std::optional<std::uint32_t> limit);
ClonedRepo clone_repo_inner(const EmitAll& emit, const CloneRepoArgs& args);
db::Project clone_record(const db::Db& db, const ClonedRepo& repo, const std::optional<std::string>& app_mode);
nlohmann::ordered_json inspect_folder_project(const db::Db& db, std::string_view path,
                                              const std::optional<std::string>& app_mode);
db::Project project_open_folder(const db::Db& db, const OpenFolderArgs& args);

}  // namespace klavora::chat_commands
