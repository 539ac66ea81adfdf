#include "KlavoraEditor/agent/recipes/AgentEditRecipePlace.h"

#include "KlavoraEditor/agent/catalogue/ToolArguments.h"
#include "KlavoraEditor/agent/catalogue/ToolWireName.h"
#include "KlavoraEditor/agent/tools/AgentClipCommands.h"
#include "KlavoraEditor/agent/tools/AgentToolKit.h"
#include "KlavoraEditor/engine/session/EditorSession.h"
#include "KlavoraEditor/engine/session/LibraryAsset.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <optional>
#include <set>

namespace klavora::editor {
namespace {

using Json = nlohmann::json;

constexpr std::int64_t kTimelineEnd = 100000000;

std::map<std::string, Clip> clipsById(const EditorSession& session) {
    std::map<std::string, Clip> out;
    for (const auto& track : session.activeTimeline().tracks)
        for (const auto& clip : track.clips) out[clip.id] = clip;
    return out;
}

// A whole number below 10^15 as one ("4"), any other the shortest form that reads back the same.
std::string formatSpanNumber(double value) {
    if (value == std::floor(value) && std::fabs(value) < 1e15) return std::to_string(static_cast<std::int64_t>(value));
    char buffer[64];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

std::optional<std::vector<double>> parseSourceSeconds(const Json& action) {
    auto value = action.find("sourceSeconds");
    if (value == action.end()) return std::nullopt;
    const bool wellFormed = value->is_array() && value->size() == 2 && (*value)[0].is_number() && (*value)[1].is_number();
    if (wellFormed) {
        const double start = (*value)[0].get<double>(), end = (*value)[1].get<double>();
        if (std::isfinite(start) && std::isfinite(end) && 0 <= start && start < end) return std::vector<double>{start, end};
    }
    throw ToolRefusal("sourceSeconds needs [start, end] with finite seconds and 0 <= start < end.");
}

// Runs a placing tool; the clips it reports created, pictures before their sound.
std::vector<std::string> placeWith(ToolWireName tool, const Json& arguments, EditorSession& working, AgentCommandRouter& router) {
    std::vector<std::string> created;
    const auto capture = [&](const std::vector<std::string>& ids) { created = ids; };
    const ToolReply reply = tool == ToolWireName::clipsSplice ? AgentClipCommands::spliceClips(working, arguments, router, capture)
                                                              : AgentClipCommands::placeClips(working, arguments, router, capture);
    if (reply.isError) throw ToolRefusal(reply.firstText(), reply.refusal);
    return created;
}

std::optional<std::string> trackOfClip(const EditorSession& working, const std::string& clipId) {
    for (const auto& track : working.activeTimeline().tracks)
        for (const auto& clip : track.clips)
            if (clip.id == clipId) return track.id;
    return std::nullopt;
}

std::vector<std::string> placeOnLane(Json entry, PlacementLane lane, EditorSession& working, AgentCommandRouter& router,
                                     LaneTracks& lanes) {
    const bool hadLane = lanes.contains(lane);
    if (hadLane) {
        const auto& tracks = working.activeTimeline().tracks;
        std::optional<std::size_t> position;
        for (std::size_t i = 0; i < tracks.size() && !position; ++i)
            if (tracks[i].id == lanes[lane]) position = i;
        const bool heldEmpty = position && working.defersTrackPruning && tracks[*position].clips.empty() &&
                               working.tracksHeldForPruning.contains(tracks[*position].id);
        if (position && !heldEmpty) {
            const auto timelines = working.timelines;
            const auto held = working.tracksHeldForPruning;
            const auto before = clipsById(working);
            Json attempt = entry;
            attempt["trackIndex"] = static_cast<std::int64_t>(*position);
            try {
                auto created = placeWith(ToolWireName::clipsPlace, {{"entries", {attempt}}}, working, router);
                const auto after = clipsById(working);
                const bool untouched = std::all_of(before.begin(), before.end(), [&](const auto& pair) {
                    auto it = after.find(pair.first);
                    return it != after.end() && it->second == pair.second;
                });
                if (untouched) return created;
            } catch (...) {
                // The shared lane does not take it; a new track will.
            }
            working.assignTimelines(timelines);
            working.tracksHeldForPruning = held;
        }
    }
    auto created = placeWith(ToolWireName::clipsPlace, {{"entries", {entry}}}, working, router);
    if (!hadLane) {
        const auto clips = clipsById(working);
        for (const auto& id : created) {
            const bool audio = clips.at(id).mediaType == MediaKind::audio;
            if (audio != (lane == PlacementLane::audio)) continue;
            if (auto track = trackOfClip(working, id)) lanes[lane] = *track;
            break;
        }
    }
    return created;
}

}  // namespace

std::optional<std::int64_t> resolveTrackIndex(const Json& action, const EditorSession& working,
                                              const AgentShortIdentifiers::ResultNames& names) {
    if (!action.contains("trackId")) return std::nullopt;
    const std::string given = toolArgumentString("trackId", action);
    std::string id;
    if (!given.empty() && given.front() == '@') {
        auto named = names.find(given.substr(1));
        if (named == names.end()) throw ToolRefusal("No earlier action is named '" + given + "'.", RefusalKind::notFound);
        id = named->second;
    } else {
        const auto expanded = AgentShortIdentifiers::resolveArgumentIds({{"trackId", given}}, working)["trackId"];
        id = expanded.is_string() ? expanded.get<std::string>() : given;
    }
    const auto& tracks = working.activeTimeline().tracks;
    for (std::size_t i = 0; i < tracks.size(); ++i)
        if (tracks[i].id == id) return static_cast<std::int64_t>(i);
    throw ToolRefusal("trackId does not identify a track in this timeline.", RefusalKind::notFound);
}

nlohmann::json agreeEntryLengths(nlohmann::json parameters, ToolWireName tool, const EditorSession& working) {
    if (tool != ToolWireName::clipsPlace && tool != ToolWireName::clipsSplice) return parameters;
    const bool place = tool == ToolWireName::clipsPlace;
    const std::string key = place ? "endFrame" : "durationFrames";
    auto entries = parameters.find("entries");
    if (entries == parameters.end() || !entries->is_array()) return parameters;
    const auto& assets = working.mediaAssetsById();
    for (std::size_t i = 0; i < entries->size(); ++i) {
        Json& entry = (*entries)[i];
        if (!entry.is_object() || !entry.contains(key)) continue;
        auto length = toolWholeNumberValue(entry[key]);
        const auto& source = entry.contains("source") ? entry["source"] : Json();
        const bool span = source.is_array() && source.size() == 2 && source[0].is_number() && source[1].is_number();
        auto asset = entry.contains("mediaRef") && entry["mediaRef"].is_string()
                         ? assets.find(entry["mediaRef"].get<std::string>())
                         : assets.end();
        if (!length || !span || asset == assets.end()) continue;
        if (place) {
            auto start = entry.contains("startFrame") ? toolWholeNumberValue(entry["startFrame"]) : std::nullopt;
            if (!start || __builtin_sub_overflow(*length, *start, &*length)) continue;
        }
        const std::string label = "entries[" + std::to_string(i) + "]";
        const std::vector<double> seconds = {source[0].get<double>(), source[1].get<double>()};
        const auto frames = AgentToolKit::resolveSourceSpan(*asset->second, working.activeTimeline().fps, std::nullopt,
                                                            seconds, label, key)
                                .durationFrames;
        if (frames == *length) {
            entry.erase(key);
            continue;
        }
        throw ToolRefusal(label + ": source [" + formatSpanNumber(seconds[0]) + ", " + formatSpanNumber(seconds[1]) +
                          "] runs " + std::to_string(frames) + " frames, and " +
                          (place ? "endFrame - startFrame" : "durationFrames") + " is " + std::to_string(*length) +
                          ". Send one of the two, or values that agree.");
    }
    return parameters;
}

std::vector<std::string> runPlaceAction(const Json& action, EditorSession& working, AgentCommandRouter& router,
                                        const AgentShortIdentifiers::ResultNames& names, LaneTracks& lanes) {
    rejectUnknownToolArguments(action, {"kind", "as", "assetId", "trackId", "atFrame", "durationFrames", "sourceSeconds", "mode"},
                               "place");
    if (!action.contains("assetId") || !action["assetId"].is_string())
        throw ToolRefusal("assetId is required.", RefusalKind::invalidValue);
    const std::string given = action["assetId"].get<std::string>();
    if (!given.empty() && given.front() == '@') throw ToolRefusal("No earlier action is named '" + given + "'.", RefusalKind::notFound);
    const auto expanded = AgentShortIdentifiers::resolveArgumentIds({{"mediaRef", given}}, working)["mediaRef"];
    const std::string assetId = expanded.is_string() ? expanded.get<std::string>() : given;

    const std::int64_t atFrame = toolArgumentRequiredInt("atFrame", action);
    if (atFrame < 0 || atFrame > kTimelineEnd) throw ToolRefusal("atFrame is outside the supported timeline.");
    const auto durationFrames = toolArgumentInt("durationFrames", action);
    const auto source = parseSourceSeconds(action);

    const auto& assets = working.mediaAssetsById();
    auto asset = assets.find(assetId);
    std::optional<std::int64_t> length;
    if (durationFrames && source && asset != assets.end()) {
        const auto frames = AgentToolKit::resolveSourceSpan(*asset->second, working.activeTimeline().fps, std::nullopt, source, "place",
                                              "durationFrames")
                                .durationFrames;
        if (frames != *durationFrames)
            throw ToolRefusal("place: sourceSeconds [" + formatSpanNumber((*source)[0]) + ", " + formatSpanNumber((*source)[1]) +
                              "] runs " + std::to_string(frames) + " frames, and durationFrames is " +
                              std::to_string(*durationFrames) + ". Send one of the two, or values that agree.");
    } else {
        length = durationFrames;
    }
    const std::string mode = action.contains("mode") ? toolArgumentString("mode", action) : "overwrite";
    const auto trackIndex = resolveTrackIndex(action, working, names);

    Json entry = {{"mediaRef", assetId}};
    if (source) entry["source"] = *source;
    if (mode == "overwrite") {
        entry["startFrame"] = atFrame;
        if (length) {
            if (*length < 1 || *length > kTimelineEnd - atFrame)
                throw ToolRefusal("durationFrames runs outside the supported timeline.");
            entry["endFrame"] = atFrame + *length;
        }
        if (trackIndex) {
            entry["trackIndex"] = *trackIndex;
            return placeWith(ToolWireName::clipsPlace, {{"entries", {entry}}}, working, router);
        }
        const bool audio = asset != assets.end() && asset->second->type == MediaKind::audio;
        return placeOnLane(std::move(entry), audio ? PlacementLane::audio : PlacementLane::visual, working, router, lanes);
    }
    if (mode != "insert") throw ToolRefusal("mode takes overwrite or insert.");
    if (!trackIndex) throw ToolRefusal("Insert placement needs an existing trackId.");
    if (length) entry["durationFrames"] = *length;
    return placeWith(ToolWireName::clipsSplice, {{"trackIndex", *trackIndex}, {"atFrame", atFrame}, {"entries", {entry}}},
                     working, router);
}

}  // namespace klavora::editor
