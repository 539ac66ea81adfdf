#pragma once
// The user's editor projects read straight from the .klproject packages, without the editor:
// name, poster, modification time and media count. Never writes into a package; every damaged,
// missing or oversized member becomes an absent field.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace klavora::editor {

struct EditorProjectDetails {
    bool exists = false;
    std::string name;
    std::optional<std::string> thumbnail_path;
    std::optional<std::int64_t> thumbnail_modified_at_ms;
    std::optional<std::int64_t> modified_at_ms;
    std::optional<std::uint32_t> media_count;
    nlohmann::ordered_json to_json() const;
};

struct EditorLibraryProject {
    std::string path;
    EditorProjectDetails details;
    nlohmann::ordered_json to_json() const;
};

EditorProjectDetails read_project_details(const std::filesystem::path& package);
std::vector<EditorLibraryProject> list_projects_in(const std::filesystem::path& folder);
std::optional<nlohmann::json> read_summary_json(const std::filesystem::path& file);
bool document_summary_is_usable(const nlohmann::json& value);
std::optional<std::uint32_t> library_summary_count(const nlohmann::json& value);

}  // namespace klavora::editor
