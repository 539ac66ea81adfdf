#pragma once
// The saved revisions of one project with the library's change counter and the final selection.

#include "KlavoraEditor/persistence/store/SavedEditRevision.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace klavora::editor {

struct RevisionCatalog {
    std::int64_t version = 1;
    std::int64_t revision = 0;
    std::vector<SavedEditRevision> records;
    std::optional<std::string> finalId;

    // The first record whose id equals finalId exactly.
    const SavedEditRevision* finalRecord() const;

    nlohmann::json toJson() const;
    // Checks JSON types only; raises DecodingError.
    static RevisionCatalog fromJson(const nlohmann::json& value);
};

}  // namespace klavora::editor
