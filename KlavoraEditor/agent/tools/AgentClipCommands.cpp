#include "KlavoraEditor/agent/tools/AgentClipCommands.h"

#include "KlavoraEditor/agent/catalogue/StrictToolArguments.h"
#include "KlavoraEditor/agent/router/AgentCommandRouter.h"
#include "KlavoraEditor/agent/router/AgentMutationDelta.h"
#include "KlavoraEditor/agent/tools/AgentToolKit.h"
#include "KlavoraEditor/core/model/ClipOverwriteMutation.h"
#include "KlavoraEditor/core/model/ClipPlacementMutation.h"
#include "KlavoraEditor/core/model/Uuid.h"
#include "KlavoraEditor/engine/session/EditorSession.h"

#include <algorithm>
#include <tuple>

namespace klavora::editor::AgentClipCommands {
namespace {

using namespace AgentToolKit;
using Assets = std::vector<std::shared_ptr<LibraryAsset>>;

struct PlaceRow {
    std::string mediaRef;
    std::optional<std::int64_t> trackIndex;
    std::int64_t startFrame = 0;
    std::optional<std::int64_t> endFrame;
    std::optional<std::vector<double>> source;
    static const std::set<std::string>& strictKeys() {
        static const std::set<std::string> keys = {"mediaRef", "trackIndex", "startFrame", "endFrame", "source"};
        return keys;
    }
    static PlaceRow decode(const StrictObject& object) {
        return {object.required<std::string>("mediaRef"), object.optional<std::int64_t>("trackIndex"),
                object.required<std::int64_t>("startFrame"), object.optional<std::int64_t>("endFrame"),
                object.optional<std::vector<double>>("source")};
    }
};

struct PlaceClipsInput {
    std::vector<PlaceRow> entries;
    static const std::set<std::string>& strictKeys() {
        static const std::set<std::string> keys = {"entries"};
        return keys;
    }
    static PlaceClipsInput decode(const StrictObject& object) { return {object.required<std::vector<PlaceRow>>("entries")}; }
};

struct SpliceRow {
    std::string mediaRef;
    std::optional<std::int64_t> durationFrames;
    std::optional<std::vector<double>> source;
    static const std::set<std::string>& strictKeys() {
        static const std::set<std::string> keys = {"mediaRef", "durationFrames", "source"};
        return keys;
    }
    static SpliceRow decode(const StrictObject& object) {
        return {object.required<std::string>("mediaRef"), object.optional<std::int64_t>("durationFrames"),
                object.optional<std::vector<double>>("source")};
    }
};

struct SpliceClipsInput {
    std::int64_t trackIndex = 0;
    std::int64_t atFrame = 0;
    std::vector<SpliceRow> entries;
    static const std::set<std::string>& strictKeys() {
        static const std::set<std::string> keys = {"trackIndex", "atFrame", "entries"};
        return keys;
    }
    static SpliceClipsInput decode(const StrictObject& object) {
        return {object.required<std::int64_t>("trackIndex"), object.required<std::int64_t>("atFrame"),
                object.required<std::vector<SpliceRow>>("entries")};
    }
};

struct MoveRow {
    std::string clipId;
    std::optional<std::int64_t> toTrack;
    std::optional<std::int64_t> toFrame;
    static const std::set<std::string>& strictKeys() {
        static const std::set<std::string> keys = {"clipId", "toTrack", "toFrame"};
        return keys;
    }
    static MoveRow decode(const StrictObject& object) {
        return {object.required<std::string>("clipId"), object.optional<std::int64_t>("toTrack"),
                object.optional<std::int64_t>("toFrame")};
    }
};

struct MoveClipsRequest {
    std::vector<MoveRow> moves;
    static const std::set<std::string>& strictKeys() {
        static const std::set<std::string> keys = {"moves"};
        return keys;
    }
    static MoveClipsRequest decode(const StrictObject& object) { return {object.required<std::vector<MoveRow>>("moves")}; }
};

std::string entryLabel(std::size_t index) { return "entries[" + std::to_string(index) + "]"; }

void checkTrackFits(const LibraryAsset& asset, const Track& track, std::int64_t trackIndex, const std::string& label) {
    if ((asset.type == MediaKind::audio) == (track.type == MediaKind::audio)) return;
    throw ToolRefusal(label + ": a " + kindName(asset.type) + " asset cannot go on track " + std::to_string(trackIndex) +
                      ", which is a " + kindName(track.type) + " track.");
}

std::optional<std::size_t> trackIndexOf(const EditorSession& session, const std::string& trackId) {
    const auto& tracks = session.activeTimeline().tracks;
    for (std::size_t i = 0; i < tracks.size(); ++i)
        if (tracks[i].id == trackId) return i;
    return std::nullopt;
}

// Where a picture's linked sound goes: the first audio track free over its span, else a new one
// at the bottom.
std::size_t audioTrackFor(EditorSession& session, std::int64_t start, std::int64_t duration) {
    if (auto free = session.freeAudioTrack(start, duration)) return *free;
    return session.addTrack(MediaKind::audio, static_cast<std::int64_t>(session.activeTimeline().tracks.size()));
}

Assets placedMedia(const Assets& assets) {
    Assets out;
    for (const auto& asset : assets)
        if (asset->type != MediaKind::sequence) out.push_back(asset);
    return out;
}

std::vector<std::string> notesOf(const std::optional<std::string>& note) {
    return note ? std::vector<std::string>{*note} : std::vector<std::string>{};
}

struct PlannedPlacement {
    std::size_t entry = 0;
    std::shared_ptr<LibraryAsset> asset;
    std::optional<std::string> trackId;
    std::int64_t startFrame = 0;
    std::int64_t durationFrames = 1;
    std::int64_t trimStart = 0;
};

void checkPlannedPlacements(const std::vector<PlannedPlacement>& plan) {
    std::map<std::string, std::vector<std::tuple<std::int64_t, std::int64_t, std::size_t>>> lanes;
    for (const auto& placement : plan) {
        std::int64_t end = 0;
        if (__builtin_add_overflow(placement.startFrame, placement.durationFrames, &end) || end > kFrameLimit)
            throw ToolRefusal(entryLabel(placement.entry) + " ends past frame " + std::to_string(kFrameLimit) +
                              ", the last one a timeline supports.");
        const std::string lane = placement.trackId ? "track:" + *placement.trackId
                                                   : (placement.asset->type == MediaKind::audio ? "auto:audio" : "auto:visual");
        lanes[lane].emplace_back(placement.startFrame, end, placement.entry);
    }
    for (auto& [lane, spans] : lanes) {
        std::stable_sort(spans.begin(), spans.end(), [](const auto& a, const auto& b) {
            return std::tie(std::get<0>(a), std::get<1>(a)) < std::tie(std::get<0>(b), std::get<1>(b));
        });
        for (std::size_t i = 1; i < spans.size(); ++i)
            if (std::get<0>(spans[i]) < std::get<1>(spans[i - 1]))
                throw ToolRefusal(entryLabel(std::get<2>(spans[i])) + " and " + entryLabel(std::get<2>(spans[i - 1])) +
                                      " would land on one track at overlapping frames. Entries in one clips_place call cannot overwrite each other.",
                                  RefusalKind::overlap);
    }
}

std::vector<std::string> applyPlannedPlacements(EditorSession& session, std::vector<PlannedPlacement> plan, bool sharedTracks) {
    const auto emptiedCandidates = tracksWithClips(session.activeTimeline());
    if (sharedTracks) {
        const bool anyVisual = std::any_of(plan.begin(), plan.end(), [](const auto& p) { return p.asset->type != MediaKind::audio; });
        const bool anyAudio = std::any_of(plan.begin(), plan.end(), [](const auto& p) { return p.asset->type == MediaKind::audio; });
        std::string visualId, audioId;
        if (anyVisual) visualId = session.activeTimeline().tracks[session.addTrack(MediaKind::video, 0)].id;
        if (anyAudio) audioId = session.activeTimeline().tracks[session.addTrack(MediaKind::audio, 0)].id;
        for (auto& placement : plan) placement.trackId = placement.asset->type == MediaKind::audio ? audioId : visualId;
    }
    std::stable_sort(plan.begin(), plan.end(), [](const PlannedPlacement& a, const PlannedPlacement& b) {
        auto key = [](const PlannedPlacement& p) {
            return std::make_tuple(p.asset->type == MediaKind::audio ? 0 : 1, p.trackId.value_or(""), p.startFrame);
        };
        return key(a) < key(b);
    });
    std::vector<std::string> placed;
    for (const auto& placement : plan) {
        const std::string label = entryLabel(placement.entry);
        auto index = placement.trackId ? trackIndexOf(session, *placement.trackId) : std::nullopt;
        if (!index) throw ToolRefusal(label + ": its destination track no longer exists.", RefusalKind::notFound);
        const std::int64_t end = placement.startFrame + placement.durationFrames;
        ClipOverwrite::applyLinked(session, *index, placement.startFrame, end, false);
        const MediaKind trackKind = session.activeTimeline().tracks[*index].type;
        Clip clip = newAssetClip(session, *placement.asset, placement.startFrame, placement.durationFrames, placement.trimStart);
        const bool linked = takesLinkedAudio(*placement.asset, trackKind);
        if (linked) {
            clip.linkGroupId = makeUuidString();
            if (placement.asset->type == MediaKind::video) clip.audioAttached = true;
        }
        const Clip picture = clip;
        session.appendClip(std::move(clip), *index);
        placed.push_back(picture.id);
        if (!linked) continue;
        const std::size_t audioIndex = audioTrackFor(session, placement.startFrame, placement.durationFrames);
        Clip sound = linkedAudioPartner(picture);
        placed.push_back(sound.id);
        session.appendClip(std::move(sound), audioIndex);
    }
    pruneEmptiedTracks(session, emptiedCandidates);
    return placed;
}

}  // namespace

ToolReply placeClips(EditorSession& session, const ToolArgs& arguments, AgentCommandRouter& router, const PlacedClipsHook& hook) {
    const auto input = decodeStrictToolArguments<PlaceClipsInput>(arguments, "clips_place");
    if (input.entries.empty()) throw ToolRefusal("clips_place.entries is empty; send at least one clip.");
    rejectUnknownRowArguments("entries", arguments, std::nullopt, PlaceRow::strictKeys());

    const Timeline& timeline = session.activeTimeline();
    const auto trackCount = static_cast<std::int64_t>(timeline.tracks.size());
    Assets assets;
    std::vector<std::optional<std::string>> lanes;
    std::int64_t withoutTrack = 0;
    for (std::size_t i = 0; i < input.entries.size(); ++i) {
        const auto& row = input.entries[i];
        const std::string label = entryLabel(i);
        auto asset = router.resolvePlacementSource(row.mediaRef, session, label);
        if (row.startFrame < 0)
            throw ToolRefusal(label + ".startFrame is " + std::to_string(row.startFrame) + "; frames start at 0.");
        assets.push_back(asset);
        if (!row.trackIndex) {
            ++withoutTrack;
            lanes.emplace_back();
            continue;
        }
        const std::int64_t t = *row.trackIndex;
        if (t < 0 || t >= trackCount)
            throw ToolRefusal(label + ".trackIndex " + trackIndexRangeMessage(t, trackCount) + ".", RefusalKind::notFound);
        const Track& track = timeline.tracks[static_cast<std::size_t>(t)];
        checkTrackFits(*asset, track, t, label);
        lanes.push_back(track.id);
    }
    const auto count = static_cast<std::int64_t>(input.entries.size());
    if (withoutTrack > 0 && withoutTrack < count)
        throw ToolRefusal("clips_place: " + std::to_string(withoutTrack) + " of " + std::to_string(count) +
                          " entries leave trackIndex out. Set trackIndex on every entry, or on none to have the call create shared tracks.");

    std::vector<PlannedPlacement> plan;
    for (std::size_t i = 0; i < input.entries.size(); ++i) {
        const auto& row = input.entries[i];
        const std::string label = entryLabel(i);
        if (row.endFrame && *row.endFrame <= row.startFrame)
            throw ToolRefusal(label + ".endFrame is " + std::to_string(*row.endFrame) + ", which is not after startFrame " +
                              std::to_string(row.startFrame) + ".");
        std::optional<std::int64_t> duration;
        if (row.endFrame) duration = *row.endFrame - row.startFrame;
        const auto span = resolveSourceSpan(*assets[i], timeline.fps, duration, row.source, label, "endFrame");
        plan.push_back({i, assets[i], lanes[i], row.startFrame, span.durationFrames, span.trimStart});
    }
    checkPlannedPlacements(plan);

    const auto before = AgentMutationDelta::footprints(session);
    const std::string action = "Place " + countedNoun(count, "Clip");
    std::optional<std::string> note;
    router.performAgentEdit(session, action, [&] {
        note = canvasAdoptionNotice(session, placedMedia(assets));
        commitTimelineEdit(session, AgentCommandRouter::agentActionName(action), [&] {
            auto placed = applyPlannedPlacements(session, plan, withoutTrack == count);
            if (hook) hook(placed);
        });
    });
    return AgentMutationDelta::describe(router, session, before, {}, nlohmann::json::object(), notesOf(note));
}

ToolReply spliceClips(EditorSession& session, const ToolArgs& arguments, AgentCommandRouter& router, const PlacedClipsHook& hook) {
    const auto input = decodeStrictToolArguments<SpliceClipsInput>(arguments, "clips_splice");
    if (input.entries.empty()) throw ToolRefusal("clips_splice.entries is empty; send at least one clip.");
    rejectUnknownRowArguments("entries", arguments, std::nullopt, SpliceRow::strictKeys());
    const Timeline& timeline = session.activeTimeline();
    const auto trackCount = static_cast<std::int64_t>(timeline.tracks.size());
    const std::int64_t t = input.trackIndex;
    if (t < 0 || t >= trackCount)
        throw ToolRefusal("clips_splice.trackIndex " + trackIndexRangeMessage(t, trackCount) + ".", RefusalKind::notFound);
    if (input.atFrame < 0)
        throw ToolRefusal("clips_splice.atFrame is " + std::to_string(input.atFrame) + "; frames start at 0.");
    const auto receiving = static_cast<std::size_t>(t);
    const Track& track = timeline.tracks[receiving];

    Assets assets;
    for (std::size_t i = 0; i < input.entries.size(); ++i) {
        auto asset = router.resolvePlacementSource(input.entries[i].mediaRef, session, entryLabel(i));
        checkTrackFits(*asset, track, t, entryLabel(i));
        assets.push_back(asset);
    }
    std::vector<SourceSpan> spans;
    std::int64_t total = 0;
    for (std::size_t i = 0; i < input.entries.size(); ++i) {
        const auto& row = input.entries[i];
        spans.push_back(resolveSourceSpan(*assets[i], timeline.fps, row.durationFrames, row.source, entryLabel(i), "durationFrames"));
    }
    for (const auto& span : spans)
        if (__builtin_add_overflow(total, span.durationFrames, &total))
            throw ToolRefusal("clips_splice: the entries together run longer than a timeline supports.");
    std::int64_t insertedEnd = 0;
    if (__builtin_add_overflow(input.atFrame, total, &insertedEnd) || insertedEnd > kFrameLimit)
        throw ToolRefusal("clips_splice: atFrame plus the inserted length runs past the last frame a timeline supports.");

    // The tracks whose later clips move along.
    std::vector<std::size_t> moving;
    for (std::size_t i = 0; i < timeline.tracks.size(); ++i)
        if (i == receiving || timeline.tracks[i].syncLocked) moving.push_back(i);
    std::optional<std::size_t> soundTrack;
    const bool needsSound = std::any_of(assets.begin(), assets.end(), [&](const auto& a) { return takesLinkedAudio(*a, track.type); });
    if (needsSound) {
        for (std::size_t i = 0; i < timeline.tracks.size() && !soundTrack; ++i) {
            const Track& candidate = timeline.tracks[i];
            if (candidate.type != MediaKind::audio) continue;
            if (session.defersTrackPruning && candidate.clips.empty() && session.tracksHeldForPruning.count(candidate.id)) continue;
            soundTrack = i;
        }
        if (soundTrack && std::find(moving.begin(), moving.end(), *soundTrack) == moving.end()) moving.push_back(*soundTrack);
    }
    for (std::size_t index : moving)
        for (const auto& clip : timeline.tracks[index].clips) {
            if (clip.startFrame + clip.durationFrames <= input.atFrame) continue;
            std::int64_t pushed = 0;
            if (__builtin_add_overflow(clip.startFrame + clip.durationFrames, total, &pushed) || pushed > kFrameLimit)
                throw ToolRefusal("clips_splice: pushing the later clips along would move some past the last frame a timeline supports.");
        }

    const auto before = AgentMutationDelta::footprints(session);
    const std::string action = "Insert " + countedNoun(static_cast<std::int64_t>(input.entries.size()), "Clip");
    std::optional<std::string> note;
    router.performAgentEdit(session, action, [&] {
        note = canvasAdoptionNotice(session, placedMedia(assets));
        commitTimelineEdit(session, AgentCommandRouter::agentActionName(action), [&] {
            std::vector<std::string> movingIds;
            for (std::size_t index : moving) movingIds.push_back(session.activeTimeline().tracks[index].id);
            std::optional<std::string> soundTrackId;
            if (soundTrack) soundTrackId = session.activeTimeline().tracks[*soundTrack].id;
            for (const auto& id : movingIds) {
                auto index = trackIndexOf(session, id);
                if (!index) continue;
                for (const auto& clip : std::vector<Clip>(session.activeTimeline().tracks[*index].clips))
                    if (clip.startFrame < input.atFrame && clip.startFrame + clip.durationFrames > input.atFrame)
                        session.bladeClip(clip.id, input.atFrame);
            }
            session.editActiveTimeline([&](Timeline& edited) {
                for (auto& candidate : edited.tracks) {
                    if (std::find(movingIds.begin(), movingIds.end(), candidate.id) == movingIds.end()) continue;
                    for (auto& clip : candidate.clips)
                        if (clip.startFrame >= input.atFrame) clip.startFrame += total;
                }
            });
            const std::string receivingId = movingIds.empty() ? track.id : session.activeTimeline().tracks[receiving].id;
            std::vector<std::string> inserted;
            std::int64_t cursor = input.atFrame;
            for (std::size_t i = 0; i < assets.size(); ++i) {
                auto index = trackIndexOf(session, receivingId);
                if (!index) break;
                Clip clip = newAssetClip(session, *assets[i], cursor, spans[i].durationFrames, spans[i].trimStart);
                const bool linked = takesLinkedAudio(*assets[i], session.activeTimeline().tracks[*index].type);
                if (linked) {
                    clip.linkGroupId = makeUuidString();
                    if (assets[i]->type == MediaKind::video) clip.audioAttached = true;
                }
                const Clip picture = clip;
                session.appendClip(std::move(clip), *index);
                inserted.push_back(picture.id);
                if (linked) {
                    std::optional<std::size_t> audioIndex = soundTrackId ? trackIndexOf(session, *soundTrackId) : std::nullopt;
                    if (!audioIndex) audioIndex = audioTrackFor(session, cursor, spans[i].durationFrames);
                    Clip sound = linkedAudioPartner(picture);
                    inserted.push_back(sound.id);
                    session.appendClip(std::move(sound), *audioIndex);
                }
                cursor += spans[i].durationFrames;
            }
            if (inserted.empty())
                throw ToolRefusal("clips_splice could not insert on track " + std::to_string(t) + " at frame " +
                                  std::to_string(input.atFrame) + ".");
            if (hook) hook(inserted);
        });
    });
    return AgentMutationDelta::describe(router, session, before, {}, nlohmann::json::object(), notesOf(note));
}

ToolReply deleteClips(EditorSession& session, const ToolArgs& arguments, AgentCommandRouter& router) {
    rejectUnknownToolArguments(arguments, {"clipIds"}, "clips_delete");
    const auto ids = toolArgumentStringArray("clipIds", arguments, "clips_delete.clipIds");
    if (ids.empty()) throw ToolRefusal("clips_delete.clipIds is empty; name at least one clip.");
    for (const auto& id : ids)
        if (!activeClip(session, id)) throw ToolRefusal(noClipMessage(id), RefusalKind::notFound);
    const auto expanded =
        expandByLinkGroups(std::set<std::string>(ids.begin(), ids.end()), linkGroupIndex(session.activeTimeline().tracks));
    const auto before = AgentMutationDelta::footprints(session);
    const std::string action = "Replace " + countedNoun(static_cast<std::int64_t>(expanded.size()), "Clip") + " with Gap";
    router.performAgentEdit(session, action, [&] {
        commitTimelineEdit(session, AgentCommandRouter::agentActionName(action), [&] { session.mutateClips(expanded, true); });
    });
    return AgentMutationDelta::describe(router, session, before, {});
}

ToolReply moveClips(EditorSession& session, const ToolArgs& arguments, AgentCommandRouter& router) {
    const auto input = decodeStrictToolArguments<MoveClipsRequest>(arguments, "clips_move");
    if (input.moves.empty()) throw ToolRefusal("clips_move.moves is empty; send at least one move.");
    rejectUnknownRowArguments("moves", arguments, std::nullopt, MoveRow::strictKeys());

    struct PlannedMove {
        std::string clipId;
        std::optional<std::string> toTrackId;
        std::optional<std::int64_t> toFrame;
    };
    const Timeline& timeline = session.activeTimeline();
    const auto trackCount = static_cast<std::int64_t>(timeline.tracks.size());
    std::vector<PlannedMove> planned;
    std::set<std::string> seen;
    for (std::size_t i = 0; i < input.moves.size(); ++i) {
        const auto& move = input.moves[i];
        const std::string label = "moves[" + std::to_string(i) + "]";
        if (!seen.insert(move.clipId).second)
            throw ToolRefusal(label + ": clip " + move.clipId + " already moves earlier in this call, and each clip moves once per call.");
        if (!move.toTrack && !move.toFrame) throw ToolRefusal(label + " needs toTrack, toFrame, or both.");
        auto location = clipLocationInTimeline(move.clipId, timeline);
        if (!location) throw ToolRefusal(label + ": " + noClipMessage(move.clipId));
        if (move.toFrame && *move.toFrame < 0)
            throw ToolRefusal(label + ".toFrame is " + std::to_string(*move.toFrame) + "; frames start at 0.");
        std::optional<std::string> trackId;
        if (move.toTrack) {
            const std::int64_t to = *move.toTrack;
            if (to < 0 || to >= trackCount)
                throw ToolRefusal(label + ".toTrack " + trackIndexRangeMessage(to, trackCount) + ".", RefusalKind::notFound);
            const Track& destination = timeline.tracks[static_cast<std::size_t>(to)];
            const MediaKind from = timeline.tracks[location->trackIndex].type;
            if (!mediaKindsCompatible(from, destination.type))
                throw ToolRefusal(label + ": track " + std::to_string(to) + " is a " + kindName(destination.type) +
                                  " track, and this clip comes from a " + kindName(from) + " track.");
            trackId = destination.id;
        }
        planned.push_back({move.clipId, trackId, move.toFrame});
    }

    std::set<std::string> requested;
    for (const auto& move : planned) requested.insert(move.clipId);
    std::vector<PlannedMove> expanded;
    std::vector<std::string> notes;
    for (const auto& move : planned) {
        if (!move.toFrame) {
            expanded.push_back(move);
            continue;
        }
        const auto shift = linkedPartnerShift(session, move.clipId, *move.toFrame, requested);
        expanded.push_back({move.clipId, move.toTrackId, shift.landingFrame});
        if (shift.landingFrame != *move.toFrame)
            notes.push_back(move.clipId + " landed at frame " + std::to_string(shift.landingFrame) + " rather than " +
                            std::to_string(*move.toFrame) +
                            ": its linked partners move by the same amount, and the earliest of them stopped at frame 0.");
        for (const auto& [partner, start] : shift.carried) {
            expanded.push_back({partner, std::nullopt, start});
            requested.insert(partner);
        }
    }

    struct Span {
        ClipMoveRequest request;
        std::int64_t end = 0;
    };
    std::vector<Span> spans;
    for (const auto& move : expanded) {
        auto location = clipLocationInTimeline(move.clipId, timeline);
        if (!location) continue;
        const Clip& clip = timeline.tracks[location->trackIndex].clips[location->clipIndex];
        std::int64_t index = static_cast<std::int64_t>(location->trackIndex);
        if (move.toTrackId)
            for (std::size_t i = 0; i < timeline.tracks.size(); ++i)
                if (timeline.tracks[i].id == *move.toTrackId) index = static_cast<std::int64_t>(i);
        const std::int64_t start = move.toFrame.value_or(clip.startFrame);
        std::int64_t end = 0;
        if (__builtin_add_overflow(start, clip.durationFrames, &end) || end > kFrameLimit)
            throw ToolRefusal("clips_move: " + move.clipId + " would end past the last frame a timeline supports.");
        spans.push_back({{move.clipId, index, start}, end});
    }
    for (std::size_t a = 0; a < spans.size(); ++a)
        for (std::size_t b = a + 1; b < spans.size(); ++b) {
            const auto& first = spans[a];
            const auto& second = spans[b];
            if (first.request.trackIndex != second.request.trackIndex) continue;
            if (first.request.frame == first.end || second.request.frame == second.end) continue;
            if (first.request.frame < second.end && second.request.frame < first.end)
                throw ToolRefusal("clips_move: " + first.request.clipId + " and " + second.request.clipId + " would overlap on track " +
                                      std::to_string(first.request.trackIndex) + ".",
                                  RefusalKind::overlap);
        }

    const auto before = AgentMutationDelta::footprints(session);
    const std::string action = "Move " + countedNoun(static_cast<std::int64_t>(planned.size()), "Clip");
    std::vector<ClipMoveRequest> requests;
    for (const auto& span : spans) requests.push_back(span.request);
    router.performAgentEdit(session, action, [&] {
        commitTimelineEdit(session, AgentCommandRouter::agentActionName(action), [&] {
            if (!requests.empty()) ClipPlacement::moveClips(session, requests);
        });
    });
    std::set<std::string> touched;
    for (const auto& move : expanded) touched.insert(move.clipId);
    return AgentMutationDelta::describe(router, session, before, touched, nlohmann::json::object(), notes);
}

void addTools(AgentToolTable& table) {
    table.addSynchronous(ToolWireName::clipsPlace, [](ToolCall& call) { return placeClips(call.session, call.arguments, call.router); });
    table.addSynchronous(ToolWireName::clipsSplice, [](ToolCall& call) { return spliceClips(call.session, call.arguments, call.router); });
    table.addSynchronous(ToolWireName::clipsDelete, [](ToolCall& call) { return deleteClips(call.session, call.arguments, call.router); });
    table.addSynchronous(ToolWireName::clipsMove, [](ToolCall& call) { return moveClips(call.session, call.arguments, call.router); });
}

}  // namespace klavora::editor::AgentClipCommands
