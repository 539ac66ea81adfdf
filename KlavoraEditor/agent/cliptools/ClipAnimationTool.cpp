#include "KlavoraEditor/agent/cliptools/ClipAnimationTool.h"

#include "KlavoraEditor/agent/catalogue/StrictToolArguments.h"
#include "KlavoraEditor/agent/router/AgentCommandRouter.h"
#include "KlavoraEditor/agent/router/AgentMutationDelta.h"
#include "KlavoraEditor/core/model/ClipPropertyMutation.h"
#include "KlavoraEditor/engine/session/EditorSession.h"

#include <algorithm>
#include <cmath>

namespace klavora::editor {
namespace {

using Json = nlohmann::json;

constexpr double kMaxGain = 5.623413251903491;  // +15 dB

struct ClipAnimationRequest {
    std::string clipId;
    std::string property;
    static const std::set<std::string>& strictKeys() {
        static const std::set<std::string> keys = {"clipId", "property", "keyframes"};
        return keys;
    }
    static ClipAnimationRequest decode(const StrictObject& object) {
        return {object.required<std::string>("clipId"), object.required<std::string>("property")};
    }
};

const char* nameOf(AnimationProperty property) {
    switch (property) {
    case AnimationProperty::volume: return "volume";
    case AnimationProperty::opacity: return "opacity";
    case AnimationProperty::rotation: return "rotation";
    case AnimationProperty::position: return "position";
    case AnimationProperty::scale: return "scale";
    case AnimationProperty::crop: return "crop";
    }
    return "";
}

std::vector<std::string> valueNames(AnimationProperty property) {
    switch (property) {
    case AnimationProperty::position:
    case AnimationProperty::scale: return {"a", "b"};
    case AnimationProperty::crop: return {"top", "right", "bottom", "left"};
    default: return {"value"};
    }
}

std::string joined(const std::vector<std::string>& names) {
    std::string out;
    for (const auto& name : names) out += (out.empty() ? "" : ", ") + name;
    return out;
}

std::string indexed(std::size_t i) { return "keyframes[" + std::to_string(i) + "]"; }

struct Row {
    std::int64_t frame = 0;
    std::vector<double> values;
    Interpolation interpolation = Interpolation::smooth;
};

// Each row read and checked for shape; then sorted by frame, keys of one frame merged into the last.
std::vector<Row> readRows(const Json& rows, const std::vector<std::string>& names) {
    std::vector<Row> out;
    const std::size_t n = names.size();
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const Json& row = rows[i];
        if (!row.is_array()) throw ToolRefusal(indexed(i) + " takes a row: [frame, " + joined(names) + ", interp?].");
        if (row.size() != n + 1 && row.size() != n + 2)
            throw ToolRefusal(indexed(i) + " holds " + std::to_string(row.size()) + " values; a row is [frame, " +
                              joined(names) + "] or [frame, " + joined(names) + ", interp].");
        auto frame = toolWholeNumberValue(row[0]);
        if (!frame) throw ToolRefusal(indexed(i) + "[0] (frame) takes a whole number.");
        Row parsed{*frame, {}, Interpolation::smooth};
        for (std::size_t k = 1; k <= n; ++k) {
            auto number = toolNumberValue(row[k]);
            const std::string label = indexed(i) + "[" + std::to_string(k) + "] (" + names[k - 1] + ")";
            if (!number) throw ToolRefusal(label + " takes a number.");
            if (!std::isfinite(*number)) throw ToolRefusal(label + " is " + numberText(*number) + ", which is not a finite number.");
            parsed.values.push_back(*number);
        }
        if (row.size() == n + 2) {
            const Json& element = row[n + 1];
            std::optional<Interpolation> interpolation =
                element.is_string() ? interpolationFromString(element.get<std::string>()) : std::nullopt;
            if (!interpolation)
                throw ToolRefusal(indexed(i) + "[" + std::to_string(n + 1) + "] (interp) is '" +
                                  (element.is_string() ? element.get<std::string>() : element.dump()) +
                                  "'; interpolation is one of: linear, hold, smooth.");
            parsed.interpolation = *interpolation;
        }
        out.push_back(std::move(parsed));
    }
    std::stable_sort(out.begin(), out.end(), [](const Row& a, const Row& b) { return a.frame < b.frame; });
    std::vector<Row> merged;
    for (auto& row : out) {
        if (!merged.empty() && merged.back().frame == row.frame)
            merged.back() = std::move(row);
        else
            merged.push_back(std::move(row));
    }
    return merged;
}

void checkFrames(const std::vector<Row>& rows, std::int64_t clipLength) {
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (rows[i].frame < 0 || rows[i].frame > clipLength)
            throw ToolRefusal(indexed(i) + "[0] is frame " + std::to_string(rows[i].frame) +
                              "; keyframe frames are clip-relative and take 0 to the clip's length, " +
                              std::to_string(clipLength) + ".");
}

std::string titleRefusal(AnimationProperty property) {
    if (property == AnimationProperty::volume)
        return "Titles have no sound, so volume keyframes would change nothing. Text takes opacity keyframes, and [] "
               "clears volume.";
    const std::string name = nameOf(property);
    return "Titles keep their box, so " + name +
           " keyframes would not change how text draws. Set the box with transform (clips_adjust or text_edit), or give "
           "it a motion preset with text_edit's animation (rise, scaleIn, scrollUp). Text takes opacity keyframes, and "
           "[] clears " + name + ".";
}

void applyClipAnimation(const std::string& clipId, EditorSession& session, const std::optional<AnimationKeys>& keys,
                        AnimationProperty property) {
    auto location = session.clipLocation(clipId);
    if (!location) return;
    const Clip current = session.activeTimeline().tracks[location->trackIndex].clips[location->clipIndex];
    Clip before = current;
    if (auto drag = session.dragBefore.find(clipId); drag != session.dragBefore.end()) {
        before = drag->second;
        SessionChange change(session, SessionProperty::dragBefore);
        session.dragBefore.erase(drag);
    }
    Clip edited = current;
    auto scalar = [&] { return keys ? std::optional(std::get<ScalarSeries>(*keys)) : std::nullopt; };
    auto pair = [&] { return keys ? std::optional(std::get<PairSeries>(*keys)) : std::nullopt; };
    switch (property) {
    case AnimationProperty::volume: edited.volumeTrack = scalar(); break;
    case AnimationProperty::opacity: edited.opacityTrack = scalar(); break;
    case AnimationProperty::rotation: edited.rotationTrack = scalar(); break;
    case AnimationProperty::position: edited.positionTrack = pair(); break;
    case AnimationProperty::scale: edited.scaleTrack = pair(); break;
    case AnimationProperty::crop:
        edited.cropTrack = keys ? std::optional(std::get<CropSeries>(*keys)) : std::nullopt;
        break;
    }
    if (edited == current && edited == before) return;
    ClipProperty::writeClip(session, edited, clipId);
    if (!(edited == before)) ClipProperty::registerEditUndo(session, clipId, before, edited);
    if (edited.mediaType == MediaKind::text)
        session.makeVideoComposition();
    else
        session.refreshPlaybackAfterEdit(true);
}

}  // namespace

