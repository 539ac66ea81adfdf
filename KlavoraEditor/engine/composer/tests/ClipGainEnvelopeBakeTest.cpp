#include "KlavoraEditor/engine/composer/ClipGainEnvelopeBake.h"
#include "KlavoraEditor/engine/composer/NestPlan.h"

#include <gtest/gtest.h>

#include <cmath>

namespace klavora::editor {
namespace {

Clip sourceClip(std::int64_t duration) {
    Clip c;
    c.id = "c";
    c.mediaRef = "m";
    c.mediaType = MediaKind::audio;
    c.sourceClipType = MediaKind::audio;
    c.durationFrames = duration;
    return c;
}

std::vector<std::pair<std::int64_t, double>> keysOf(const Clip& clip) {
    std::vector<std::pair<std::int64_t, double>> out;
    if (clip.volumeTrack)
        for (const auto& key : clip.volumeTrack->keyframes) out.emplace_back(key.frame, key.value);
    return out;
}

TEST(ClipGainEnvelopeBake, TheWindowKeepsTheSourcesCurve) {
    Clip fading = sourceClip(100);
    fading.fadeInFrames = 20;
    fading.fadeOutFrames = 10;
    fading.audioCrossfadeFrames = 12;
    Clip keyed = sourceClip(100);
    keyed.volumeTrack = ScalarSeries{{{0, -6, Interpolation::linear}, {50, 0, Interpolation::linear}, {50, -12, Interpolation::linear},
                                      {200, 6, Interpolation::linear}}};
    struct Case {
        const char* name;
        Clip source;
        std::int64_t head, kept, leadIn;
        std::vector<std::pair<std::int64_t, double>> keys;
    };
    const double half = 20 * std::log10(0.5);
    const double between = 20 * std::log10((std::pow(10, -6 / 20.0) + std::pow(10, -12 / 20.0)) / 2);
    Clip noFadeOut = fading;
    noFadeOut.fadeOutFrames = 0;
    const std::vector<Case> cases = {
        {"fade in, whole clip", noFadeOut, 0, 100, 0, {{0, -60}, {20, 0}, {100, 0}}},
        {"fade in, head cut", noFadeOut, 10, 90, 0, {{0, half}, {10, 0}, {90, 0}}},
        {"fade out, tail cut", fading, 0, 95, 0, {{0, -60}, {20, 0}, {90, 0}, {95, half}}},
        // Keys past the clip are ignored for the breakpoints; of two on frame 50 the later one counts;
        // between breakpoints the gain (not the level) is interpolated.
        {"keys", keyed, 25, 50, 0, {{0, between}, {25, -12}, {50, between}}},
        // A lead-in longer than the clip rises over the whole clip.
        {"lead-in limited", sourceClip(30), 15, 15, 40, {{0, half}, {15, 0}}},
    };
    for (const auto& c : cases) {
        Clip target = c.source;
        target.durationFrames = c.kept;
        const Clip baked = bakeClipGainEnvelope(c.source, target, c.head, c.leadIn);
        const auto keys = keysOf(baked);
        ASSERT_EQ(keys.size(), c.keys.size()) << c.name;
        for (std::size_t i = 0; i < keys.size(); ++i) {
            EXPECT_EQ(keys[i].first, c.keys[i].first) << c.name << " key " << i;
            EXPECT_NEAR(keys[i].second, c.keys[i].second, 0.01) << c.name << " key " << i;
        }
        EXPECT_EQ(baked.fadeInFrames, 0) << c.name;
        EXPECT_EQ(baked.fadeOutFrames, 0) << c.name;
        EXPECT_EQ(baked.audioCrossfadeFrames, 0) << c.name;
        EXPECT_EQ(baked.audioEnvelopeVersion, 1) << c.name;
        EXPECT_EQ(baked.durationFrames, c.kept) << c.name;
    }
    Clip silent = fading;
    silent.volume = 0;
    EXPECT_FALSE(bakeClipGainEnvelope(silent, silent, 0, 0).volumeTrack);
    // The keys carry the gain relative to the clip's volume, which stays.
    Clip loud = noFadeOut;
    loud.volume = 2;
    const Clip bakedLoud = bakeClipGainEnvelope(loud, loud, 10, 0);
    EXPECT_EQ(bakedLoud.volume, 2);
    EXPECT_NEAR(bakedLoud.volumeTrack->keyframes.front().value, half, 0.01);

    EXPECT_EQ(interpolateGainAt(5, {}, {}), 0);
    EXPECT_EQ(interpolateGainAt(-3, {0, 10}, {0.2, 1}), 0.2);
    EXPECT_EQ(interpolateGainAt(12, {0, 10}, {0.2, 1}), 1);
    EXPECT_NEAR(interpolateGainAt(5, {0, 10}, {0.2, 1}), 0.6, 1e-12);
}

// A nest whose window starts inside a crossfade: the incoming clip keeps its rise and the handle
// its fall from where the window starts, instead of starting them again or losing the crossfade.
TEST(ClipGainEnvelopeBake, ANestCuttingACrossfadeKeepsItsLevels) {
    Timeline child;
    child.id = "child";
    child.fps = 30;
    Track lane;
    lane.id = "A1";
    lane.type = MediaKind::audio;
    Clip outgoing = sourceClip(30);
    outgoing.id = "out";
    outgoing.trimEndFrame = 60;  // source left for the handle
    Clip incoming = sourceClip(60);
    incoming.id = "in";
    incoming.startFrame = 30;
    incoming.audioCrossfadeFrames = 30;
    lane.clips = {outgoing, incoming};
    child.tracks.push_back(lane);
    Clip nest = sourceClip(45);
    nest.id = "n";
    nest.mediaRef = "child";
    nest.sourceClipType = MediaKind::sequence;
    nest.mediaType = MediaKind::sequence;
    nest.startFrame = 100;
    nest.trimStartFrame = 45;

    const auto flat = NestPlan::flatten(nest, child, false);
    ASSERT_EQ(flat.audioTracks.size(), 2u);
    EXPECT_TRUE(flat.hasIndependentAudioCrossfades);
    ASSERT_EQ(flat.audioTracks[0].size(), 1u);
    const Clip& rising = flat.audioTracks[0][0];
    EXPECT_EQ(rising.id, "n/in");
    EXPECT_EQ(rising.startFrame, 100);
    EXPECT_EQ(rising.audioCrossfadeFrames, 0);
    const double half = 20 * std::log10(0.5);
    EXPECT_EQ(keysOf(rising).front().first, 0);
    EXPECT_NEAR(keysOf(rising).front().second, half, 0.01);
    EXPECT_EQ(keysOf(rising)[1].first, 15);
    EXPECT_NEAR(keysOf(rising)[1].second, 0, 0.01);
    const Clip& handle = flat.audioTracks[1][0];
    EXPECT_EQ(handle.startFrame, 100);
    EXPECT_EQ(handle.durationFrames, 15);
    EXPECT_EQ(handle.fadeOutFrames, 0);
    EXPECT_NEAR(keysOf(handle).front().second, half, 0.01);
    EXPECT_EQ(keysOf(handle).back().second, -60);
}

}  // namespace
}  // namespace klavora::editor
