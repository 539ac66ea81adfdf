#pragma once
// How a saved revision (first snapshot) differs from the working edit (second snapshot).

#include "KlavoraEditor/persistence/store/EditSourceSnapshot.h"

#include <cstdint>

namespace klavora::editor {

struct RevisionComparison {
    bool identical = false;
    std::int64_t timelinesAdded = 0;
    std::int64_t timelinesRemoved = 0;
    std::int64_t timelinesChanged = 0;
    std::int64_t clipsAdded = 0;
    std::int64_t clipsRemoved = 0;
    std::int64_t clipsChanged = 0;
    bool libraryChanged = false;
    bool shotNotesChanged = false;
    std::int64_t mediaFilesChanged = 0;

    bool operator==(const RevisionComparison&) const = default;

    // Validates both (the saved one first) and compares; raises what canonicalData raises.
    static RevisionComparison compare(const EditSourceSnapshot& saved, const EditSourceSnapshot& working,
                                      const CancellationToken& cancellation = {});

    nlohmann::json toJson() const;
    // Every key is required; raises DecodingError.
    static RevisionComparison fromJson(const nlohmann::json& value);
};

}  // namespace klavora::editor
