#include "KlavoraEditor/engine/session/tests/RecordingPlaybackEngine.h"
#include "KlavoraEditor/engine/session/tests/SessionTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <regex>

namespace klavora::editor {
namespace {

using test_support::RecordingPlaybackEngine;
using test_support::SessionFixture;
using test_support::makeClip;
using test_support::makeTrack;

using Ids = std::vector<std::string>;
constexpr MediaKind V = MediaKind::video;
constexpr MediaKind A = MediaKind::audio;

void setTracks(EditorSession& s, std::vector<Track> tracks) {
    s.editActiveTimeline([&](Timeline& t) { t.tracks = std::move(tracks); });
}

Ids trackIds(const EditorSession& s) {
    Ids ids;
    for (const Track& t : s.activeTimeline().tracks) ids.push_back(t.id);
    return ids;
}

std::vector<MediaKind> trackKinds(const EditorSession& s) {
    std::vector<MediaKind> kinds;
    for (const Track& t : s.activeTimeline().tracks) kinds.push_back(t.type);
    return kinds;
}

TEST(EditorSessionTracks, AddedTracksLandInsideTheirZone) {
    struct Case {
        std::string name;
        std::vector<MediaKind> existing;
        MediaKind kind;
        int64_t proposed;
        std::size_t expected;
    };
    const std::vector<Case> cases = {
        {"audio proposed at the top", {V, V, A}, A, 0, 2},
        {"video proposed past the end", {V, V, A}, V, 10, 2},
        {"audio without audio tracks", {V, V}, A, 0, 2},
        {"first track", {}, V, 5, 0},
        {"text among visual tracks", {V, A}, MediaKind::text, -4, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SessionFixture f;
        EditorSession& s = *f.session;
        std::vector<Track> tracks;
        for (std::size_t i = 0; i < c.existing.size(); ++i) tracks.push_back(makeTrack("t" + std::to_string(i), {}, c.existing[i]));
        setTracks(s, tracks);
        auto engine = std::make_shared<RecordingPlaybackEngine>(s);
        s.setPlaybackEngine(engine);
        EXPECT_EQ(s.addTrack(c.kind, c.proposed), c.expected);
        const Track& added = s.activeTimeline().tracks[c.expected];
        EXPECT_TRUE(std::regex_match(added.id, std::regex("[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}")));
        EXPECT_EQ(added.type, c.kind);
        EXPECT_TRUE(added.syncLocked);
        EXPECT_FALSE(added.muted);
        EXPECT_FALSE(added.hidden);
        EXPECT_EQ(added.displayHeight, c.kind == A ? 46 : 60);
        EXPECT_EQ(f.undo->undoActionName(), "Add Track");
        EXPECT_EQ(engine->count("rebuild"), 1);
        EXPECT_EQ(engine->count("videoComposition"), 1);
        f.undo->undo();
        EXPECT_EQ(s.activeTimeline().tracks.size(), c.existing.size());
        EXPECT_EQ(f.undo->redoActionName(), "Add Track");
        f.undo->redo();
        EXPECT_EQ(s.activeTimeline().tracks.size(), c.existing.size() + 1);
    }
}

TEST(EditorSessionTracks, AddingInsideAnOuterEditRegistersNothingOfItsOwn) {
    SessionFixture f;
    EditorSession& s = *f.session;
    s.applyClipMutation("Outer", true, false, [&] {
        s.addTrack(V, 0);
        s.addTrack(A, 0);
    });
    EXPECT_EQ(trackKinds(s), (std::vector<MediaKind>{V, A}));
    EXPECT_EQ(f.undo->undoCount(), 1u);
    EXPECT_EQ(f.undo->undoActionName(), "Outer");
    f.undo->undo();
    EXPECT_TRUE(s.activeTimeline().tracks.empty());
}

TEST(EditorSessionTracks, ReordersStayInTheZoneAndFormOneStep) {
    SessionFixture f;
    EditorSession& s = *f.session;
    setTracks(s, {makeTrack("v", {}, V), makeTrack("a1", {}, A), makeTrack("a2", {}, A)});
    EXPECT_EQ(s.trackDestinationIndex("a2", 0), 1u);
    EXPECT_EQ(s.trackDestinationIndex("v", 9), 0u);
    EXPECT_FALSE(s.trackDestinationIndex("zz", 0).has_value());

    const Timeline before = s.activeTimeline();
    const int64_t render = s.timelineRenderRevision;
    s.moveTrack("a2", 0);
    EXPECT_EQ(trackIds(s), (Ids{"v", "a2", "a1"}));
    EXPECT_EQ(s.timelineRenderRevision, render + 2);
    s.moveTrack("v", 0);  // its own place
    EXPECT_EQ(s.timelineRenderRevision, render + 2);
    s.registerTrackReorderUndo(before);
    EXPECT_EQ(f.undo->undoCount(), 1u);
    EXPECT_EQ(f.undo->undoActionName(), "Reorder Track");
    f.undo->undo();
    EXPECT_EQ(trackIds(s), (Ids{"v", "a1", "a2"}));
    f.undo->redo();
    EXPECT_EQ(trackIds(s), (Ids{"v", "a2", "a1"}));

    // Moves that end where they began record nothing.
    const Timeline start = s.activeTimeline();
    s.moveTrack("a1", 1);
    s.moveTrack("a1", 2);
    s.registerTrackReorderUndo(start);
    EXPECT_EQ(f.undo->undoCount(), 1u);

    // A visual track while the first track is audio has nowhere else to go.
    setTracks(s, {makeTrack("a", {}, A), makeTrack("x", {}, V)});
    EXPECT_EQ(s.trackDestinationIndex("x", 1), 0u);
}

TEST(EditorSessionTracks, FlagTogglesAreNamedByTheirDirectionAndUndoUnderTheSameName) {
    struct Case {
        void (EditorSession::*toggle)(int64_t);
        bool Track::*field;
        const char* on;
        const char* off;
    };
    const std::vector<Case> cases = {
        {&EditorSession::toggleTrackMuted, &Track::muted, "Mute Track", "Unmute Track"},
        {&EditorSession::toggleTrackHidden, &Track::hidden, "Hide Track", "Show Track"},
        {&EditorSession::toggleTrackSyncLock, &Track::syncLocked, "Unlock Track Sync", "Sync Lock Track"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.on);
        SessionFixture f;
        EditorSession& s = *f.session;
        setTracks(s, {makeTrack("t", {}, V)});
        auto engine = std::make_shared<RecordingPlaybackEngine>(s);
        s.setPlaybackEngine(engine);
        const bool initial = s.activeTimeline().tracks[0].*c.field;
        (s.*c.toggle)(0);
        EXPECT_EQ(s.activeTimeline().tracks[0].*c.field, !initial);
        EXPECT_EQ(f.undo->undoActionName(), c.on);
        (s.*c.toggle)(0);
        EXPECT_EQ(f.undo->undoActionName(), c.off);
        f.undo->undo();
        EXPECT_EQ(s.activeTimeline().tracks[0].*c.field, !initial);
        EXPECT_EQ(f.undo->redoActionName(), c.off);
        EXPECT_EQ(f.undo->undoActionName(), c.on);
        f.undo->undo();
        EXPECT_EQ(s.activeTimeline().tracks[0].*c.field, initial);
        EXPECT_EQ(engine->count("rebuild"), 4);
        (s.*c.toggle)(1);  // out of range
        (s.*c.toggle)(-1);
        EXPECT_EQ(f.undo->undoCount(), 0u);
    }
}

TEST(EditorSessionTracks, HeightsAreLimitedAndUndoable) {
    SessionFixture f;
    EditorSession& s = *f.session;
    setTracks(s, {makeTrack("v", {}, V), makeTrack("a", {}, A)});
    struct Case {
        double requested;
        double stored;
    };
    for (const Case& c : std::vector<Case>{{500, 240}, {10, 28}, {std::nan(""), 240}, {100, 100}}) {
        s.setTrackHeight(int64_t{0}, c.requested);
        EXPECT_EQ(s.activeTimeline().tracks[0].displayHeight, c.stored);
    }
    const std::size_t steps = f.undo->undoCount();
    s.setTrackHeight(std::string("v"), 100);  // unchanged, still a step
    EXPECT_EQ(f.undo->undoCount(), steps + 1);
    EXPECT_EQ(f.undo->undoActionName(), "Resize Track");
    f.undo->undo();
    f.undo->undo();
    EXPECT_EQ(s.activeTimeline().tracks[0].displayHeight, 240);

    // Scales: 0.5 -> 30 and 28 (23 limited); the height scale then reads the mean ratio.
    setTracks(s, {makeTrack("v", {}, V), makeTrack("a", {}, A)});
    s.setTrackHeightScale(0.5);
    EXPECT_EQ(s.activeTimeline().tracks[0].displayHeight, 30);
    EXPECT_EQ(s.activeTimeline().tracks[1].displayHeight, 28);
    EXPECT_EQ(f.undo->undoActionName(), "Clip Height");
    s.setTrackHeightScale(1.5);
    EXPECT_EQ(s.activeTimeline().tracks[0].displayHeight, 90);
    EXPECT_EQ(s.activeTimeline().tracks[1].displayHeight, 69);
    const std::size_t before = f.undo->undoCount();
    s.setTrackHeightScale(1.5);  // reproduces the heights: no step
    EXPECT_EQ(f.undo->undoCount(), before);
    f.undo->undo();
    EXPECT_EQ(s.activeTimeline().tracks[0].displayHeight, 30);

    setTracks(s, {makeTrack("v", {}, V), makeTrack("a", {}, A)});
    s.setTrackHeights({{"a", 92}, {"missing", 50}}, "Resize Tracks");
    EXPECT_DOUBLE_EQ(s.trackHeightScale(), 1.5);
    setTracks(s, {});
    EXPECT_EQ(s.trackHeightScale(), 1.0);
}

TEST(EditorSessionTracks, RemovingTracksTakesTheirClipsAndLeavesTheSelection) {
    struct Case {
        Ids requested;
        const char* name;  // none: nothing happens
        Ids remaining;
    };
    const std::vector<Case> cases = {
        {{"t1", "t1"}, "Remove Track", {"t0", "t2"}},
        {{"t1", "nope"}, "Remove Tracks", {"t0", "t2"}},
        {{"nope"}, nullptr, {"t0", "t1", "t2"}},
        {{"t0", "t1", "t2"}, "Remove Tracks", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.requested.front());
        SessionFixture f;
        EditorSession& s = *f.session;
        setTracks(s, {makeTrack("t0", {makeClip("c0", 0, 5)}), makeTrack("t1", {makeClip("c1", 0, 5)}),
                      makeTrack("t2", {makeClip("c2", 0, 5)}, A)});
        s.selectedClipIds.set({"c0", "c1"});
        s.removeTracks(c.requested);
        EXPECT_EQ(trackIds(s), c.remaining);
        if (!c.name) {
            EXPECT_FALSE(f.undo->canUndo());
            continue;
        }
        EXPECT_EQ(f.undo->undoActionName(), c.name);
        EXPECT_FALSE(s.selectedClipIds().count("c1"));
        f.undo->undo();
        EXPECT_EQ(trackIds(s), (Ids{"t0", "t1", "t2"}));
        EXPECT_FALSE(s.selectedClipIds().count("c1"));  // the selection is not part of the step
    }
}

TEST(EditorSessionTracks, PruningAtOnceOrDeferredToTheEndOfARecipe) {
    SessionFixture f;
    EditorSession& s = *f.session;
    setTracks(s, {makeTrack("e0", {}), makeTrack("e1", {}, A)});
    const int64_t render = s.timelineRenderRevision;
    s.pruneEmptyTracks();
    EXPECT_TRUE(s.activeTimeline().tracks.empty());
    EXPECT_EQ(s.timelineRenderRevision, render + 1);
    s.pruneEmptyTracks();
    EXPECT_EQ(s.timelineRenderRevision, render + 2);  // counted even without a removal

    // Deferred: e0 refilled by a later action survives; e1 goes at the end; e2 never passed a prune.
    setTracks(s, {makeTrack("e0", {}), makeTrack("e1", {}), makeTrack("full", {makeClip("c", 0, 5)})});
    s.defersTrackPruning = true;
    s.pruneEmptyTracks();
    EXPECT_EQ(trackIds(s), (Ids{"e0", "e1", "full"}));
    EXPECT_EQ(s.tracksHeldForPruning, (std::set<std::string>{"e0", "e1"}));
    EXPECT_EQ(s.freeAudioTrack(0, 10), std::nullopt);
    s.editActiveTimeline([](Timeline& t) {
        t.tracks[0].clips.push_back(makeClip("refill", 0, 5));
        t.tracks.push_back(makeTrack("e2", {}));
    });
    s.releaseHeldTracksWithClips();
    EXPECT_EQ(s.tracksHeldForPruning, (std::set<std::string>{"e1"}));
    s.finishDeferredTrackPruning();
    EXPECT_FALSE(s.defersTrackPruning);
    EXPECT_TRUE(s.tracksHeldForPruning.empty());
    EXPECT_EQ(trackIds(s), (Ids{"e0", "full", "e2"}));
}

TEST(EditorSessionTracks, FreeAudioTrackSearchesTheAudioZone) {
    SessionFixture f;
    EditorSession& s = *f.session;
    setTracks(s, {makeTrack("v", {}, V), makeTrack("a0", {makeClip("x", 10, 20, A)}, A), makeTrack("a1", {}, A)});
    EXPECT_EQ(s.trackZoneBounds().count, 3u);
    EXPECT_EQ(s.trackZoneBounds().boundary, 1u);
    EXPECT_EQ(s.freeAudioTrack(0, 10), 1u);   // ends where x begins
    EXPECT_EQ(s.freeAudioTrack(29, 5), 2u);   // overlaps x
    EXPECT_EQ(s.freeAudioTrack(30, 5), 1u);
    EXPECT_EQ(s.freeAudioTrack(INT64_MAX, 5), std::nullopt);
    s.tracksHeldForPruning = {"a1"};
    EXPECT_EQ(s.freeAudioTrack(29, 5), std::nullopt);
}

} // namespace
} // namespace klavora::editor