std::optional<AnimationProperty> parseAnimationProperty(const std::string& text) {
    for (auto property : {AnimationProperty::volume, AnimationProperty::opacity, AnimationProperty::rotation,
                          AnimationProperty::position, AnimationProperty::scale, AnimationProperty::crop})
        if (text == nameOf(property)) return property;
    return std::nullopt;
}

AnimationKeys parseAnimationRows(AnimationProperty property, const Json& rows, std::int64_t clipLength) {
    const auto parsed = readRows(rows, valueNames(property));
    auto scalarKeys = [&](auto&& value) {
        ScalarSeries series;
        for (const auto& row : parsed) series.keyframes.push_back({row.frame, value(row.values[0]), row.interpolation});
        return series;
    };
    switch (property) {
    case AnimationProperty::volume:
        for (std::size_t i = 0; i < parsed.size(); ++i) {
            const double gain = parsed[i].values[0];
            if (gain < 0 || gain > kMaxGain)
                throw ToolRefusal(indexed(i) + "[1] is a volume of " + numberText(gain) +
                                  "; volume takes 0 (silent) to 5.62 (+15 dB), where 1 plays the clip as recorded.");
        }
        checkFrames(parsed, clipLength);
        return scalarKeys([](double gain) { return gain <= 0 ? -60.0 : std::clamp(20 * std::log10(gain), -60.0, 15.0); });
    case AnimationProperty::opacity:
        for (std::size_t i = 0; i < parsed.size(); ++i)
            if (parsed[i].values[0] < 0 || parsed[i].values[0] > 1)
                throw ToolRefusal(indexed(i) + "[1] is an opacity of " + numberText(parsed[i].values[0]) +
                                  "; opacity takes 0 to 1.");
        checkFrames(parsed, clipLength);
        return scalarKeys([](double v) { return v; });
    case AnimationProperty::rotation:
        checkFrames(parsed, clipLength);
        for (std::size_t i = 0; i < parsed.size(); ++i)
            if (std::abs(parsed[i].values[0]) > 3600)
                throw ToolRefusal(indexed(i) + "[1] is a rotation of " + numberText(parsed[i].values[0]) +
                                  " degrees; rotation takes -3600.0 to 3600.0.");
        return scalarKeys([](double v) { return v; });
    case AnimationProperty::position:
    case AnimationProperty::scale: {
        checkFrames(parsed, clipLength);
        PairSeries series;
        for (std::size_t i = 0; i < parsed.size(); ++i) {
            const double a = parsed[i].values[0], b = parsed[i].values[1];
            if (property == AnimationProperty::scale && !(a > 0 && b > 0))
                throw ToolRefusal(indexed(i) + ": a scale row's width and height both have to be above 0.");
            if (std::abs(a) > 100 || std::abs(b) > 100)
                throw ToolRefusal(indexed(i) + ": " + nameOf(property) + " values take -100.0 to 100.0.");
            series.keyframes.push_back({parsed[i].frame, AxisPair{a, b}, parsed[i].interpolation});
        }
        return series;
    }
    case AnimationProperty::crop: {
        CropSeries series;
        for (std::size_t i = 0; i < parsed.size(); ++i) {
            const auto& v = parsed[i].values;  // top, right, bottom, left
            if (std::any_of(v.begin(), v.end(), [](double inset) { return inset < 0 || inset > 1; }))
                throw ToolRefusal(indexed(i) + ": each crop inset takes 0 to 1.");
            if (!(v[3] + v[1] < 1 && v[0] + v[2] < 1))
                throw ToolRefusal(indexed(i) +
                                  ": top plus bottom, and left plus right, have to stay under 1 so some picture is left.");
            series.keyframes.push_back({parsed[i].frame, Crop{v[3], v[0], v[1], v[2]}, parsed[i].interpolation});
        }
        checkFrames(parsed, clipLength);
        return series;
    }
    }
    return ScalarSeries{};
}

