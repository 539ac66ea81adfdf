#include "KlavoraEditor/core/model/SequenceCue.h"

#include "KlavoraEditor/core/model/JsonFields.h"
#include "KlavoraEditor/core/model/UnicodeText.h"

#include <unordered_set>

namespace klavora::editor {

using namespace jsonfields;

namespace {
constexpr const char* kTooMany = "A timeline can hold up to 10,000 markers.";
constexpr const char* kInvalidMarker =
    "A marker needs a unique id, a valid timeline frame and a name of 1 to 80 characters.";

bool validName(const std::string& name) {
    std::string trimmed = trimWhitespaceAndNewlines(name);
    if (trimmed.empty() || userPerceivedLength(trimmed) > SequenceCue::kMaxNameLength) return false;
    if (containsControlCharacter(trimmed) || containsLineBreak(trimmed)) return false;
    return trimmed == name;
}
} // namespace

bool SequenceCue::operator==(const SequenceCue& o) const {
    return frame == o.frame && textEquals(id, o.id) && textEquals(name, o.name);
}

void SequenceCue::validate(const std::vector<SequenceCue>& markers) {
    if (markers.size() > kMaxMarkers) throw CueIssue(kTooMany);
    std::unordered_set<std::string> seen;
    seen.reserve(markers.size());
    for (const SequenceCue& cue : markers) {
        if (cue.id.empty() || !seen.insert(canonicalForm(cue.id)).second) throw CueIssue(kInvalidMarker);
        if (cue.frame < 0 || cue.frame > kMaxFrame) throw CueIssue(kInvalidMarker);
        if (!validName(cue.name)) throw CueIssue(kInvalidMarker);
    }
}

void to_json(nlohmann::json& out, const SequenceCue& cue) {
    out = nlohmann::json{{"id", cue.id}, {"frame", cue.frame}, {"name", cue.name}};
}

void from_json(const nlohmann::json& in, SequenceCue& cue) {
    const Json& obj = object(in);
    cue.id = required(obj, "id", asString);
    cue.frame = required(obj, "frame", asInt);
    cue.name = required(obj, "name", asString);
}

} // namespace klavora::editor
