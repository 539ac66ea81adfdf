#pragma once
// One entry of the project registry and its JSON form in recent-projects.json.

#include <nlohmann/json_fwd.hpp>

#include <filesystem>
#include <optional>
#include <string>

namespace klavora::editor {

struct ProjectListing {
    std::string id;                 // canonical upper-case UUID text
    std::filesystem::path url;      // the package location
    double createdDate = 0;         // seconds since 2001-01-01 00:00:00 UTC
    double lastOpenedDate = 0;

    bool operator==(const ProjectListing&) const = default;

    // {"createdDate","id","lastOpenedDate","url"} with the URL as a file URL string.
    nlohmann::json toJson() const;
    // None when a required key is missing, has the wrong type, the id is no UUID or the url no file URL.
    static std::optional<ProjectListing> fromJson(const nlohmann::json& value);

    // "file://" + the percent-encoded absolute path; none for a relative path.
    static std::optional<std::string> fileURLString(const std::filesystem::path& path);
    static std::optional<std::filesystem::path> pathFromFileURL(const std::string& text);
    // The UUID in upper case, or none when the text is no 8-4-4-4-12 hexadecimal UUID.
    static std::optional<std::string> canonicalUuid(const std::string& text);
    // The current time as seconds since 2001-01-01 00:00:00 UTC.
    static double now();
};

}  // namespace klavora::editor
