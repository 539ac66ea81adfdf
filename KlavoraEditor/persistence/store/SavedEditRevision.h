#pragma once
// A named, dated revision: one source snapshot, the timeline it presents, the snapshot's digest,
// its approval time and the stamps of the custom fonts it uses.

#include "KlavoraEditor/persistence/store/EditSourceSnapshot.h"

#include <map>
#include <optional>
#include <string>

namespace klavora::editor {

struct SavedEditRevision {
    std::string id;
    std::string name;
    double createdAt = 0;  // seconds since 2001-01-01 00:00:00 UTC
    std::string timelineId;
    std::string sourceDigest;
    EditSourceSnapshot source;
    std::optional<double> approvedAt;
    std::optional<std::map<std::string, SourceStamp>> fontStamps;

    nlohmann::json toJson() const;
    // Checks JSON types only; raises DecodingError.
    static SavedEditRevision fromJson(const nlohmann::json& value);
};

}  // namespace klavora::editor
