#include "KlavoraEditor/agent/tools/tests/AgentToolsTestSupport.h"

#include "KlavoraEditor/engine/session/EditorSession.h"
#include "platform/foundation/undo_manager.h"

#include <gtest/gtest.h>

namespace klavora::editor {
namespace {

using nlohmann::json;
using toolstest::ToolsProject;

std::size_t clipCount(const Timeline& timeline) {
    std::size_t count = 0;
    for (const auto& track : timeline.tracks) count += track.clips.size();
    return count;
}

TEST(ClipsPlace, SharedTracksTakeAMovieWithItsSoundAndASongAsOneUndoStep) {
    ToolsProject p;
    p.addMovie("bars", "smptebars", 2, true);
    p.addSound("song", 3);
    const Timeline before = p.active();
    auto reply = p.call("clips_place", {{"entries", {{{"mediaRef", "bars"}, {"startFrame", 10}}, {{"mediaRef", "song"}, {"startFrame", 0}}}}});
    auto report = ToolsProject::replyJson(reply);

    const auto& tracks = p.active().tracks;
    // The fixture's video track with its two clips stays below the shared ones.
    ASSERT_EQ(tracks.size(), 4u);
    EXPECT_EQ(tracks[0].type, MediaKind::video);
    ASSERT_EQ(tracks[0].clips.size(), 1u);
    const Clip& picture = tracks[0].clips[0];
    EXPECT_EQ(picture.startFrame, 10);
    EXPECT_EQ(picture.durationFrames, 60);
    ASSERT_TRUE(picture.linkGroupId);
    EXPECT_EQ(picture.audioAttached, true);
    const Clip* sound = toolstest::clipOfMedia(p.session(), "bars", MediaKind::audio);
    ASSERT_TRUE(sound);
    EXPECT_EQ(sound->linkGroupId, picture.linkGroupId);
    EXPECT_EQ(sound->startFrame, 10);
    const Clip* song = toolstest::clipOfMedia(p.session(), "song", MediaKind::audio);
    ASSERT_TRUE(song);
    EXPECT_EQ(song->durationFrames, 90);
    // The shared video and audio tracks, and one more for the movie's sound, which the song already covers.
    EXPECT_EQ(report["addedTracks"].size(), 3u) << report.dump();
    EXPECT_NE(report.dump().find("Track indices moved"), std::string::npos) << report.dump();

    // Saved, then taken back in one step.
    EXPECT_EQ(clipCount(p.project.savedActiveTimeline()), 5u);
    EXPECT_EQ(p.project.document->undoManager().undoActionName(), "Agent: Place 2 Clips");
    const auto undone = p.call("undo");
    EXPECT_FALSE(undone.isError) << undone.firstText();
    EXPECT_EQ(p.active(), before);
}

TEST(ClipsPlace, RefusalsLeaveTheTimelineAlone) {
    ToolsProject p;
    p.addMovie("clip", "testsrc2", 10, false);
    p.addImage("still");
    const Timeline before = p.active();
    struct Case {
        json arguments;
        std::string message;
        std::optional<RefusalKind> kind;
    };
    const std::vector<Case> cases = {
        {{{"entries", {{{"mediaRef", "clip"}, {"trackIndex", 0}, {"startFrame", 0}, {"endFrame", 31}},
                       {{"mediaRef", "clip"}, {"trackIndex", 0}, {"startFrame", 30}, {"endFrame", 60}}}}},
         "entries[1] and entries[0] would land on one track at overlapping frames. Entries in one clips_place call cannot overwrite each other.",
         RefusalKind::overlap},
        {{{"entries", {{{"mediaRef", "still"}, {"trackIndex", 0}, {"startFrame", 0}}}}},
         "entries[0]: this asset reports no length, so send endFrame.", std::nullopt},
        {{{"entries", {{{"mediaRef", "still"}, {"trackIndex", 0}, {"startFrame", 0}, {"endFrame", 100000001}}}}},
         "entries[0]: endFrame spans 100000001 frames, past the 100000000-frame limit on one clip.", std::nullopt},
        {{{"entries", {{{"mediaRef", "clip"}, {"trackIndex", 0}, {"startFrame", 0}, {"source", {5, 5}}}}}},
         "entries[0].source ends at 5.0, which is not after its start, 5.0 (the asset is 10.0s long).", std::nullopt},
        {{{"entries", {{{"mediaRef", "clip"}, {"trackIndex", 0}, {"startFrame", 0}, {"endFrame", 400}}}}},
         "entries[0]: endFrame asks for 400 frames, and the source holds only 300.", RefusalKind::sourceTooShort},
        {{{"entries", {{{"mediaRef", "clip"}, {"trackIndex", 3}, {"startFrame", 0}}}}},
         "entries[0].trackIndex is 3, and the tracks run 0 to 0.", RefusalKind::notFound},
        {{{"entries", {{{"mediaRef", "clip"}, {"trackIndex", 0}, {"startFrame", 0}}, {{"mediaRef", "clip"}, {"startFrame", 400}}}}},
         "clips_place: 1 of 2 entries leave trackIndex out. Set trackIndex on every entry, or on none to have the call create shared tracks.",
         std::nullopt},
        {{{"entries", {{{"mediaRef", "nothing"}, {"startFrame", 0}}}}},
         "entries[0]: nothing is neither a media asset nor a timeline. media_list lists both.", RefusalKind::notFound},
        {{{"entries", {{{"mediaRef", "clip"}, {"trackIndex", 0}, {"startFrame", 99999990}, {"endFrame", 100000001}}}}},
         "entries[0] ends past frame 100000000, the last one a timeline supports.", std::nullopt},
    };
    for (const auto& c : cases) {
        auto reply = p.call("clips_place", c.arguments);
        EXPECT_TRUE(reply.isError) << c.arguments.dump();
        EXPECT_EQ(reply.firstText(), c.message);
        EXPECT_EQ(reply.refusal, c.kind.value_or(RefusalKind::other)) << c.message;
    }
    EXPECT_EQ(p.active(), before);
}

TEST(ClipsPlace, SourceSpansAreCutToTheAssetAndOverwriteWhatLiesBelow) {
    ToolsProject p;
    p.addMovie("clip", "testsrc2", 10, false);
    ToolsProject::replyJson(p.call("clips_place", {{"entries", {{{"mediaRef", "clip"}, {"trackIndex", 0}, {"startFrame", 20}, {"source", {-2, 3}}}}}}));
    const Clip* first = toolstest::clipOfMedia(p.session(), "clip");
    ASSERT_TRUE(first);
    EXPECT_EQ(first->trimStartFrame, 0);
    EXPECT_EQ(first->durationFrames, 90);
    // Clip "a" [0, 50) was cut back to [0, 20); "b" at 100 was overwritten up to 110.
    EXPECT_EQ(p.session().findClip("a")->durationFrames, 20);

    ToolsProject::replyJson(p.call("clips_place", {{"entries", {{{"mediaRef", "clip"}, {"trackIndex", 0}, {"startFrame", 1000}, {"source", {3, 20}}}}}}));
    const Clip* later = nullptr;
    for (const auto& clip : p.active().tracks[0].clips)
        if (clip.startFrame == 1000) later = &clip;
    ASSERT_TRUE(later);
    EXPECT_EQ(later->trimStartFrame, 90);
    EXPECT_EQ(later->durationFrames, 210);
}

TEST(ClipsSplice, PushesTheReceivingAndSyncLockedTracksAlong) {
    ToolsProject p;
    p.addImage("still");
    p.session().editActiveTimeline([](Timeline& t) {
        t.tracks[0].clips = {test_support::makeClip("long", 0, 120)};
        t.tracks.push_back(test_support::makeTrack("v2", {test_support::makeClip("other", 0, 120)}));
        t.tracks.push_back(test_support::makeTrack("v3", {test_support::makeClip("free", 100, 20)}));
        t.tracks[2].syncLocked = false;
    });
    auto report = ToolsProject::replyJson(
        p.call("clips_splice", {{"trackIndex", 0}, {"atFrame", 60}, {"entries", {{{"mediaRef", "still"}, {"durationFrames", 30}}}}}));
    const auto& tracks = p.active().tracks;
    ASSERT_EQ(tracks[0].clips.size(), 3u);
    EXPECT_EQ(tracks[0].clips[0].durationFrames, 60);
    EXPECT_EQ(tracks[0].clips[1].mediaRef, "still");
    EXPECT_EQ(tracks[0].clips[1].startFrame, 60);
    EXPECT_EQ(tracks[0].clips[2].startFrame, 90);
    ASSERT_EQ(tracks[1].clips.size(), 2u);
    EXPECT_EQ(tracks[1].clips[1].startFrame, 90);
    EXPECT_EQ(tracks[2].clips[0].startFrame, 100);  // not sync-locked: stays
    EXPECT_EQ(p.project.document->undoManager().undoActionName(), "Agent: Insert Clip");
    EXPECT_TRUE(report.contains("clips")) << report.dump();

    auto refused = p.call("clips_splice", {{"trackIndex", 0}, {"atFrame", 0}, {"entries", {{{"mediaRef", "still"}, {"durationFrames", 5}, {"source", {0, 1}}}}}});
    EXPECT_EQ(refused.firstText(),
              "entries[0]: send source or durationFrames, not both. source chooses which part of the asset plays; durationFrames sets how long the clip runs on the timeline.");
    p.addSound("song", 2);
    EXPECT_EQ(p.call("clips_splice", {{"trackIndex", 0}, {"atFrame", 0}, {"entries", {{{"mediaRef", "song"}}}}}).firstText(),
              "entries[0]: a audio asset cannot go on track 0, which is a video track.");
    EXPECT_EQ(p.call("clips_splice", {{"trackIndex", 0}, {"atFrame", 99999990}, {"entries", {{{"mediaRef", "still"}, {"durationFrames", 20}}}}}).firstText(),
              "clips_splice: atFrame plus the inserted length runs past the last frame a timeline supports.");
}

TEST(ClipsDeleteAndMove, LinkedPartnersGoAlong) {
    ToolsProject p;
    p.session().editActiveTimeline([](Timeline& t) {
        auto picture = test_support::makeClip("pic", 100, 50);
        picture.linkGroupId = "g";
        auto sound = test_support::makeClip("snd", 20, 50, MediaKind::audio);
        sound.linkGroupId = "g";
        t.tracks[0].clips = {test_support::makeClip("a", 0, 50), picture};
        t.tracks.push_back(test_support::makeTrack("a1", {sound}, MediaKind::audio));
    });
    auto moved = ToolsProject::replyJson(p.call("clips_move", {{"moves", {{{"clipId", "pic"}, {"toFrame", 50}}}}}));
    EXPECT_EQ(p.session().findClip("pic")->startFrame, 80);
    EXPECT_EQ(p.session().findClip("snd")->startFrame, 0);
    EXPECT_EQ(moved["notes"][0],
              "pic landed at frame 80 rather than 50: its linked partners move by the same amount, and the earliest of them stopped at frame 0.");

    EXPECT_EQ(p.call("clips_move", {{"moves", {{{"clipId", "pic"}, {"toTrack", 1}}}}}).firstText(),
              "moves[0]: track 1 is a audio track, and this clip comes from a video track.");
    auto overlap = p.call("clips_move", {{"moves", {{{"clipId", "a"}, {"toFrame", 200}}, {{"clipId", "pic"}, {"toFrame", 249}}}}});
    EXPECT_EQ(overlap.firstText(), "clips_move: a and pic would overlap on track 0.");
    EXPECT_EQ(overlap.refusal, RefusalKind::overlap);

    ToolsProject::replyJson(p.call("clips_delete", {{"clipIds", {"pic", "pic"}}}));
    EXPECT_EQ(p.project.document->undoManager().undoActionName(), "Agent: Replace 2 Clips with Gap");
    EXPECT_FALSE(p.session().findClip("snd"));
    EXPECT_EQ(p.active().tracks.size(), 1u);  // the emptied audio track is gone
    EXPECT_EQ(p.session().findClip("a")->startFrame, 0);
    EXPECT_EQ(p.call("clips_delete", {{"clipIds", {"ghost"}}}).firstText(),
              "No clip ghost on the active timeline. timeline_read lists its clips.");
}

}  // namespace
}  // namespace klavora::editor
