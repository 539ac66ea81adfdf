#include "src/ui_commands/config_commands/config_commands.h"

#include "src/storage/db/projects.h"
#include "src/workspaces/config/include_files.h"
#include "src/workspaces/config/set_field.h"
#include "src/base/error/error.h"

#include <cstdint>
#include <limits>

namespace klavora::config_commands {

using config::TomlValue;
namespace stdfs = std::filesystem;

void to_json(Json& j, const ConfigForUi& v) {
    j = Json::object();
    j["resolved"] = v.resolved;
    j["shared"] = v.shared;
    j["projectRoot"] = v.project_root;
    j["hasSharedFile"] = v.has_shared_file;
    j["hasLocalFile"] = v.has_local_file;
    j["hasWorktreeInclude"] = v.has_worktree_include;
}

void to_json(Json& j, const FilesToCopyPreview& v) {
    j = Json::object();
    j["files"] = v.files;
    j["truncated"] = v.truncated;
    j["globs"] = v.globs;
}

TomlValue json_to_toml(const Json& value, std::size_t depth) {
    if (depth > config::kMaxTomlDepth)
        throw AppError::other(fmt::format("the value nests deeper than {} levels", config::kMaxTomlDepth));
    switch (value.type()) {
    case Json::value_t::null: throw AppError::other("null is not a writable value");
    case Json::value_t::boolean: return TomlValue(value.get<bool>());
    case Json::value_t::number_integer: return TomlValue(static_cast<toml::integer>(value.get<std::int64_t>()));
    case Json::value_t::number_unsigned: {
        auto n = value.get<std::uint64_t>();
        if (n <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return TomlValue(static_cast<toml::integer>(n));
        return TomlValue(static_cast<toml::floating>(static_cast<double>(n)));
    }
    case Json::value_t::number_float: return TomlValue(static_cast<toml::floating>(value.get<double>()));
    case Json::value_t::string: return TomlValue(value.get<std::string>());
    case Json::value_t::array: {
        TomlValue::array_type out;
        for (const auto& element : value) out.push_back(json_to_toml(element, depth + 1));
        return TomlValue(std::move(out));
    }
    case Json::value_t::object: {
        TomlValue::table_type out;
        for (const auto& [key, member] : value.items()) out.emplace(key, json_to_toml(member, depth + 1));
        return TomlValue(std::move(out));
    }
    default: throw AppError::other("null is not a writable value");  // binary values never come from JSON text
    }
}

namespace {

// Metadata readable, so a link counts when its target exists.
bool file_exists(const stdfs::path& path) {
    std::error_code ec;
    return stdfs::exists(path, ec);
}

ConfigForUi for_root(const db::Db& db, const std::string& project_id, const stdfs::path& root) {
    ConfigForUi out;
    out.resolved = config::resolve(root, project_id, config::Sources{db});
    out.shared = config::read_project_shared(root);
    out.project_root = root.string();
    out.has_shared_file = file_exists(config::shared_layer_path(root));
    out.has_local_file = file_exists(config::local_layer_path(root));
    out.has_worktree_include = file_exists(root / ".worktreeinclude");
    return out;
}

}  // namespace

ConfigForUi config_get_for_project(const db::Db& db, const std::string& project_id) {
    db::Project project = db.projects().find_project(project_id);
    return for_root(db, project_id, project.path);
}

ConfigForUi config_set_field(const db::Db& db, const ConfigSetFieldArgs& args) {
    std::optional<TomlValue> value;
    if (args.value && !args.value->is_null()) value = json_to_toml(*args.value);
    std::optional<db::Project> project;
    config::WriteScope scope;
    if (args.scope == "global") {
        scope = config::WriteScope::global();
    } else if (args.scope == "projectShared" || args.scope == "projectLocal") {
        if (!args.project_id) throw AppError::other("project_id required for project scope");
        project = db.projects().find_project(*args.project_id);
        scope = args.scope == "projectShared" ? config::WriteScope::project_shared(project->path)
                                              : config::WriteScope::project_local(project->path);
    } else {
        throw AppError::other("unknown config scope: " + args.scope);
    }
    try {
        config::set_field(scope, args.key, value);
    } catch (const AppError&) {
        throw;
    } catch (const std::exception& e) {
        throw AppError::other(e.what());
    }
    if (project) return for_root(db, project->id, project->path);
    ConfigForUi out;
    out.resolved = config::resolve_user(config::Sources{db});
    return out;
}

FilesToCopyPreview config_preview_files_to_copy(const db::Db& db, const std::string& project_id,
                                                const std::optional<std::vector<std::string>>& globs) {
    db::Project project = db.projects().find_project(project_id);
    stdfs::path root = project.path;
    FilesToCopyPreview out;
    if (!file_exists(root / ".worktreeinclude") && globs && !globs->empty()) out.globs = *globs;
    else out.globs = config::resolve_include_globs(root);
    out.files = config::matched_included_files(root, out.globs, kPreviewLimit);
    if (out.files.size() > kPreviewLimit) {
        out.truncated = true;
        out.files.resize(kPreviewLimit);
    }
    return out;
}

}  // namespace klavora::config_commands