ToolReply clipsAnimate(EditorSession& session, const ToolArgs& arguments, AgentCommandRouter& router) {
    const auto request = decodeStrictToolArguments<ClipAnimationRequest>(arguments, "clips_animate");
    auto rows = arguments.find("keyframes");
    if (rows == arguments.end() || !rows->is_array())
        throw ToolRefusal("clips_animate needs keyframes: an array of rows, or [] to clear the property.");
    const auto property = parseAnimationProperty(request.property);
    if (!property)
        throw ToolRefusal("clips_animate.property '" + request.property +
                          "' is not one of: crop, opacity, position, rotation, scale, volume.");
    const auto clip = session.clip(request.clipId);
    if (!clip)
        throw ToolRefusal("No clip " + request.clipId + " on the active timeline. timeline_read lists its clips.",
                          RefusalKind::notFound);
    if (clip->mediaType == MediaKind::text && *property != AnimationProperty::opacity && !rows->empty())
        throw ToolRefusal(titleRefusal(*property), RefusalKind::unsupported);
    std::optional<AnimationKeys> keys;
    if (!rows->empty()) keys = parseAnimationRows(*property, *rows, clip->durationFrames);

    std::string name = nameOf(*property);
    name[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])));
    const auto before = AgentMutationDelta::footprints(session);
    router.performAgentEdit(session, "Set " + name + " Keyframes",
                            [&] { applyClipAnimation(request.clipId, session, keys, *property); });
    std::vector<std::string> notes;
    if (!keys) notes.push_back("Cleared " + std::string(nameOf(*property)) + " keyframes.");
    return AgentMutationDelta::describe(router, session, before, {request.clipId},
                                        Json::object(), notes);
}

}  // namespace klavora::editor
