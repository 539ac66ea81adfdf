#include "KlavoraEditor/core/model/WordCue.h"

#include "KlavoraEditor/core/model/JsonFields.h"
#include "KlavoraEditor/core/model/UnicodeText.h"

#include <algorithm>

namespace klavora::editor {

using namespace jsonfields;

bool WordCue::operator==(const WordCue& other) const {
    return startFrame == other.startFrame && endFrame == other.endFrame && textEquals(text, other.text);
}

std::optional<std::vector<WordCue>> limitWordCues(const std::optional<std::vector<WordCue>>& cues, int64_t offset,
                                                  int64_t length) {
    if (!cues || cues->empty()) return std::nullopt;
    if (length <= 0) return cues;
    std::vector<WordCue> kept;
    for (WordCue cue : *cues) {
        cue.startFrame = std::clamp<int64_t>(cue.startFrame - offset, 0, length);
        cue.endFrame = std::clamp<int64_t>(cue.endFrame - offset, 0, length);
        if (cue.endFrame > cue.startFrame) kept.push_back(std::move(cue));
    }
    if (kept.empty()) return std::nullopt;
    return kept;
}

void to_json(nlohmann::json& out, const WordCue& cue) {
    out = nlohmann::json{{"text", cue.text}, {"startFrame", cue.startFrame}, {"endFrame", cue.endFrame}};
}

void from_json(const nlohmann::json& in, WordCue& cue) {
    const Json& obj = object(in);
    cue.text = required(obj, "text", asString);
    cue.startFrame = required(obj, "startFrame", asInt);
    cue.endFrame = required(obj, "endFrame", asInt);
}

} // namespace klavora::editor
