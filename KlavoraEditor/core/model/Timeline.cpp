#include "KlavoraEditor/core/model/Timeline.h"

#include "KlavoraEditor/core/model/JsonFields.h"
#include "KlavoraEditor/core/model/UnicodeText.h"
#include "KlavoraEditor/core/model/Uuid.h"

#include <algorithm>

namespace klavora::editor {

using namespace jsonfields;

bool Timeline::operator==(const Timeline& o) const {
    return textEquals(id, o.id) && textEquals(name, o.name) && fps == o.fps && width == o.width &&
           height == o.height && settingsConfigured == o.settingsConfigured &&
           optionalTextEquals(folderId, o.folderId) && tracks == o.tracks && markers == o.markers;
}

int64_t timelineEndFrame(const std::vector<Track>& tracks) {
    int64_t end = 0;
    for (const Track& track : tracks) {
        for (const Clip& clip : track.clips) end = std::max(end, clip.startFrame + clip.durationFrames);
    }
    return end;
}

std::optional<ClipLocation> clipLocationInTimeline(std::string_view clipId, const Timeline& timeline) {
    for (std::size_t t = 0; t < timeline.tracks.size(); ++t) {
        const auto& clips = timeline.tracks[t].clips;
        for (std::size_t c = 0; c < clips.size(); ++c) {
            if (clips[c].id == clipId) return ClipLocation{t, c};
        }
    }
    return std::nullopt;
}

void to_json(nlohmann::json& out, const Timeline& timeline) {
    auto tracks = nlohmann::json::array();
    for (const Track& track : timeline.tracks) tracks.push_back(track);
    out = nlohmann::json{{"id", timeline.id},
                         {"name", timeline.name},
                         {"fps", timeline.fps},
                         {"width", timeline.width},
                         {"height", timeline.height},
                         {"formatConfirmed", timeline.settingsConfigured},
                         {"tracks", std::move(tracks)}};
    if (timeline.folderId) out["folderId"] = *timeline.folderId;
    if (!timeline.markers.empty()) {
        auto markers = nlohmann::json::array();
        for (const SequenceCue& cue : timeline.markers) markers.push_back(cue);
        out["markers"] = std::move(markers);
    }
}

void from_json(const nlohmann::json& in, Timeline& timeline) {
    const Json& obj = object(in);
    Timeline t;
    // Never fails: an unreadable flag counts as not confirmed.
    const Json* confirmed = find(obj, "formatConfirmed");
    if (confirmed == nullptr) confirmed = find(obj, "settingsConfigured");
    t.settingsConfigured = confirmed != nullptr && confirmed->is_boolean() && confirmed->get<bool>();
    t.id = inKey("id", [&] {
        const Json* v = find(obj, "id");
        return v == nullptr ? makeUuidString() : asString(*v);
    });
    t.name = inKey("name", [&] {
        const Json* v = find(obj, "name");
        return v == nullptr ? std::string(Timeline::kDefaultName) : asString(*v);
    });
    t.fps = required(obj, "fps", asInt);
    t.width = required(obj, "width", asInt);
    t.height = required(obj, "height", asInt);
    const Json* folder = find(obj, "folderId");
    if (folder != nullptr && folder->is_string()) t.folderId = folder->get<std::string>();
    t.tracks = required(obj, "tracks", arrayOf<Track>);
    t.markers = inKey("markers", [&] {
        const Json* v = find(obj, "markers");
        return v == nullptr ? std::vector<SequenceCue>{} : arrayOf<SequenceCue>(*v);
    });
    timeline = std::move(t);
}

} // namespace klavora::editor
