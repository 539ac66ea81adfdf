#include "src/storage/db/selections.h"

namespace klavora::db::selections {

namespace {

std::optional<Project> first_at(std::vector<Project>& projects, const std::string& folder, const SamePath& same_path,
                                bool folder_source) {
    for (auto& p : projects)
        if ((p.source == "folder") == folder_source && same_path(p.path, folder)) return std::move(p);
    return std::nullopt;
}

}  // namespace

std::vector<std::string> project_paths(std::vector<Project> projects) {
    std::vector<std::string> out;
    out.reserve(projects.size());
    for (auto& p : projects) out.push_back(std::move(p.path));
    return out;
}

std::optional<Project> find_repository_project_at(std::vector<Project> projects, const std::string& folder,
                                                  const SamePath& same_path) {
    return first_at(projects, folder, same_path, false);
}

std::optional<Project> find_folder_project_at(std::vector<Project> projects, const std::string& folder,
                                              const SamePath& same_path) {
    return first_at(projects, folder, same_path, true);
}

std::set<std::string> directory_names(std::vector<Workspace> workspaces) {
    std::set<std::string> out;
    for (auto& w : workspaces)
        if (w.directory_name) out.insert(std::move(*w.directory_name));
    return out;
}

std::set<std::string> active_directory_names(std::vector<Workspace> workspaces) {
    std::set<std::string> out;
    for (auto& w : workspaces)
        if (w.directory_name && w.state != "archived") out.insert(std::move(*w.directory_name));
    return out;
}

std::map<std::string, Workspace> unnamed_active_workspaces(std::vector<Workspace> workspaces) {
    std::map<std::string, Workspace> out;
    for (auto& w : workspaces)
        if (!w.directory_name && w.state != "archived") out.insert_or_assign(w.id, std::move(w));
    return out;
}

std::vector<ProjectGitScope> git_scopes(
    const std::vector<Project>& projects, const std::optional<std::filesystem::path>& projects_root,
    const std::function<std::optional<std::filesystem::path>(const std::string&)>& in_place_marker) {
    std::vector<ProjectGitScope> out;
    for (const auto& p : projects) {
        ProjectGitScope scope;
        scope.path = p.path;
        if (projects_root) scope.managed_folder = *projects_root / p.slug;
        if (p.mode_scope == "klavora") {
            scope.git_unavailable = true;
        } else if (in_place_marker) {
            auto marker = in_place_marker(p.id);
            std::error_code ec;
            scope.git_unavailable = marker && std::filesystem::is_regular_file(*marker, ec);
        }
        out.push_back(std::move(scope));
    }
    return out;
}

}  // namespace klavora::db::selections
