#pragma once
// The state of one source file as revision snapshots record it: kind, and for a regular file its
// size and modification time. The JSON form is {"kind","size"?,"modifiedSeconds"?,"modifiedNanos"?}.

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace klavora::editor {

struct SourceStamp {
    enum class Kind { regular, missing, unavailable, other };
    Kind kind = Kind::missing;
    std::optional<std::int64_t> size;
    std::optional<std::int64_t> modifiedSeconds;
    std::optional<std::int64_t> modifiedNanos;

    bool operator==(const SourceStamp&) const = default;

    // stat following links: ENOENT is missing, another failure unavailable, a non-regular file other.
    static SourceStamp of(const std::filesystem::path& path);
    nlohmann::json toJson() const;
    // Raises DecodingError on a wrong shape.
    static SourceStamp fromJson(const nlohmann::json& value);
};

}  // namespace klavora::editor
