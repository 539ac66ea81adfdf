#pragma once
// The fixed member table of a .klproject package, the names of its service entries and the
// recovery-copy names.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace klavora::editor {

struct ProjectPackageMember {
    std::string name;
    std::vector<std::string> retiredNames;
    std::int64_t byteLimit = 0;

    bool operator==(const ProjectPackageMember& other) const {
        return name == other.name && retiredNames == other.retiredNames;
    }
    // Current name first, then the retired names.
    std::vector<std::string> names() const;

    static const std::vector<ProjectPackageMember>& all();
    static const ProjectPackageMember& document();
    static const ProjectPackageMember& library();
    static const ProjectPackageMember& generationLog();
    static const ProjectPackageMember& poster();
    static const ProjectPackageMember& shotTakes();

    // The first member (in table order) whose current or retired name is `fileName`.
    static const ProjectPackageMember* lookup(std::string_view fileName);
    static bool isMemberName(std::string_view fileName) { return lookup(fileName) != nullptr; }
    static bool isRetiredName(std::string_view fileName);
    // Byte limit of the member with this name; none for any other name.
    static std::optional<std::int64_t> sizeLimit(std::string_view fileName);
};

namespace packageNames {
inline constexpr std::string_view staging = ".staging";
inline constexpr std::string_view journal = ".commit";
inline constexpr std::string_view earlierNotice = "project.json";
inline constexpr std::string_view media = "media";
inline constexpr std::string_view luts = "luts";
inline constexpr std::int64_t hardPreservationLimit = 268'435'456;
}  // namespace packageNames

// Single path component, not "." or "..", no "/" and no NUL.
bool isSafeEntryName(std::string_view name);

// "<stem>-unreadable-<digest>.json" for the stem of `fileName` (its name without the extension).
std::string recoveryCopyName(std::string_view fileName, std::string_view digest);
// The digest when `fileName` is a recognised recovery copy; none otherwise.
std::optional<std::string> recoveryCopyDigest(std::string_view fileName);

}  // namespace klavora::editor
