#include "KlavoraEditor/agent/tools/AgentLayoutCommands.h"

#include "KlavoraEditor/agent/router/AgentCommandRouter.h"
#include "KlavoraEditor/agent/router/AgentMutationDelta.h"
#include "KlavoraEditor/agent/tools/AgentToolKit.h"
#include "KlavoraEditor/core/model/PlacementAsset.h"
#include "KlavoraEditor/core/model/Uuid.h"
#include "KlavoraEditor/engine/session/EditorSession.h"

#include <algorithm>
#include <cmath>

// Qt's keyword macro comes in through the router header and would swallow CanvasLayouts::slots.
#undef slots

namespace klavora::editor::AgentLayoutCommands {
namespace {

using namespace AgentToolKit;

struct ArrangeSlotInput {
    std::string slot;
    std::optional<std::string> mediaRef;
    std::optional<std::vector<std::string>> clipIds;
    std::optional<std::string> anchor;
    std::optional<double> anchorX;
    std::optional<double> anchorY;
    static const std::set<std::string>& strictKeys() {
        static const std::set<std::string> keys = {"slot", "mediaRef", "clipIds", "anchor", "anchorX", "anchorY"};
        return keys;
    }
    static ArrangeSlotInput decode(const StrictObject& object) {
        return {object.required<std::string>("slot"),           object.optional<std::string>("mediaRef"),
                object.optional<std::vector<std::string>>("clipIds"), object.optional<std::string>("anchor"),
                object.optional<double>("anchorX"),             object.optional<double>("anchorY")};
    }
};

struct ArrangeInput {
    std::string layout;
    std::vector<ArrangeSlotInput> slotRequests;
    std::optional<std::int64_t> startFrame;
    std::optional<std::int64_t> endFrame;
    std::optional<std::string> fit;
    static const std::set<std::string>& strictKeys() {
        static const std::set<std::string> keys = {"layout", "slots", "startFrame", "endFrame", "fit"};
        return keys;
    }
    static ArrangeInput decode(const StrictObject& object) {
        return {object.required<std::string>("layout"), object.required<std::vector<ArrangeSlotInput>>("slots"),
                object.optional<std::int64_t>("startFrame"), object.optional<std::int64_t>("endFrame"),
                object.optional<std::string>("fit")};
    }
};

struct ArrangedSlot {
    SlotSpec spec;
    ArrangeSlotInput request;
    SlotAnchor anchor;
};

std::string joined(const std::vector<std::string>& items) {
    std::string out;
    for (const auto& item : items) out += (out.empty() ? "" : ", ") + item;
    return out;
}

std::string layoutNames() {
    std::vector<std::string> names;
    for (CanvasLayout layout : CanvasLayouts::allCases) names.push_back(CanvasLayouts::rawValue(layout));
    return joined(names);
}

std::string slotIds(CanvasLayout layout) {
    std::vector<std::string> ids;
    for (const auto& slot : CanvasLayouts::slots(layout)) ids.push_back(slot.id);
    return joined(ids);
}

void precheckArrangeSlotNames(const ToolArgs& arguments) {
    auto layout = arguments.find("layout");
    auto slotList = arguments.find("slots");
    if (layout == arguments.end() || !layout->is_string() || slotList == arguments.end() || !slotList->is_array()) return;
    for (std::size_t i = 0; i < slotList->size(); ++i) {
        const auto& entry = (*slotList)[i];
        if (!entry.is_object()) return;
        if (entry.contains("slot")) continue;
        const std::string text = layout->get<std::string>();
        std::string message = "canvas_arrange.slots[" + std::to_string(i) + "] is missing 'slot', which is required";
        if (auto named = canvasLayoutNamed(text))
            message += ". Slots of " + CanvasLayouts::rawValue(*named) + ": " + slotIds(*named) + ".";
        else
            message += ", and layout '" + text + "' is not one of: " + layoutNames() + ".";
        throw ToolRefusal(message);
    }
}

SlotAnchor resolveSlotAnchor(const ArrangeSlotInput& slot, const std::string& label) {
    static const std::map<std::string, SlotAnchor> points = {
        {"center", {0.5, 0.5}}, {"top", {0.5, 0}},      {"bottom", {0.5, 1}},       {"left", {0, 0.5}},         {"right", {1, 0.5}},
        {"top_left", {0, 0}},   {"top_right", {1, 0}}, {"bottom_left", {0, 1}}, {"bottom_right", {1, 1}}};
    SlotAnchor anchor;
    if (slot.anchor) {
        auto it = points.find(*slot.anchor);
        if (it == points.end()) {
            std::vector<std::string> names;
            for (const auto& [name, point] : points) names.push_back(name);
            throw ToolRefusal(label + ".anchor '" + *slot.anchor + "' is not one of: " + joined(names) +
                              ". For a point in between, send anchorX and anchorY.");
        }
        anchor = it->second;
    }
    if (slot.anchorX) {
        if (!(*slot.anchorX >= 0 && *slot.anchorX <= 1))
            throw ToolRefusal(label + ".anchorX is " + numberText(*slot.anchorX) + "; it takes 0 to 1.");
        anchor.x = *slot.anchorX;
    }
    if (slot.anchorY) {
        if (!(*slot.anchorY >= 0 && *slot.anchorY <= 1))
            throw ToolRefusal(label + ".anchorY is " + numberText(*slot.anchorY) + "; it takes 0 to 1.");
        anchor.y = *slot.anchorY;
    }
    return anchor;
}

double unit(double value) { return std::isnan(value) || value < 0 ? 0 : std::min(value, 1.0); }

void frameClipInSlot(EditorSession& session, const std::string& clipId, const SlotRect& rect, SlotAnchor anchor, SlotFit fit) {
    const Clip* clip = activeClip(session, clipId);
    if (!clip) return;
    const auto [transform, crop] = slotFraming(session, *clip, rect, anchor, fit);
    session.editActiveTimeline([&](Timeline& timeline) {
        for (auto& track : timeline.tracks)
            for (auto& candidate : track.clips)
                if (candidate.id == clipId) {
                    candidate.transform = transform;
                    candidate.crop = crop;
                    candidate.positionTrack.reset();
                    candidate.scaleTrack.reset();
                    candidate.rotationTrack.reset();
                    candidate.cropTrack.reset();
                    return;
                }
    });
}

}  // namespace

Transform transformCoveringRect(const SlotRect& rect, const Crop& crop) {
    Transform transform;
    const double visibleWidth = std::max(1 - crop.left - crop.right, 0.0);
    const double visibleHeight = 1 - crop.top - crop.bottom;
    if (visibleHeight > 0 && visibleWidth > 0) {
        transform.width = rect.w / visibleWidth;
        transform.height = rect.h / visibleHeight;
        transform.centerX = transform.width / 2 + rect.x - crop.left * transform.width;
        transform.centerY = transform.height / 2 + rect.y - crop.top * transform.height;
    } else {
        transform.width = rect.w;
        transform.height = rect.h;
        transform.centerX = rect.x + rect.w / 2;
        transform.centerY = rect.y + rect.h / 2;
    }
    return transform;
}

std::pair<Transform, Crop> slotFraming(const EditorSession& session, const Clip& clip, const SlotRect& rect, SlotAnchor anchor,
                                       SlotFit fit) {
    anchor = {unit(anchor.x), unit(anchor.y)};
    const double x = rect.x, y = rect.y, w = rect.w, h = rect.h;
    Crop crop;
    if (fit == SlotFit::fit) {
        Transform transform;
        const auto aspect = session.clipAspectRelativeToCanvas(clip);
        if (!aspect || !(*aspect > 0)) return {transformCoveringRect(rect, crop), crop};
        if (w >= h * *aspect) {
            transform.width = h * *aspect;
            transform.height = h;
        } else {
            transform.width = w;
            transform.height = w / *aspect;
        }
        transform.centerX = x + anchor.x * (w - transform.width) + transform.width / 2;
        transform.centerY = y + anchor.y * (h - transform.height) + transform.height / 2;
        return {transform, crop};
    }
    const Timeline& timeline = session.activeTimeline();
    const double canvas = static_cast<double>(timeline.width) / static_cast<double>(std::max<std::int64_t>(timeline.height, 1));
    const double slot = h > 0 ? (w / h) * canvas : canvas;
    const auto size = session.assetSourceSize(clip);
    if (size && size->width >= 1 && size->height >= 1 && slot > 0) {
        const double picture = static_cast<double>(size->width) / static_cast<double>(size->height);
        if (std::abs(picture - slot) >= 0.0001) {
            if (slot < picture) {
                const double cut = 1 - slot / picture;
                crop.left = cut * anchor.x;
                crop.right = cut - crop.left;
            } else {
                const double cut = 1 - picture / slot;
                crop.top = cut * anchor.y;
                crop.bottom = cut - crop.top;
            }
        }
    }
    return {transformCoveringRect(rect, crop), crop};
}

ToolReply canvasArrange(EditorSession& session, const ToolArgs& arguments, AgentCommandRouter& router,
                        const std::function<void(const std::vector<std::string>&)>& hook) {
    rejectUnknownToolArguments(arguments, ArrangeInput::strictKeys(), "canvas_arrange");
    precheckArrangeSlotNames(arguments);
    const auto input = decodeStrictToolArguments<ArrangeInput>(arguments, "canvas_arrange");
    rejectUnknownRowArguments("slots", arguments, std::nullopt, ArrangeSlotInput::strictKeys());
    const auto layout = canvasLayoutNamed(input.layout);
    if (!layout) throw ToolRefusal("layout '" + input.layout + "' is not one of: " + layoutNames() + ".");
    const std::string layoutName = CanvasLayouts::rawValue(*layout);
    SlotFit fit = SlotFit::fill;
    if (input.fit && *input.fit == "fit") fit = SlotFit::fit;
    else if (input.fit && *input.fit != "fill") throw ToolRefusal("fit '" + *input.fit + "' is not one of: fill, fit.");
    if (input.slotRequests.empty()) throw ToolRefusal("canvas_arrange.slots is empty; fill each slot of the layout.");

    const auto specs = CanvasLayouts::slots(*layout);
    std::vector<ArrangedSlot> arranged;
    std::set<std::string> filled;
    std::set<std::string> namedClips;
    for (std::size_t i = 0; i < input.slotRequests.size(); ++i) {
        const auto& entry = input.slotRequests[i];
        const std::string label = "slots[" + std::to_string(i) + "]";
        std::string id = entry.slot;
        if (auto alias = slotAliases().find(id); alias != slotAliases().end()) id = alias->second;
        auto spec = std::find_if(specs.begin(), specs.end(), [&](const SlotSpec& s) { return s.id == id; });
        if (spec == specs.end())
            throw ToolRefusal(label + ": '" + entry.slot + "' is not a slot of " + layoutName + ". Its slots: " + slotIds(*layout) + ".");
        if (!filled.insert(id).second) throw ToolRefusal(label + ": slot '" + id + "' is already filled earlier in this call.");
        if (entry.clipIds && !entry.mediaRef) {
            if (entry.clipIds->empty()) throw ToolRefusal(label + ".clipIds is empty; name at least one clip.");
            for (const auto& clipId : *entry.clipIds)
                if (!namedClips.insert(clipId).second)
                    throw ToolRefusal(label + ": clip " + clipId + " already fills another slot, and a clip fills one slot per call.");
        }
        if (entry.clipIds.has_value() == entry.mediaRef.has_value())
            throw ToolRefusal(label + ": send mediaRef or clipIds, one of the two.");
        arranged.push_back({*spec, entry, resolveSlotAnchor(entry, label)});
    }
    std::vector<std::string> missing;
    for (const auto& spec : specs)
        if (!filled.count(spec.id)) missing.push_back(spec.id);
    std::sort(missing.begin(), missing.end());
    if (!missing.empty()) throw ToolRefusal(layoutName + " needs every slot filled. Still empty: " + joined(missing) + ".");
    const bool placing = arranged.front().request.mediaRef.has_value();
    for (const auto& slot : arranged)
        if (slot.request.mediaRef.has_value() != placing)
            throw ToolRefusal("canvas_arrange works in one mode per call: every slot sends mediaRef to place new clips, or every slot sends clipIds to reframe clips already on the timeline.");

    const Timeline& timeline = session.activeTimeline();
    const std::int64_t start = input.startFrame.value_or(0);
    std::int64_t span = 0;
    std::map<std::string, std::shared_ptr<LibraryAsset>> assets;
    if (placing) {
        const std::string needsEnd = "Placing new clips needs an endFrame after startFrame: the clips fill [startFrame, endFrame).";
        if (start < 0) throw ToolRefusal("canvas_arrange.startFrame is " + std::to_string(start) + "; frames start at 0.");
        if (!input.endFrame) throw ToolRefusal(needsEnd);
        if (__builtin_sub_overflow(*input.endFrame, start, &span))
            throw ToolRefusal("canvas_arrange: the span from startFrame to endFrame is too long to place.");
        if (span < 1) throw ToolRefusal(needsEnd);
        if (*input.endFrame > kFrameLimit)
            throw ToolRefusal("canvas_arrange.endFrame runs past frame " + std::to_string(kFrameLimit) + ", the last one a timeline supports.");
        for (std::size_t i = 0; i < arranged.size(); ++i) {
            const auto& slot = arranged[i];
            auto asset = router.resolveMediaAsset(*slot.request.mediaRef, session, "Media asset");
            if (asset->type != MediaKind::video && asset->type != MediaKind::image)
                throw ToolRefusal("Slot '" + slot.spec.id + "' takes a video or image asset, and " + *slot.request.mediaRef + " is " +
                                  kindName(asset->type) + ".");
            const auto length = framesForSeconds(static_cast<double>(timeline.fps), asset->durationSeconds);
            if (asset->type == MediaKind::video && length >= 1 && length < span)
                throw ToolRefusal("slots[" + std::to_string(i) + "]: endFrame - startFrame asks for " + std::to_string(span) +
                                      " frames, and the source holds only " + std::to_string(length) + ".",
                                  RefusalKind::sourceTooShort);
            assets[slot.spec.id] = asset;
        }
    } else {
        struct Range {
            std::string slot;
            std::int64_t start = 0, end = 0;
        };
        std::map<std::size_t, std::vector<Range>> byTrack;
        std::map<std::string, std::vector<std::pair<std::int64_t, std::int64_t>>> bySlot;
        std::vector<std::int64_t> starts;
        for (const auto& slot : arranged)
            for (const auto& clipId : *slot.request.clipIds) {
                auto location = clipLocationInTimeline(clipId, timeline);
                if (!location) throw ToolRefusal("Slot '" + slot.spec.id + "': the active timeline has no clip " + clipId + ".");
                const Clip& clip = timeline.tracks[location->trackIndex].clips[location->clipIndex];
                if (clip.mediaType != MediaKind::video && clip.mediaType != MediaKind::image)
                    throw ToolRefusal("Slot '" + slot.spec.id + "' takes video or image clips, and " + clipId + " is " +
                                      kindName(clip.mediaType) + ".");
                const std::int64_t end = clip.startFrame + clip.durationFrames;
                for (const auto& other : byTrack[location->trackIndex])
                    if (other.slot != slot.spec.id && other.start < end && clip.startFrame < other.end && other.start != other.end &&
                        clip.durationFrames != 0)
                        throw ToolRefusal("Slots '" + other.slot + "' and '" + slot.spec.id +
                                              "' hold clips that overlap in time on one track, and a track draws one clip at a time. Give one of them its own track with clips_move, or place fresh copies with mediaRef.",
                                          RefusalKind::overlap);
                byTrack[location->trackIndex].push_back({slot.spec.id, clip.startFrame, end});
                bySlot[slot.spec.id].emplace_back(clip.startFrame, end);
                starts.push_back(clip.startFrame);
            }
        if (arranged.size() > 1) {
            const bool shared = std::any_of(starts.begin(), starts.end(), [&](std::int64_t frame) {
                return std::all_of(bySlot.begin(), bySlot.end(), [&](const auto& entry) {
                    return std::any_of(entry.second.begin(), entry.second.end(),
                                       [&](const auto& range) { return range.first <= frame && frame < range.second; });
                });
            });
            if (!shared)
                throw ToolRefusal("These clips never share a frame, so the layout could never show all of its regions at once. Line their timeline ranges up so they overlap, or place fresh copies with mediaRef.");
        }
    }

    const auto before = AgentMutationDelta::footprints(session);
    const std::string action = "Arrange Canvas";
    std::optional<std::string> note;
    std::map<std::string, std::vector<std::string>> slotClips;
    router.performAgentEdit(session, action, [&] {
        if (placing) {
            std::vector<std::shared_ptr<LibraryAsset>> ordered;
            for (const auto& spec : specs) ordered.push_back(assets.at(spec.id));
            note = canvasAdoptionNotice(session, ordered);
        }
        commitTimelineEdit(session, AgentCommandRouter::agentActionName(action), [&] {
            if (placing) {
                auto stacking = specs;
                std::stable_sort(stacking.begin(), stacking.end(), [](const SlotSpec& a, const SlotSpec& b) { return a.z < b.z; });
                std::map<std::string, std::string> slotTracks;
                for (const auto& spec : stacking)
                    slotTracks[spec.id] = session.activeTimeline().tracks[session.addTrack(MediaKind::video, 0)].id;
                std::vector<std::string> made;
                for (const auto& slot : arranged) {
                    const auto& asset = *assets.at(slot.spec.id);
                    Clip clip = newAssetClip(session, asset, start, span, 0);
                    if (asset.hasAudio && asset.type == MediaKind::video) {
                        clip.linkGroupId = makeUuidString();
                        clip.audioAttached = true;
                    }
                    const Clip picture = clip;
                    for (std::size_t t = 0; t < session.activeTimeline().tracks.size(); ++t)
                        if (session.activeTimeline().tracks[t].id == slotTracks.at(slot.spec.id)) session.appendClip(std::move(clip), t);
                    slotClips[slot.spec.id] = {picture.id};
                    made.push_back(picture.id);
                    if (!picture.linkGroupId) continue;
                    std::size_t audioIndex = 0;
                    if (auto free = session.freeAudioTrack(start, span)) audioIndex = *free;
                    else audioIndex = session.addTrack(MediaKind::audio, static_cast<std::int64_t>(session.activeTimeline().tracks.size()));
                    Clip sound = linkedAudioPartner(picture);
                    made.push_back(sound.id);
                    session.appendClip(std::move(sound), audioIndex);
                }
                if (hook) hook(made);
            } else {
                for (const auto& slot : arranged) slotClips[slot.spec.id] = *slot.request.clipIds;
            }
            for (const auto& slot : arranged)
                for (const auto& clipId : slotClips[slot.spec.id]) frameClipInSlot(session, clipId, slot.spec.rect, slot.anchor, fit);
        });
    });
    if (slotClips.empty()) throw ToolRefusal("canvas_arrange changed no clips.");
    std::set<std::string> touched;
    nlohmann::json slotsReply = nlohmann::json::object();
    for (const auto& [slot, ids] : slotClips) {
        slotsReply[slot] = ids;
        touched.insert(ids.begin(), ids.end());
    }
    std::vector<std::string> notes;
    if (placing && note) notes.push_back(*note);
    if (!placing)
        notes.push_back("The existing track order decides what draws on top, index 0 first. If a corner window sits underneath, raise its track with tracks_edit reorder.");
    return AgentMutationDelta::describe(router, session, before, touched, {{"layout", layoutName}, {"slots", slotsReply}}, notes);
}

void addTools(AgentToolTable& table) {
    table.addSynchronous(ToolWireName::canvasArrange, [](ToolCall& call) { return canvasArrange(call.session, call.arguments, call.router); });
}

}  // namespace klavora::editor::AgentLayoutCommands
