#pragma once
// Reductions of the project and workspace lists that other modules take from the stores.

#include "src/storage/db/records.h"

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace klavora::db::selections {

// Whether two paths name the same folder (supplied by the caller's path rules).
using SamePath = std::function<bool(const std::string&, const std::string&)>;

std::vector<std::string> project_paths(std::vector<Project> projects);
// The first project whose source is not "folder" (first search) or is "folder" (second search)
// and whose path names `folder`.
std::optional<Project> find_repository_project_at(std::vector<Project> projects, const std::string& folder,
                                                  const SamePath& same_path);
std::optional<Project> find_folder_project_at(std::vector<Project> projects, const std::string& folder,
                                              const SamePath& same_path);
std::set<std::string> directory_names(std::vector<Workspace> workspaces);
std::set<std::string> active_directory_names(std::vector<Workspace> workspaces);
std::map<std::string, Workspace> unnamed_active_workspaces(std::vector<Workspace> workspaces);

struct ProjectGitScope {
    std::string path;
    std::optional<std::filesystem::path> managed_folder;  // <projects root>/<slug>
    bool git_unavailable = false;
};

// `in_place_marker` gives the in-place marker path of a project id, or nothing.
std::vector<ProjectGitScope> git_scopes(
    const std::vector<Project>& projects, const std::optional<std::filesystem::path>& projects_root,
    const std::function<std::optional<std::filesystem::path>(const std::string&)>& in_place_marker);

}  // namespace klavora::db::selections
