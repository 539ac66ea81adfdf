#include "KlavoraEditor/core/model/Track.h"

#include "KlavoraEditor/core/model/JsonFields.h"
#include "KlavoraEditor/core/model/UnicodeText.h"
#include "KlavoraEditor/core/model/Uuid.h"

#include <algorithm>

namespace klavora::editor {

using namespace jsonfields;

bool Track::operator==(const Track& o) const {
    return textEquals(id, o.id) && type == o.type && muted == o.muted && hidden == o.hidden &&
           syncLocked == o.syncLocked && clips == o.clips && displayHeight == o.displayHeight;
}

void to_json(nlohmann::json& out, const Track& track) {
    auto clips = nlohmann::json::array();
    clips.get_ref<nlohmann::json::array_t&>().reserve(track.clips.size());
    for (const Clip& clip : track.clips) clips.push_back(clip);
    nlohmann::json result = nlohmann::json::object();
    auto& o = result.get_ref<nlohmann::json::object_t&>();
    o.emplace("id", track.id);
    o.emplace("type", mediaKindString(track.type));
    o.emplace("muted", track.muted);
    o.emplace("hidden", track.hidden);
    o.emplace("syncLocked", track.syncLocked);
    o.emplace("clips", std::move(clips));
    o.emplace("laneHeight", finite(track.displayHeight, "track laneHeight"));
    out = std::move(result);
}

void from_json(const nlohmann::json& in, Track& track) {
    const Json& obj = object(in);
    Track t;
    t.type = required(obj, "type", [](const Json& v) { return v.get<MediaKind>(); });
    // Lane heights that cannot be read fall back to the default, never fail the track.
    std::optional<double> height;
    const Json* lane = find(obj, "laneHeight");
    if (lane == nullptr) lane = find(obj, "displayHeight");
    if (lane != nullptr && lane->is_number()) height = lane->get<double>();
    const Json* id = find(obj, "id");
    t.id = id != nullptr && id->is_string() ? id->get<std::string>() : makeUuidString();
    t.muted = orDefaultNullable(obj, "muted", false, asBool);
    t.hidden = orDefaultNullable(obj, "hidden", false, asBool);
    t.syncLocked = orDefaultNullable(obj, "syncLocked", true, asBool);
    t.clips = orDefaultNullable(obj, "clips", std::vector<Clip>{}, arrayOf<Clip>);
    t.displayHeight = height ? std::clamp(*height, Track::kMinLaneHeight, Track::kMaxLaneHeight)
                             : Track::defaultDisplayHeight(t.type);
    track = std::move(t);
}

} // namespace klavora::editor
