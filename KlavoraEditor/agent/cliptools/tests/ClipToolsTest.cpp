#include "KlavoraEditor/agent/cliptools/ClipTools.h"
#include "KlavoraEditor/agent/cliptools/ClipReplaceTool.h"

#include "KlavoraEditor/agent/router/tests/RouterTestSupport.h"
#include "KlavoraEditor/engine/editplanning/RangeRippleDelete.h"
#include "KlavoraEditor/engine/session/EditorSession.h"
#include "KlavoraEditor/engine/session/tests/SessionTestSupport.h"

#include <gtest/gtest.h>

namespace klavora::editor {
namespace {

using Json = nlohmann::json;
using routertest::dispatchAndWait;
using test_support::makeClip;
using test_support::makeTrack;

// V1: picture "v" [100, 200) linked to sound "s" on A1 (both play "take-1"), then "w" [200, 260); A2: music,
// sync-locked.
struct ClipToolsFixture {
    routertest::SavedProject project;
    std::shared_ptr<routertest::TestShell> shell = std::make_shared<routertest::TestShell>();
    std::shared_ptr<AgentToolTable> table = std::make_shared<AgentToolTable>();
    std::shared_ptr<AgentCommandRouter> router;

    ClipToolsFixture() {
        addClipTools(*table);
        addRouterTools(*table);
        shell->documents = {project.document.get()};
        auto timeline = session().activeTimeline();
        auto picture = makeClip("v", 100, 100);
        picture.linkGroupId = "g";
        auto sound = makeClip("s", 100, 100, MediaKind::audio);
        sound.linkGroupId = "g";
        picture.mediaRef = sound.mediaRef = "take-1";
        timeline.tracks = {makeTrack("t-v1", {picture, makeClip("w", 200, 60)}),
                           makeTrack("t-a1", {sound}, MediaKind::audio),
                           makeTrack("t-a2", {makeClip("m", 0, 400, MediaKind::audio)}, MediaKind::audio)};
        timeline.tracks[1].syncLocked = false;
        session().assignTimelines({timeline});
        session().assignActiveTimelineId(timeline.id);
        installRangeRippleDelete(session());
        connect();
    }
    // A new connection, as an agent that has read the timeline as it stands now.
    void connect() { router = AgentCommandRouter::connection(shell, project.document.get(), nullptr, table); }
    void assign(const Timeline& timeline) {
        session().assignTimelines({timeline});
        connect();
    }
    EditorSession& session() { return project.session(); }
    const std::vector<Clip>& clips(std::size_t track) { return session().activeTimeline().tracks[track].clips; }
    ToolReply call(const std::string& tool, Json args) { return dispatchAndWait(*router, tool, std::move(args)); }
};

TEST(ClipCutTool, CutsALinkedPairAsOneUndoStep) {
    ClipToolsFixture fixture;
    const auto before = fixture.session().activeTimeline();
    auto reply = fixture.call("clips_cut", {{"splits", {{{"clipId", "v"}, {"atFrame", 150}}}}});
    ASSERT_FALSE(reply.isError) << reply.firstText();
    ASSERT_EQ(fixture.clips(0).size(), 3u);
    ASSERT_EQ(fixture.clips(1).size(), 2u);
    const Clip& rightPicture = fixture.clips(0)[1];
    const Clip& rightSound = fixture.clips(1)[1];
    EXPECT_EQ(fixture.clips(0)[0].linkGroupId, "g");
    EXPECT_EQ(rightPicture.startFrame, 150);
    EXPECT_EQ(rightSound.startFrame, 150);
    EXPECT_EQ(rightPicture.linkGroupId, rightSound.linkGroupId);
    EXPECT_NE(rightPicture.linkGroupId, "g");
    EXPECT_NE(reply.firstText().find("\"clips\""), std::string::npos) << reply.firstText();

    auto undone = fixture.call("undo", Json::object());
    ASSERT_FALSE(undone.isError) << undone.firstText();
    EXPECT_EQ(fixture.session().activeTimeline(), before);
}

TEST(ClipCutTool, RefusesBadRequestsBeforeAnythingChanges) {
    const std::vector<std::pair<Json, std::string>> cases = {
        {Json::object(), "clips_cut works in one mode per call"},
        {{{"frames", {120}}}, "clips_cut needs trackIndex alongside frames."},
        {{{"trackIndex", 5}}, "clips_cut.trackIndex is 5, and the tracks run 0 to 2."},
        {{{"trackIndex", 0}, {"frames", Json::array()}}, "clips_cut.frames is empty; send the project frames to cut at."},
        {{{"trackIndex", 0}, {"frames", {120, 200}}}, "Frame 200 falls on no clip's interior on track 0"},
        {{{"splits", {{{"clipId", "v"}, {"atFrame", 120}}, {{"clipId", "v"}, {"atFrame", 100}}}}},
         "Frame 100 is not inside clip v, which spans frames 100 to 200"},
        {{{"splits", {{{"clipId", "nope"}, {"atFrame", 1}}}}}, "No clip nope on the active timeline."},
        {{{"clipId", "v"}}, "clips_cut"},
    };
    ClipToolsFixture fixture;
    const auto before = fixture.session().activeTimeline();
    for (const auto& [args, message] : cases) {
        auto reply = fixture.call("clips_cut", args);
        EXPECT_TRUE(reply.isError) << args.dump();
        EXPECT_NE(reply.firstText().find(message), std::string::npos) << reply.firstText();
    }
    EXPECT_EQ(fixture.session().activeTimeline(), before);
}

TEST(TimelineExtractTool, RemovesRangesAndClosesTheGapWithLinkedSound) {
    ClipToolsFixture fixture;
    auto reply = fixture.call("timeline_extract", {{"trackIndex", 0}, {"ranges", {{120, 140}}}, {"ignoreSyncLockedTracks", {2}}});
    ASSERT_FALSE(reply.isError) << reply.firstText();
    const auto payload = Json::parse(reply.firstText());
    EXPECT_EQ(payload["removedFrames"], 20);
    EXPECT_FALSE(payload.contains("rangesIgnored"));
    ASSERT_EQ(fixture.clips(0).size(), 3u);
    EXPECT_EQ(fixture.clips(0).back().startFrame, 180);  // "w" closed up
    std::int64_t soundFrames = 0;
    for (const auto& clip : fixture.clips(1)) soundFrames += clip.durationFrames;
    EXPECT_EQ(soundFrames, 80);                         // the partner lost the same span
    EXPECT_EQ(fixture.clips(2)[0].durationFrames, 400);  // ignored music untouched
}

TEST(TimelineExtractTool, ChecksRangesUnitsAndSyncLockedTracks) {
    const std::vector<std::pair<Json, std::string>> cases = {
        {{{"trackIndex", 0}, {"ranges", Json::array()}}, "timeline_extract.ranges is empty"},
        {{{"trackIndex", 0}, {"ranges", {{1, 2}}}, {"units", "Seconds"}}, "timeline_extract.units 'Seconds' is not one of"},
        {{{"ranges", {{1, 2}}}}, "timeline_extract takes clipId or trackIndex, one of the two"},
        {{{"trackIndex", 0}, {"ranges", {{1}}}}, "ranges[0] holds 1 value; a range is [start, end]."},
        {{{"trackIndex", 0}, {"ranges", {{30, 10}}}}, "ranges[0] ends at 10.0, which is not after its start, 30.0."},
        {{{"trackIndex", 9}, {"ranges", {{1, 2}}}, {"units", "seconds"}}, "Seconds are source seconds"},
        {{{"trackIndex", 0}, {"ranges", {{500, 600}}}}, "Every range lies outside the timeline's 400 frames"},
        {{{"clipId", "v"}, {"ranges", {{10, 90}}}}, "None of the ranges touches clip v, which shows frames 100 to 200."},
    };
    ClipToolsFixture fixture;
    for (const auto& [args, message] : cases) {
        auto reply = fixture.call("timeline_extract", args);
        EXPECT_TRUE(reply.isError) << args.dump();
        EXPECT_NE(reply.firstText().find(message), std::string::npos) << reply.firstText();
    }
    // A second music clip after the range cannot move back onto the first.
    auto timeline = fixture.session().activeTimeline();
    timeline.tracks[2].clips = {makeClip("m", 0, 300, MediaKind::audio), makeClip("m2", 320, 50, MediaKind::audio)};
    fixture.assign(timeline);
    const auto before = fixture.session().activeTimeline();
    auto refused = fixture.call("timeline_extract", {{"trackIndex", 0}, {"ranges", {{120, 170}}}});
    EXPECT_TRUE(refused.isError);
    EXPECT_EQ(refused.firstText(), "Sync-locked track \"A2\" has no room to ripple.");
    EXPECT_EQ(fixture.session().activeTimeline(), before);

    auto clipForm = fixture.call("timeline_extract", {{"clipId", "w"}, {"ranges", {{180, 220}, {10, 20}}}, {"ignoreSyncLockedTracks", {2}}});
    ASSERT_FALSE(clipForm.isError) << clipForm.firstText();
    const auto payload = Json::parse(clipForm.firstText());
    EXPECT_EQ(payload["removedFrames"], 20);
    EXPECT_EQ(payload["rangesIgnored"], 1);
}

TEST(ClipAdjustTool, RetimesALinkedPairAsOneUndoStep) {
    ClipToolsFixture fixture;
    auto timeline = fixture.session().activeTimeline();
    timeline.tracks[0].clips.pop_back();  // room for "v" to grow
    fixture.assign(timeline);
    const auto before = fixture.session().activeTimeline();
    auto reply = fixture.call("clips_adjust", {{"clipIds", {"v"}}, {"speed", 0.5}, {"opacity", 0.5}});
    ASSERT_FALSE(reply.isError) << reply.firstText();
    EXPECT_EQ(fixture.clips(0)[0].durationFrames, 200);
    EXPECT_DOUBLE_EQ(fixture.clips(0)[0].opacity, 0.5);
    EXPECT_EQ(fixture.clips(1)[0].durationFrames, 200);  // the linked sound follows the timing
    EXPECT_DOUBLE_EQ(fixture.clips(1)[0].opacity, 1.0);  // but not the picture properties
    auto undone = fixture.call("undo", Json::object());
    ASSERT_FALSE(undone.isError) << undone.firstText();
    EXPECT_EQ(fixture.session().activeTimeline(), before);
}

TEST(ClipAdjustTool, RefusesInTheOrderOfItsChecks) {
    const std::vector<std::tuple<Json, std::string, std::optional<RefusalKind>>> cases = {
        {{{"opacity", 1}}, "clips_adjust.clipIds is empty; name at least one clip.", std::nullopt},
        {{{"clipIds", {"v"}}, {"transform", Json::object()}}, "clips_adjust has nothing to write.", std::nullopt},
        {{{"clipIds", {"v"}}, {"transform", {{"rotation", 3}}}}, "clips_adjust.transform", RefusalKind::unknownField},
        {{{"clipIds", {"v"}}, {"durationFrames", 0}, {"speed", 0}}, "clips_adjust.durationFrames is 0; a clip needs at least 1 frame.",
         std::nullopt},
        {{{"clipIds", {"v"}}, {"speed", 0}}, "clips_adjust.speed is 0.0; it takes 0.01 to 1000.0.", std::nullopt},
        {{{"clipIds", {"v"}}, {"speedCurve", {{"preset", "custom"}}}}, "speedCurve.preset 'custom' is not one of", std::nullopt},
        {{{"clipIds", {"v"}}, {"volume", 6}},
         "clips_adjust.volume is 6.0; it takes 0 (silent) to 5.62 (+15 dB), where 1 plays the clip as recorded.", std::nullopt},
        {{{"clipIds", {"v"}}, {"transform", {{"width", 150}}}}, "transform.width is 150.0; it takes -100.0 to 100.0.",
         std::nullopt},
        {{{"clipIds", {"v"}}, {"trimEndFrame", -3}}, "clips_adjust.trimEndFrame is -3; it takes 0 to 100000000.", std::nullopt},
        {{{"clipIds", {"nope"}}, {"opacity", 1}}, "No clip nope on the active timeline.", RefusalKind::notFound},
        {{{"clipIds", {"s"}}, {"blendMode", "normal"}}, "blendMode works on video and image clips, and these are not: s.",
         std::nullopt},
        {{{"clipIds", {"v"}}, {"blendMode", "Multiply"}}, "blendMode 'Multiply' is not one of: normal, darken", std::nullopt},
        {{{"clipIds", {"v"}}, {"durationFrames", 101}}, "Clip v would grow into w from frame 200 on.", RefusalKind::overlap},
        {{{"clipIds", {"v"}}, {"audioPan", 0.5}}, "audioPan and audioCrossfadeFrames apply to audio clips.", std::nullopt},
    };
    ClipToolsFixture fixture;
    const auto before = fixture.session().activeTimeline();
    for (const auto& [args, message, kind] : cases) {
        auto reply = fixture.call("clips_adjust", args);
        EXPECT_TRUE(reply.isError) << args.dump();
        EXPECT_NE(reply.firstText().find(message), std::string::npos) << reply.firstText();
        if (kind) {
            EXPECT_EQ(reply.refusal, kind) << reply.firstText();
        }
    }
    EXPECT_EQ(fixture.session().activeTimeline(), before);
}

// A crossfade is tried on a copy first: a cut it cannot take is refused and nothing is written.
TEST(ClipAdjustTool, ACrossfadeTheCutCannotTakeIsRefusedBeforeAnythingChanges) {
    ClipToolsFixture fixture;
    auto timeline = fixture.session().activeTimeline();
    auto outgoing = makeClip("o", 60, 40, MediaKind::audio);
    outgoing.trimEndFrame = 20;  // 20 unused source frames after its end
    auto& music = timeline.tracks[2];
    music.clips = {makeClip("m1", 0, 40, MediaKind::audio), makeClip("m2", 40, 60, MediaKind::audio)};
    timeline.tracks[1].clips.insert(timeline.tracks[1].clips.begin(), outgoing);
    fixture.assign(timeline);
    const auto before = fixture.session().activeTimeline();
    const std::vector<std::pair<Json, std::string>> refused = {
        {{{"clipIds", {"m1"}}, {"audioCrossfadeFrames", 10}}, "An audio crossfade needs an adjacent outgoing audio clip."},
        {{{"clipIds", {"s"}}, {"audioCrossfadeFrames", 30}}, "The available audio supports a crossfade of at most 20"},
    };
    for (const auto& [args, message] : refused) {
        auto reply = fixture.call("clips_adjust", args);
        EXPECT_TRUE(reply.isError) << args.dump();
        EXPECT_EQ(reply.firstText().rfind(message, 0), 0u) << reply.firstText();
    }
    EXPECT_EQ(fixture.session().activeTimeline(), before);
    auto accepted = fixture.call("clips_adjust", {{"clipIds", {"s"}}, {"audioCrossfadeFrames", 20}});
    ASSERT_FALSE(accepted.isError) << accepted.firstText();
    EXPECT_EQ(fixture.clips(1)[1].audioCrossfadeFrames, 20);
}

TEST(ClipReplaceTool, AspectRatioTextReducesBothSides) {
    EXPECT_EQ(aspectRatioText(1920, 1080), "16:9");
    EXPECT_EQ(aspectRatioText(1080, 1920), "9:16");
    EXPECT_EQ(aspectRatioText(1000, 1000), "1:1");
    EXPECT_EQ(aspectRatioText(1921, 1080), "1921:1080");
}

std::shared_ptr<LibraryAsset> asset(const std::string& id, MediaKind type, double seconds, bool sound) {
    auto made = std::make_shared<LibraryAsset>();
    made->id = id;
    made->name = id;
    made->type = type;
    made->durationSeconds = seconds;
    made->hasAudio = sound;
    return made;
}

TEST(ClipReplaceTool, SwapsMediaWithItsSameFileSoundAndReportsWhatItPlayed) {
    ClipToolsFixture fixture;
    auto timeline = fixture.session().activeTimeline();
    timeline.tracks[0].clips[0].trimStartFrame = 48;
    timeline.tracks[1].clips[0].trimStartFrame = 36;
    fixture.assign(timeline);
    fixture.session().setMediaAssets({asset("long", MediaKind::video, 20, true), asset("short", MediaKind::video, 4, true),
                                      asset("mute", MediaKind::video, 20, false), asset("tone", MediaKind::audio, 20, true)});
    const auto before = fixture.session().activeTimeline();

    const std::vector<std::pair<Json, std::string>> refusals = {
        {{{"clipIds", Json::array()}, {"mediaRef", "long"}}, "clips_replace needs at least one clip in clipIds."},
        {{{"clipIds", {"v"}}, {"mediaRef", "long"}, {"trim", "Reset"}}, "clips_replace.trim 'Reset' is not one of: keep, reset."},
        {{{"clipIds", {"v"}}, {"mediaRef", "nothing"}}, "No media asset nothing in the library"},
        {{{"clipIds", {"s"}}, {"mediaRef", "tone"}}, "s is the sound of v, which plays the same file. Name v instead"},
        {{{"clipIds", {"v"}}, {"mediaRef", "tone"}}, "v is a video clip and tone is audio media."},
        {{{"clipIds", {"v"}}, {"mediaRef", "mute"}}, "mute has no sound, so s, the linked sound of v, would go silent."},
        {{{"clipIds", {"v"}}, {"mediaRef", "short"}},
         "v plays 3.333 s of source from 1.6 s, but short runs 4 s, so its last 0.933 s would render black. Send trim \"reset\""},
    };
    for (const auto& [args, message] : refusals) {
        auto reply = fixture.call("clips_replace", args);
        EXPECT_TRUE(reply.isError) << args.dump();
        EXPECT_NE(reply.firstText().find(message), std::string::npos) << reply.firstText();
    }
    EXPECT_EQ(fixture.session().activeTimeline(), before);

    auto reply = fixture.call("clips_replace", {{"clipIds", {"v", "v", "s"}}, {"mediaRef", "short"}, {"trim", "reset"}});
    ASSERT_FALSE(reply.isError) << reply.firstText();
    const auto payload = Json::parse(reply.firstText());
    EXPECT_EQ(payload["previousMediaRefs"], (Json{{"s", "take-1"}, {"v", "take-1"}}));
    const Clip& picture = fixture.clips(0)[0];
    const Clip& sound = fixture.clips(1)[0];
    EXPECT_EQ(picture.mediaRef, "short");
    EXPECT_EQ(sound.mediaRef, "short");
    EXPECT_EQ(picture.trimStartFrame, 12);
    EXPECT_EQ(sound.trimStartFrame, 0);
    EXPECT_EQ(picture.startFrame, 100);
    EXPECT_EQ(picture.durationFrames, 100);

    auto undone = fixture.call("undo", Json::object());
    ASSERT_FALSE(undone.isError) << undone.firstText();
    EXPECT_EQ(fixture.session().activeTimeline(), before);
}

}  // namespace
}  // namespace klavora::editor
