#include "KlavoraEditor/persistence/package/ProjectFormat.h"

#include "KlavoraEditor/core/effects/EffectParameterSchema.h"
#include "KlavoraEditor/core/foundation/CanonicalJsonWriter.h"
#include "KlavoraEditor/core/foundation/JsonReader.h"
#include "KlavoraEditor/core/model/DecodingError.h"
#include "KlavoraEditor/persistence/package/ClipJsonWriter.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>
#include <set>

namespace klavora::editor {
namespace {

using Json = nlohmann::json;

std::optional<std::int64_t> asInt64(const Json& value) {
    if (value.is_number_integer() && !value.is_number_unsigned()) return value.get<std::int64_t>();
    if (value.is_number_unsigned()) {
        auto u = value.get<std::uint64_t>();
        if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return static_cast<std::int64_t>(u);
        return std::nullopt;
    }
    if (value.is_number_float()) {
        double d = value.get<double>();
        // A marker written as 4.0 reads as 4; 4.5 or an out-of-range value does not.
        if (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 9.2e18) return static_cast<std::int64_t>(d);
    }
    return std::nullopt;
}

ProjectFormat::FormatMarker readMarker(const Json& doc) {
    ProjectFormat::FormatMarker marker;
    auto it = doc.find("klavoraFormat");
    if (it == doc.end()) return marker;
    if (it->is_null()) {
        marker.isExplicitNull = true;
    } else if (auto n = asInt64(*it)) {
        marker.klavoraFormat = n;
    } else {
        marker.isPresentButUnreadable = true;
    }
    return marker;
}

// The current key when present (even null), else the retired key.
const Json* pick(const Json& doc, const char* current, const char* retired, std::string& usedKey) {
    auto it = doc.find(current);
    if (it != doc.end()) {
        usedKey = current;
        return &*it;
    }
    it = doc.find(retired);
    usedKey = retired;
    return it == doc.end() ? nullptr : &*it;
}

Timeline readTimeline(const Json& value) {
    try {
        return value.get<Timeline>();
    } catch (const DecodingError&) {
        throw;
    } catch (const nlohmann::json::exception& e) {
        throw DecodingError("", e.what());
    }
}

ProjectFormat readDocument(const Json& doc) {
    if (!doc.is_object()) throw DecodingError("", "expected a project document object");
    ProjectFormat project;
    auto format = doc.find("klavoraFormat");
    if (format == doc.end() || format->is_null()) {
        project.klavoraFormat = 1;
    } else if (auto n = asInt64(*format)) {
        project.klavoraFormat = *n;
    } else {
        throw DecodingError("klavoraFormat", "expected an integer");
    }
    auto timelines = doc.find("timelines");
    if (timelines == doc.end()) throw DecodingError("timelines", "required key is missing");
    if (!timelines->is_array()) throw DecodingError("timelines", "expected an array");
    project.timelines.reserve(timelines->size());
    for (std::size_t i = 0; i < timelines->size(); ++i) {
        try {
            project.timelines.push_back(readTimeline((*timelines)[i]));
        } catch (const DecodingError& e) {
            throw e.prefixed("[" + std::to_string(i) + "]").prefixed("timelines");
        }
    }
    std::string key;
    if (const auto* active = pick(doc, "activeTimeline", "activeTimelineId", key); active && !active->is_null()) {
        if (!active->is_string()) throw DecodingError(key, "expected a string");
        project.activeTimelineId = active->get<std::string>();
    }
    if (const auto* open = pick(doc, "openTimelines", "openTimelineIds", key); open && !open->is_null()) {
        if (!open->is_array()) throw DecodingError(key, "expected an array");
        std::vector<std::string> ids;
        for (std::size_t i = 0; i < open->size(); ++i) {
            if (!(*open)[i].is_string()) throw DecodingError(key + "[" + std::to_string(i) + "]", "expected a string");
            ids.push_back((*open)[i].get<std::string>());
        }
        project.openTimelineIds = std::move(ids);
    }
    if (const auto* views = pick(doc, "viewports", "viewStates", key); views && !views->is_null()) {
        if (!views->is_object()) throw DecodingError(key, "expected an object");
        std::map<std::string, SequenceSurfaceState> states;
        for (const auto& [id, value] : views->items()) {
            try {
                states[id] = value.get<SequenceSurfaceState>();
            } catch (const DecodingError& e) {
                throw e.prefixed(id).prefixed(key);
            }
        }
        project.viewStates = std::move(states);
    }
    return project;
}

// Effects of every clip of a document written before the format marker: the current kind names and
// parameter vocabulary.
void upgradeLegacyEffects(std::vector<Timeline>& timelines) {
    for (auto& timeline : timelines)
        for (auto& track : timeline.tracks)
            for (auto& clip : track.clips) EffectParameterSchema::upgradeLegacyClipEffects(clip);
}

// Effects of a marked document still stored in the first parameter vocabulary take the current one.
void upgradeEffectParameters(std::vector<Timeline>& timelines) {
    for (auto& timeline : timelines)
        for (auto& track : timeline.tracks)
            for (auto& clip : track.clips)
                if (clip.effects)
                    for (auto& effect : *clip.effects) EffectParameterSchema::migrate(effect);
}

// Copies of a timeline without its tracks and of a track without its clips; every other field is
// kept (the encoding test compares with writing the whole tree at once).
Timeline timelineWithoutTracks(const Timeline& timeline) {
    Timeline shell;
    shell.id = timeline.id;
    shell.name = timeline.name;
    shell.fps = timeline.fps;
    shell.width = timeline.width;
    shell.height = timeline.height;
    shell.settingsConfigured = timeline.settingsConfigured;
    shell.folderId = timeline.folderId;
    shell.markers = timeline.markers;
    return shell;
}

Track trackWithoutClips(const Track& track) {
    Track shell;
    shell.id = track.id;
    shell.type = track.type;
    shell.muted = track.muted;
    shell.hidden = track.hidden;
    shell.syncLocked = track.syncLocked;
    shell.displayHeight = track.displayHeight;
    return shell;
}

}  // namespace

bool ProjectFormat::operator==(const ProjectFormat& other) const {
    return klavoraFormat == other.klavoraFormat && timelines == other.timelines &&
           activeTimelineId == other.activeTimelineId && openTimelineIds == other.openTimelineIds &&
           viewStates == other.viewStates;
}

bool ProjectFormat::isAcceptedMarkedFormat(std::int64_t format) {
    static const std::set<std::int64_t> accepted{2, 3, 4, 5, 6, 7};
    return accepted.count(format) > 0;
}

ProjectFormat ProjectFormat::fromLegacy(std::vector<Timeline> timelines, std::optional<std::string> activeTimelineId,
                                        std::optional<std::vector<std::string>> openTimelineIds,
                                        std::optional<std::map<std::string, SequenceSurfaceState>> viewStates) {
    upgradeLegacyEffects(timelines);
    ProjectFormat project;
    project.klavoraFormat = baseFormat;
    project.timelines = std::move(timelines);
    project.activeTimelineId = std::move(activeTimelineId);
    project.openTimelineIds = std::move(openTimelineIds);
    project.viewStates = std::move(viewStates);
    return project;
}

ProjectFormat ProjectFormat::decode(std::string_view bytes) {
    Json doc;
    std::optional<std::string> parseError;
    try {
        doc = JsonReader::read(bytes);
    } catch (const JsonReadError& e) {
        parseError = e.what();
    }
    if (!parseError && doc.is_object()) {
        auto marker = readMarker(doc);
        if (marker.isExplicitNull)
            throw DecodingError("", "project states no format: `klavoraFormat` is present but null. A file written "
                                    "before the marker existed omits the key; a null marker means the format is "
                                    "unknown and cannot be migrated.");
        if (marker.isPresentButUnreadable)
            throw DecodingError("", "`klavoraFormat` is present but not a number: this build cannot verify the "
                                    "format. A file written before the marker existed omits the key entirely.");
        if (auto n = marker.klavoraFormat) {
            if (*n >= newestFormat + 1)
                throw DecodingError("", "project was written in format " + std::to_string(*n) +
                                            "; this build reads up to 7. Update Klavora Editor to open it.");
            if (!isAcceptedMarkedFormat(*n))
                throw DecodingError("", "project states format " + std::to_string(*n) +
                                            ", which this build does not recognize as its own format 4 or as an "
                                            "unmarked legacy file. A file this build can migrate has no "
                                            "`klavoraFormat` key at all.");
            auto project = readDocument(doc);
            upgradeEffectParameters(project.timelines);
            validate(project);
            project.klavoraFormat = std::max(*n, baseFormat);
            return project;
        }
    }
    // Unmarked: a legacy document, or a bare timeline; the first attempt's error is the one reported.
    if (parseError) throw DecodingError("", "the document is not valid JSON (" + *parseError + ")");
    ProjectFormat project;
    try {
        auto full = readDocument(doc);
        project = fromLegacy(std::move(full.timelines), std::move(full.activeTimelineId),
                             std::move(full.openTimelineIds), std::move(full.viewStates));
    } catch (const DecodingError&) {
        std::optional<Timeline> bare;
        try {
            if (doc.is_object()) bare = readTimeline(doc);
        } catch (const DecodingError&) {
        }
        if (!bare) throw;
        std::string id = bare->id;
        std::vector<Timeline> one;
        one.push_back(std::move(*bare));
        project = fromLegacy(std::move(one), id, std::vector<std::string>{id}, std::nullopt);
    }
    validate(project);
    return project;
}

// Written piece by piece (timeline, track, clip) so that a long project never becomes one large
// JSON tree: the bytes are the same as writing the whole tree at once.
std::string ProjectFormat::encode(const ProjectFormat& project) {
    auto encodeRecord = [](auto&& makeJson) {
        try {
            return makeJson();
        } catch (const EncodingError& e) {
            throw JsonEncodingError(e.what());
        }
    };
    Json doc = Json::object();
    doc["klavoraFormat"] = project.klavoraFormat;
    doc["timelines"] = Json::array();
    if (project.activeTimelineId) doc["activeTimeline"] = *project.activeTimelineId;
    if (project.openTimelineIds) doc["openTimelines"] = *project.openTimelineIds;
    if (project.viewStates) {
        Json views = Json::object();
        for (const auto& [id, state] : *project.viewStates) views[id] = state;
        doc["viewports"] = std::move(views);
    }
    std::size_t clips = 0;
    for (const auto& timeline : project.timelines)
        for (const auto& track : timeline.tracks) clips += track.clips.size();
    std::string out;
    out.reserve(4096 + 512 * clips);  // a clip takes about 450 bytes
    CanonicalJsonWriter::appendObjectWithArray(out, doc, "timelines", [&](std::string& text) {
        bool firstTimeline = true;
        for (const auto& timeline : project.timelines) {
            if (!firstTimeline) text.push_back(',');
            firstTimeline = false;
            Timeline shell = timelineWithoutTracks(timeline);
            Json timelineJson = encodeRecord([&] { return Json(shell); });
            CanonicalJsonWriter::appendObjectWithArray(text, timelineJson, "tracks", [&](std::string& tracksText) {
                bool firstTrack = true;
                for (const auto& track : timeline.tracks) {
                    if (!firstTrack) tracksText.push_back(',');
                    firstTrack = false;
                    Track trackShell = trackWithoutClips(track);
                    Json trackJson = encodeRecord([&] { return Json(trackShell); });
                    CanonicalJsonWriter::appendObjectWithArray(tracksText, trackJson, "clips", [&](std::string& clipsText) {
                        bool firstClip = true;
                        for (const auto& clip : track.clips) {
                            if (!firstClip) clipsText.push_back(',');
                            firstClip = false;
                            encodeRecord([&] {
                                ClipJsonWriter::append(clipsText, clip);
                                return true;
                            });
                        }
                    });
                }
            });
        }
    });
    return out;
}

std::int64_t ProjectFormat::requiredFormat(const std::vector<Timeline>& timelines) {
    for (const auto& timeline : timelines) {
        if (!timeline.markers.empty()) return 7;
        for (const auto& track : timeline.tracks)
            for (const auto& clip : track.clips)
                if (!(clip.audioPan == 0) || clip.audioCrossfadeFrames != 0 || clip.audioEnvelopeVersion) return 7;
    }
    const auto& bounded = boundedEffectParameters();
    for (const auto& timeline : timelines)
        for (const auto& track : timeline.tracks)
            for (const auto& clip : track.clips) {
                if (clip.mask && clip.mask->cornerRadius > 0) return 6;
                if (clip.effects)
                    for (const auto& effect : *clip.effects)
                        if (bounded.count(effect.type)) return 6;
            }
    return baseFormat;
}

}  // namespace klavora::editor
