#include "KlavoraEditor/agent/tools/AgentMaskTransitionCommands.h"

#include "KlavoraEditor/agent/catalogue/ToolVocabulary.h"
#include "KlavoraEditor/agent/router/AgentCommandRouter.h"
#include "KlavoraEditor/agent/router/AgentMutationDelta.h"
#include "KlavoraEditor/agent/tools/AgentToolKit.h"
#include "KlavoraEditor/engine/composer/TransitionHandlePlan.h"
#include "KlavoraEditor/engine/session/EditorSession.h"

#include <algorithm>
#include <cmath>

namespace klavora::editor::AgentMaskTransitionCommands {
namespace {

using namespace AgentToolKit;

struct SetMaskInput {
    std::vector<std::string> clipIds;
    std::optional<std::string> shape;
    std::optional<double> centerX, centerY, width, height, feather, strength, cornerRadius;
    std::optional<bool> inverted;
    static const std::set<std::string>& strictKeys() {
        static const std::set<std::string> keys = {"clipIds", "shape",   "centerX",  "centerY",  "width",
                                                   "height",  "feather", "inverted", "strength", "cornerRadius"};
        return keys;
    }
    static SetMaskInput decode(const StrictObject& object) {
        SetMaskInput input;
        input.clipIds = object.optional<std::vector<std::string>>("clipIds").value_or(std::vector<std::string>{});
        input.shape = object.optional<std::string>("shape");
        input.centerX = object.optional<double>("centerX");
        input.centerY = object.optional<double>("centerY");
        input.width = object.optional<double>("width");
        input.height = object.optional<double>("height");
        input.feather = object.optional<double>("feather");
        input.inverted = object.optional<bool>("inverted");
        input.strength = object.optional<double>("strength");
        input.cornerRadius = object.optional<double>("cornerRadius");
        return input;
    }
};

struct SetTransitionInput {
    std::vector<std::string> clipIds;
    std::optional<std::string> kind;
    std::optional<std::int64_t> durationFrames;
    std::map<std::string, double> params;
    static const std::set<std::string>& strictKeys() {
        static const std::set<std::string> keys = {"clipIds", "kind", "durationFrames", "params"};
        return keys;
    }
    static SetTransitionInput decode(const StrictObject& object) {
        SetTransitionInput input;
        input.clipIds = object.optional<std::vector<std::string>>("clipIds").value_or(std::vector<std::string>{});
        input.kind = object.optional<std::string>("kind");
        input.durationFrames = object.optional<std::int64_t>("durationFrames");
        if (const auto* params = object.raw("params"); params && !params->is_null()) {
            if (!params->is_object()) strict_detail::mismatch(object.childPath("params"), "Dictionary<String, Double>");
            for (const auto& [key, value] : params->items()) {
                StrictPath path = object.childPath("params");
                path.push_back({key, std::nullopt});
                input.params[key] = StrictValue<double>::decode(value, path);
            }
        }
        return input;
    }
};

// The clips named, in order, each checked by `check`; refuses an unknown id.
void checkNamedClips(const EditorSession& session, const std::vector<std::string>& ids,
                     const std::function<void(const Clip&)>& check) {
    for (const auto& id : ids) {
        const Clip* clip = activeClip(session, id);
        if (!clip) throw ToolRefusal(noClipMessage(id), RefusalKind::notFound);
        check(*clip);
    }
}

void editNamedClips(EditorSession& session, const std::vector<std::string>& ids, const std::function<void(Clip&)>& edit) {
    for (const auto& id : ids)
        session.editActiveTimeline([&](Timeline& timeline) {
            for (auto& track : timeline.tracks)
                for (auto& clip : track.clips)
                    if (clip.id == id) {
                        edit(clip);
                        return;
                    }
        });
}

void unitRange(const std::optional<double>& value, const std::string& key, const std::string& tail) {
    if (value && !(*value >= 0 && *value <= 1))
        throw ToolRefusal("clips_mask." + key + " is " + numberText(*value) + "; it takes 0 to 1" + tail + ".");
}

double clampedOr(double value, double low, double high, double fallback) {
    return std::isfinite(value) ? std::clamp(value, low, high) : fallback;
}

}  // namespace

ToolReply maskClips(EditorSession& session, const ToolArgs& arguments, AgentCommandRouter& router) {
    const auto input = decodeStrictToolArguments<SetMaskInput>(arguments, "clips_mask");
    if (input.clipIds.empty()) throw ToolRefusal("clips_mask.clipIds is empty; name at least one clip.");
    bool removal = false;
    std::optional<MaskShape> shape;
    if (input.shape) {
        if (*input.shape == "none") removal = true;
        else if (*input.shape == "rectangle") shape = MaskShape::rectangle;
        else if (*input.shape == "ellipse") shape = MaskShape::ellipse;
        else throw ToolRefusal("clips_mask.shape '" + *input.shape + "' is not one of: rectangle, ellipse, none.");
    }
    unitRange(input.centerX, "centerX", "");
    unitRange(input.centerY, "centerY", "");
    unitRange(input.feather, "feather", "");
    unitRange(input.strength, "strength", "");
    unitRange(input.cornerRadius, "cornerRadius", "");
    unitRange(input.width, "width", " of the clip's frame");
    unitRange(input.height, "height", " of the clip's frame");
    checkNamedClips(session, input.clipIds, [](const Clip& clip) {
        if (clip.mediaType == MediaKind::audio)
            throw ToolRefusal(clip.id + " is an audio clip, and a mask shapes pictures only.");
    });

    const auto before = AgentMutationDelta::footprints(session);
    const auto count = static_cast<std::int64_t>(input.clipIds.size());
    const std::string action = removal ? "Remove " + countedNoun(count, "Mask") : "Mask " + countedNoun(count, "Clip");
    router.performAgentEdit(session, action, [&] {
        commitTimelineEdit(session, AgentCommandRouter::agentActionName(action), [&] {
            editNamedClips(session, input.clipIds, [&](Clip& clip) {
                if (removal) {
                    clip.mask.reset();
                    return;
                }
                Mask mask = clip.mask.value_or(Mask{});
                if (shape) mask.shape = *shape;
                mask.centerX = input.centerX.value_or(mask.centerX);
                mask.centerY = input.centerY.value_or(mask.centerY);
                mask.width = clampedOr(input.width.value_or(mask.width), 0.001, 1, 0.001);
                mask.height = clampedOr(input.height.value_or(mask.height), 0.001, 1, 0.001);
                mask.feather = clampedOr(input.feather.value_or(mask.feather), 0, 1, 0);
                mask.strength = clampedOr(input.strength.value_or(mask.strength), 0, 1, 0);
                mask.cornerRadius = clampedOr(input.cornerRadius.value_or(mask.cornerRadius), 0, 1, 0);
                mask.inverted = input.inverted.value_or(mask.inverted);
                clip.mask = mask;
            });
        });
    });
    return AgentMutationDelta::describe(router, session, before, std::set<std::string>(input.clipIds.begin(), input.clipIds.end()));
}

ToolReply placeTransitions(EditorSession& session, const ToolArgs& arguments, AgentCommandRouter& router) {
    const auto input = decodeStrictToolArguments<SetTransitionInput>(arguments, "transition_place");
    if (input.clipIds.empty()) throw ToolRefusal("transition_place.clipIds is empty; name the clip after each cut.");
    const std::string kindText = input.kind.value_or("crossDissolve");
    const bool removal = kindText == "none";
    TransitionKind kind = TransitionKind::crossDissolve;
    std::int64_t duration = input.durationFrames.value_or(15);
    if (!removal) {
        auto parsed = transitionKindFromString(kindText);
        if (!parsed)
            throw ToolRefusal("transition_place.kind '" + kindText +
                              "' is not one of: crossDissolve, dipToBlack, dipToWhite, blurDissolve, push, linearWipe, whipPan, crossZoom, none.");
        kind = *parsed;
        if (duration <= 0)
            throw ToolRefusal("transition_place.durationFrames is " + std::to_string(duration) + "; a transition runs at least 1 frame.");
        const auto& specs = transitionParameters(kindText);
        for (const auto& [key, value] : input.params) {
            auto spec = std::find_if(specs.begin(), specs.end(), [&](const auto& s) { return s.key == key; });
            if (spec == specs.end()) {
                std::vector<std::string> keys;
                for (const auto& s : specs) keys.push_back(s.key);
                std::sort(keys.begin(), keys.end());
                std::string list;
                for (const auto& k : keys) list += (list.empty() ? "" : ", ") + k;
                throw ToolRefusal(kindText + " has no param '" + key + "'. Its params: " + (list.empty() ? "none" : list) + ".");
            }
            if (!std::isfinite(value) || value < spec->lower || value > spec->upper)
                throw ToolRefusal("params." + key + " takes " + numberText(spec->lower) + " to " + numberText(spec->upper) + ".");
        }
    }
    checkNamedClips(session, input.clipIds, [&](const Clip& clip) {
        if (removal) return;
        if (clip.mediaType != MediaKind::video && clip.mediaType != MediaKind::image && clip.mediaType != MediaKind::retiredAnimation)
            throw ToolRefusal(clip.id + " cannot take a picture transition; transitions go on video, image, and solid-color clips.");
        if (clip.durationFrames < duration)
            throw ToolRefusal("transition_place.durationFrames runs longer than clip " + clip.id + ", which lasts " +
                              std::to_string(clip.durationFrames) + " frames; a transition plays inside its incoming clip.");
    });

    const auto before = AgentMutationDelta::footprints(session);
    const auto count = static_cast<std::int64_t>(input.clipIds.size());
    const std::string action = (removal ? "Remove " : "Add ") + countedNoun(count, "Transition");
    router.performAgentEdit(session, action, [&] {
        commitTimelineEdit(session, AgentCommandRouter::agentActionName(action), [&] {
            editNamedClips(session, input.clipIds, [&](Clip& clip) {
                if (removal) {
                    clip.incomingTransition.reset();
                    return;
                }
                Transition transition{kind, std::max<std::int64_t>(duration, 1), {}};
                for (const auto& [key, value] : input.params)
                    if (std::isfinite(value)) transition.params[key] = value;
                clip.incomingTransition = transition;
            });
        });
    });

    std::vector<std::string> notes;
    if (!removal)
        for (const auto& id : input.clipIds) {
            auto location = session.clipLocation(id);
            if (!location) continue;
            std::vector<Clip> clips = session.activeTimeline().tracks[location->trackIndex].clips;
            std::stable_sort(clips.begin(), clips.end(), [](const Clip& a, const Clip& b) { return a.startFrame < b.startFrame; });
            auto it = std::find_if(clips.begin(), clips.end(), [&](const Clip& c) { return c.id == id; });
            if (it == clips.end()) continue;
            if (it == clips.begin()) {
                notes.push_back(id + " is the first clip on its track, with nothing before it to blend from, so the transition plays single-sided over the track beneath.");
                continue;
            }
            const Clip& outgoing = *(it - 1);
            if (outgoing.startFrame + outgoing.durationFrames != it->startFrame) {
                notes.push_back(id + " does not touch the clip before it, since a gap sits between them, so the transition plays single-sided.");
                continue;
            }
            auto handle = transitionHandlePlan(outgoing, *it);
            if (!handle) {
                notes.push_back(id + ": the outgoing clip has no source frames left past the cut, so the transition plays single-sided. Trim the outgoing clip's end to free up handles.");
                continue;
            }
            const double factor = kind == TransitionKind::dipToBlack || kind == TransitionKind::dipToWhite ? 0.5 : 1.0;
            const auto need = std::max<std::int64_t>(1, std::llround(static_cast<double>(duration) * factor));
            if (handle->durationFrames < need)
                notes.push_back(id + ": the outgoing clip has only " + std::to_string(handle->durationFrames) +
                                " frames of handle, so the blend runs shorter than the " + std::to_string(duration) + " frames asked for.");
        }
    return AgentMutationDelta::describe(router, session, before, std::set<std::string>(input.clipIds.begin(), input.clipIds.end()),
                                        nlohmann::json::object(), notes);
}

void addTools(AgentToolTable& table) {
    table.addSynchronous(ToolWireName::clipsMask, [](ToolCall& call) { return maskClips(call.session, call.arguments, call.router); });
    table.addSynchronous(ToolWireName::transitionPlace,
                         [](ToolCall& call) { return placeTransitions(call.session, call.arguments, call.router); });
}

}  // namespace klavora::editor::AgentMaskTransitionCommands
