#pragma once
// A file's identity as change guards compare it: kind, size and modification time.

#include <cstdint>
#include <filesystem>
#include <optional>

namespace klavora::editor {

struct SourceFileStamp {
    enum class Kind { regular, missing, unavailable, other };
    Kind kind = Kind::missing;
    std::optional<int64_t> size;
    std::optional<int64_t> modifiedSeconds;
    std::optional<int64_t> modifiedNanos;
    bool operator==(const SourceFileStamp&) const = default;
};

// The file status of the path; the three numbers only for regular files.
SourceFileStamp statFileStamp(const std::filesystem::path& path);

} // namespace klavora::editor
