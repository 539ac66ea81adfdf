#include "KlavoraEditor/core/model/ClipDerivationError.h"
#include "KlavoraEditor/engine/audio/AudioToolTargets.h"

#include <gtest/gtest.h>

#include <cmath>

namespace klavora::editor {
namespace {

Clip clipOf(const std::string& id, MediaKind kind, const std::string& mediaRef, std::optional<std::string> link = std::nullopt) {
    Clip clip;
    clip.id = id;
    clip.mediaType = kind;
    clip.sourceClipType = kind;
    clip.mediaRef = mediaRef;
    clip.linkGroupId = std::move(link);
    clip.durationFrames = 10;
    return clip;
}

Timeline timelineWith(std::vector<Clip> video, std::vector<Clip> sound) {
    Timeline timeline;
    timeline.fps = 30;
    Track v;
    v.type = MediaKind::video;
    v.clips = std::move(video);
    Track a;
    a.type = MediaKind::audio;
    a.clips = std::move(sound);
    timeline.tracks = {v, a};
    return timeline;
}

std::string refusalOf(const std::function<void()>& body) {
    try {
        body();
    } catch (const ClipDerivationError& error) {
        return error.message();
    }
    return "(none)";
}

std::vector<std::string> idsOf(const std::vector<Clip>& clips) {
    std::vector<std::string> ids;
    for (const auto& clip : clips) ids.push_back(clip.id);
    return ids;
}

TEST(AudioToolTargets, SelectionsBecomeTheirAudioClips) {
    const Timeline timeline = timelineWith(
        {clipOf("v", MediaKind::video, "cam", "g"), clipOf("v2", MediaKind::video, "cam2", "h"),
         clipOf("v3", MediaKind::video, "cam3", "k"), clipOf("bare", MediaKind::video, "cam4")},
        {clipOf("a", MediaKind::audio, "cam", "g"), clipOf("a-other", MediaKind::audio, "mic", "g"),
         clipOf("b", MediaKind::audio, "mic2", "h"), clipOf("c1", MediaKind::audio, "x", "k"),
         clipOf("c2", MediaKind::audio, "y", "k")});
    EXPECT_EQ(idsOf(audioToolTargets(timeline, {"a", "v"})), std::vector<std::string>{"a"});
    EXPECT_EQ(idsOf(audioToolTargets(timeline, {"v2"})), std::vector<std::string>{"b"});  // the single linked clip
    EXPECT_EQ(refusalOf([&] { audioToolTargets(timeline, {"v3"}); }), "This selection includes a clip without linked audio.");
    EXPECT_EQ(refusalOf([&] { audioToolTargets(timeline, {"bare"}); }), "This selection includes a clip without linked audio.");
    EXPECT_EQ(refusalOf([&] { audioToolTargets(timeline, {}); }), "Select between 1 and 100 audio clips or videos with linked audio.");
    EXPECT_EQ(refusalOf([&] { audioToolTargets(timeline, {"a", "ghost"}); }),
              "Select between 1 and 100 audio clips or videos with linked audio.");

    Timeline nested = timeline;
    nested.tracks[1].clips[0].sourceClipType = MediaKind::sequence;
    EXPECT_EQ(refusalOf([&] { audioToolTargets(nested, {"a"}); }), "Open the nested timeline to edit its audio.");

    // Fifty videos with two own-media audio clips each: 100 pass, 102 do not.
    std::vector<Clip> videos, sounds;
    for (int i = 0; i < 51; ++i) {
        const std::string n = std::to_string(i);
        videos.push_back(clipOf("v" + n, MediaKind::video, "m" + n, "g" + n));
        sounds.push_back(clipOf("l" + n, MediaKind::audio, "m" + n, "g" + n));
        sounds.push_back(clipOf("r" + n, MediaKind::audio, "m" + n, "g" + n));
    }
    const Timeline many = timelineWith(videos, sounds);
    std::set<std::string> fifty;
    for (int i = 0; i < 50; ++i) fifty.insert("v" + std::to_string(i));
    EXPECT_EQ(audioToolTargets(many, fifty).size(), 100u);
    fifty.insert("v50");
    EXPECT_EQ(refusalOf([&] { audioToolTargets(many, fifty); }), "Process up to 100 audio clips at a time.");
}

TEST(DuckedMusicClip, TheWorkedExample) {
    Clip music = clipOf("music", MediaKind::audio, "song");
    music.startFrame = 100;
    music.durationFrames = 300;
    music.audioEnvelopeVersion = 1;
    const Clip ducked = duckedMusicClip(music, {{150, 200}}, 30, false, 12, 0.1, 0.35);
    ASSERT_TRUE(ducked.volumeTrack);
    std::vector<std::pair<std::int64_t, double>> keys;
    for (const auto& key : ducked.volumeTrack->keyframes) keys.emplace_back(key.frame, key.value);
    EXPECT_EQ(keys, (std::vector<std::pair<std::int64_t, double>>{{0, 0}, {47, 0}, {50, -12}, {100, -12}, {111, 0}, {300, 0}}));
    EXPECT_TRUE(std::signbit(ducked.volumeTrack->keyframes[0].value));  // a zero weight gives negative zero
    EXPECT_FALSE(ducked.audioEnvelopeVersion);

    EXPECT_EQ(refusalOf([&] { duckedMusicClip(ducked, {}, 30, false, 12, 0.1, 0.35); }),
              "The music already has volume keyframes. Keep them, or explicitly choose to replace its volume automation.");
    const Clip untouched = duckedMusicClip(ducked, {{1000, 1100}}, 30, true, 12, 0.1, 0.35);
    EXPECT_EQ(untouched.volumeTrack, ducked.volumeTrack);  // no speech reaches it: unchanged
    for (double bad : {36.000001, std::nan("")}) {
        EXPECT_EQ(refusalOf([&] { duckedMusicClip(music, {}, 30, false, bad, 0.1, 0.35); }),
                  "Choose audio, reduction 1\u201336 dB, attack 0.02\u20132 s and release 0.02\u20133 s.");
    }
    EXPECT_NO_THROW(duckedMusicClip(music, {}, 30, false, 36, 0.02, 3));
    EXPECT_ANY_THROW(duckedMusicClip(music, {}, 30, false, 12, 0.019, 0.35));

    // Gaps of exactly attack + release frames merge the ranges into one.
    const Clip merged = duckedMusicClip(music, {{150, 160}, {174, 180}}, 30, false, 12, 0.1, 0.35);
    for (const auto& key : merged.volumeTrack->keyframes) {
        if (key.frame > 60 && key.frame < 80) {
            EXPECT_DOUBLE_EQ(key.value, -12) << key.frame;
        }
    }
}

TEST(SourceSecondsRange, FollowsTrimAndSpeed) {
    Clip clip = clipOf("c", MediaKind::audio, "m");
    clip.speed = 2;
    clip.durationFrames = 100;
    clip.trimStartFrame = 30;
    const auto [lower, upper] = sourceSecondsRange(clip, 30);
    EXPECT_DOUBLE_EQ(lower, 1);
    EXPECT_NEAR(upper, 7.667, 0.001);
}

}  // namespace
}  // namespace klavora::editor
