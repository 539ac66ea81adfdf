#pragma once
// The reply of transcript_read: the sequence transcript narrowed to a clip and a frame window,
// capped by a word budget with the start of the next page, each clip's words as word rows or as
// sentence rows.

#include "KlavoraEditor/agent/reads/SequenceTranscript.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace klavora::editor {

struct TranscriptPayloadBuilder {
    const SequenceTranscript& transcript;
    std::int64_t framesPerSecond = 30;
    std::optional<std::string> requestedClipId;
    std::optional<std::int64_t> lowerFrame;  // keep words ending after it
    std::optional<std::int64_t> upperFrame;  // keep words starting before it
    std::int64_t wordBudget = 10000;
    bool groupsAsSegments = false;

    nlohmann::json build() const;
    // [firstWordIndex, text, startFrame, endFrame] rows: a row ends at ". ! ?", after 48 words or
    // before a pause of more than a second.
    static nlohmann::json segmentRows(const std::vector<const SequenceWord*>& words, std::int64_t framesPerSecond);
};

}  // namespace klavora::editor
