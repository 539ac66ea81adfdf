#include "KlavoraEditor/engine/audio/AudioCrossfade.h"

#include <gtest/gtest.h>

namespace klavora::editor {
namespace {

Clip audio(const std::string& id, std::int64_t start, std::int64_t duration, std::int64_t trimEnd = 0, double speed = 1) {
    Clip clip;
    clip.id = id;
    clip.mediaRef = "m-" + id;
    clip.mediaType = MediaKind::audio;
    clip.sourceClipType = MediaKind::audio;
    clip.startFrame = start;
    clip.durationFrames = duration;
    clip.trimEndFrame = trimEnd;
    clip.speed = speed;
    return clip;
}

Track track(const std::string& id, MediaKind type, std::vector<Clip> clips) {
    Track t;
    t.id = id;
    t.type = type;
    t.clips = std::move(clips);
    return t;
}

Timeline timelineOf(std::vector<Track> tracks) {
    Timeline t;
    t.id = "tl";
    t.fps = 30;
    t.tracks = std::move(tracks);
    return t;
}

std::string failureOf(const std::function<void()>& body) {
    try {
        body();
    } catch (const AudioCrossfade::Failure& failure) {
        return failure.message();
    }
    return "(no failure)";
}

TEST(AudioCrossfade, SourceTailsAndAvailableFrames) {
    EXPECT_EQ(AudioCrossfade::sourceTailFrames(audio("a", 0, 10, 48)), 48);
    EXPECT_EQ(AudioCrossfade::sourceTailFrames(audio("a", 0, 10, -3)), 0);
    EXPECT_EQ(AudioCrossfade::sourceTailFrames(audio("a", 0, 3, 0, 1.5)), 1);   // 4.5 rounds to 5, 4 consumed
    EXPECT_EQ(AudioCrossfade::sourceTailFrames(audio("a", 0, 3, 2, 0.1)), 1);   // 0.3 rounds to 0, 1 consumed

    const Clip fast = audio("out", 0, 10, 9, 2);  // a tail of 9 frames at speed 2
    EXPECT_EQ(AudioCrossfade::availableFrames(fast, audio("in", 10, 100)), 4);
    EXPECT_EQ(AudioCrossfade::availableFrames(fast, audio("in", 10, 3)), 3);
    EXPECT_EQ(AudioCrossfade::availableFrames(fast, audio("in", 11, 100)), 0);  // a gap
    EXPECT_EQ(AudioCrossfade::availableFrames(fast, audio("in", 9, 100)), 0);   // an overlap
    Clip nested = audio("in", 10, 100);
    nested.sourceClipType = MediaKind::sequence;
    EXPECT_EQ(AudioCrossfade::availableFrames(fast, nested), 0);
    Clip video = fast;
    video.mediaType = MediaKind::video;
    EXPECT_EQ(AudioCrossfade::availableFrames(video, audio("in", 10, 100)), 0);
    Clip curved = audio("out", 0, 10, 9, 2);
    curved.speedCurve = SpeedCurve{};
    EXPECT_EQ(AudioCrossfade::availableFrames(curved, audio("in", 10, 100)), 9);  // an empty curve ends at speed 1
}

TEST(AudioCrossfade, TheHandlePlaysTheOutgoingTailAndFadesOut) {
    Clip outgoing = audio("out", 0, 100, 48);
    outgoing.trimStartFrame = 10;
    outgoing.volume = 0.5;
    outgoing.linkGroupId = "g";
    Clip incoming = audio("in", 100, 200);
    incoming.audioCrossfadeFrames = 30;
    auto handle = AudioCrossfade::independentHandle(outgoing, incoming);
    ASSERT_TRUE(handle);
    EXPECT_EQ(handle->id, "in#independent-audio-handle");
    EXPECT_EQ(handle->startFrame, 100);
    EXPECT_EQ(handle->durationFrames, 30);
    EXPECT_EQ(handle->trimStartFrame, 110);
    EXPECT_EQ(handle->trimEndFrame, 18);
    EXPECT_EQ(handle->fadeOutFrames, 30);
    EXPECT_EQ(handle->fadeInFrames, 0);
    EXPECT_DOUBLE_EQ(handle->volume, 0.5);
    EXPECT_FALSE(handle->linkGroupId);
    EXPECT_EQ(handle->mediaRef, "m-out");

    incoming.audioCrossfadeFrames = 0;
    EXPECT_FALSE(AudioCrossfade::independentHandle(outgoing, incoming));
    incoming.audioCrossfadeFrames = 30;
    outgoing.trimEndFrame = 0;
    EXPECT_FALSE(AudioCrossfade::independentHandle(outgoing, incoming));

    // Out of order, paired by start: two entries in timeline order.
    Clip first = audio("a", 0, 50, 20), second = audio("b", 50, 50, 20), third = audio("c", 100, 50);
    second.audioCrossfadeFrames = 5;
    third.audioCrossfadeFrames = 7;
    const auto plan = AudioCrossfade::plan(std::vector<Clip>{third, first, second}, 2);
    ASSERT_EQ(plan.size(), 2u);
    EXPECT_EQ(plan[0].incomingClipId, "b");
    EXPECT_EQ(plan[1].incomingClipId, "c");
    EXPECT_EQ(plan[1].durationFrames, 7);
    EXPECT_EQ(plan[1].outgoingTrackIndex, 2);
}

TEST(AudioCrossfade, SettingIsAllOrNothingWithMessagesThatSayWhatToDo) {
    const Clip out = audio("out", 0, 10, 9, 2);
    const Timeline timeline = timelineOf({track("a1", MediaKind::audio, {out, audio("in", 10, 100), audio("lone", 200, 10)}),
                                          track("a2", MediaKind::audio, {audio("x", 0, 10, 20), audio("y", 10, 40)}),
                                          track("v1", MediaKind::video, {Clip{}})});
    EXPECT_EQ(failureOf([&] { AudioCrossfade::setDuration(-1, {}, timeline); }), "Crossfade duration must be zero or greater.");
    EXPECT_EQ(failureOf([&] { AudioCrossfade::setDuration(3, {}, timeline); }), "Choose the incoming audio clip at each cut.");
    EXPECT_EQ(failureOf([&] { AudioCrossfade::setDuration(5, {"in"}, timeline); }),
              "The available audio supports a crossfade of at most 4 frames.");
    EXPECT_EQ(failureOf([&] { AudioCrossfade::setDuration(1, {"out"}, timeline); }),
              "An audio crossfade needs an adjacent outgoing audio clip.");
    EXPECT_EQ(failureOf([&] { AudioCrossfade::setDuration(1, {"lone"}, timeline); }),
              "There is no unused audio after the outgoing clip's end. Trim its end to leave room for a crossfade.");
    EXPECT_EQ(failureOf([&] { AudioCrossfade::setDuration(0, {""}, timeline); }), "Choose audio clips to add an audio crossfade.");
    EXPECT_EQ(failureOf([&] { AudioCrossfade::setDuration(2, {"in", "nested-inner"}, timeline); }),
              "Choose the incoming audio clip at each cut.");

    const Timeline set = AudioCrossfade::setDuration(4, {"in", "y"}, timeline);
    EXPECT_EQ(set.tracks[0].clips[1].audioCrossfadeFrames, 4);
    EXPECT_EQ(set.tracks[1].clips[1].audioCrossfadeFrames, 4);
    EXPECT_EQ(AudioCrossfade::setDuration(0, {"out"}, timeline).tracks[0].clips[0].audioCrossfadeFrames, 0);
}

TEST(AudioCrossfade, SelectionStatesTellTheControlWhatItCanDo) {
    const Timeline timeline = timelineOf({track("a1", MediaKind::audio, {audio("out", 0, 10, 9, 2), audio("in", 10, 100),
                                                                         audio("far", 300, 10), audio("farther", 400, 10)}),
                                          track("v1", MediaKind::video, {Clip{}})});
    auto pair = AudioCrossfade::selectionState({"out", "in"}, timeline);
    EXPECT_TRUE(pair.isBetweenPair);
    ASSERT_EQ(pair.targetClips.size(), 1u);
    EXPECT_EQ(pair.targetClips[0].id, "in");
    EXPECT_EQ(pair.maximumFrames, 4);
    EXPECT_EQ(pair.caption, "Between the two selected clips.");
    EXPECT_TRUE(pair.isEditable);

    auto apart = AudioCrossfade::selectionState({"far", "farther"}, timeline);
    EXPECT_FALSE(apart.isBetweenPair);
    EXPECT_EQ(apart.caption,
              "Select two adjacent audio clips, or select only the incoming clip at each cut. Each cut needs unused outgoing audio.");
    EXPECT_EQ(AudioCrossfade::selectionState({"far"}, timeline).caption,
              "The previous audio clip must touch this cut and have unused audio after its end. Trim its end to leave room.");
    EXPECT_FALSE(AudioCrossfade::selectionState({""}, timeline).isEditable);
    EXPECT_EQ(AudioCrossfade::selectionState({"in", "ghost"}, timeline).caption,
              "Select an audio clip, or two adjacent audio clips. Open nested timelines to edit their audio cuts.");
    EXPECT_EQ(AudioCrossfade::longestDuration({}), 0);
}

TEST(AudioCrossfadeMutation, CrossfadesShrinkOnlyWhenTheirCutChanged) {
    Clip out = audio("out", 0, 100, 48);
    Clip in = audio("in", 100, 100);
    in.audioCrossfadeFrames = 24;
    const Timeline before = timelineOf({track("a1", MediaKind::audio, {out, in})});
    EXPECT_FALSE(AudioCrossfadeMutation::reconcile(before, before));
    EXPECT_FALSE(AudioCrossfadeMutation::reconcile(before, timelineOf({track("a1", MediaKind::audio, {out})})));

    Timeline trimmed = before;
    trimmed.tracks[0].clips[0].trimEndFrame = 10;
    auto fixed = AudioCrossfadeMutation::reconcile(before, trimmed);
    ASSERT_TRUE(fixed);
    EXPECT_EQ(fixed->tracks[0].clips[1].audioCrossfadeFrames, 10);

    Timeline moved = before;
    moved.tracks[0].clips[1].startFrame = 101;
    EXPECT_EQ(AudioCrossfadeMutation::reconcile(before, moved)->tracks[0].clips[1].audioCrossfadeFrames, 0);

    Timeline toVideo = before;
    toVideo.tracks[0].type = MediaKind::video;
    EXPECT_EQ(AudioCrossfadeMutation::reconcile(before, toVideo)->tracks[0].clips[1].audioCrossfadeFrames, 0);

    // Longer than its cut allows but untouched: kept; a lengthened tail never lengthens a crossfade.
    Timeline stored = before;
    stored.tracks[0].clips[0].trimEndFrame = 30;
    stored.tracks[0].clips[1].audioCrossfadeFrames = 40;
    Timeline elsewhere = stored;
    elsewhere.tracks.push_back(track("a2", MediaKind::audio, {audio("z", 0, 5)}));
    EXPECT_FALSE(AudioCrossfadeMutation::reconcile(stored, elsewhere));
    Timeline longer = before;
    longer.tracks[0].clips[0].trimEndFrame = 90;
    EXPECT_FALSE(AudioCrossfadeMutation::reconcile(before, longer));
}

}  // namespace
}  // namespace klavora::editor
