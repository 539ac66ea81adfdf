#pragma once
// The bodies of the configuration commands of the settings screens, run on the blocking pool.

#include "src/workspaces/config/layer_view.h"
#include "src/workspaces/config/resolve.h"
#include "src/workspaces/config/toml_doc.h"
#include "src/ui_commands/config_commands/config_commands_args.h"
#include "src/storage/db/db.h"

#include <optional>
#include <string>
#include <vector>

namespace klavora::config_commands {

using dispatch::Json;

struct ConfigForUi {
    config::ResolvedConfig resolved;
    config::LayerView shared;
    std::string project_root;
    bool has_shared_file = false;
    bool has_local_file = false;
    bool has_worktree_include = false;
};

struct FilesToCopyPreview {
    std::vector<std::string> files;
    bool truncated = false;
    std::vector<std::string> globs;
};

void to_json(Json& j, const ConfigForUi& v);
void to_json(Json& j, const FilesToCopyPreview& v);

inline constexpr std::size_t kPreviewLimit = 100;

// Throws AppError("null is not a writable value") for a null anywhere in the value.
config::TomlValue json_to_toml(const Json& value, std::size_t depth = 0);

ConfigForUi config_get_for_project(const db::Db& db, const std::string& project_id);
ConfigForUi config_set_field(const db::Db& db, const ConfigSetFieldArgs& args);
FilesToCopyPreview config_preview_files_to_copy(const db::Db& db, const std::string& project_id,
                                                const std::optional<std::vector<std::string>>& globs);

}  // namespace klavora::config_commands
