#include "KlavoraEditor/persistence/package/ProjectFormat.h"
#include "KlavoraEditor/persistence/package/tests/ProjectSamples.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

using namespace klavora::editor;
using namespace packagetest;

namespace {

std::string verdict(const ProjectFormat& project) {
    try {
        ProjectFormat::validate(project);
        return "ok";
    } catch (const std::exception& e) {
        return e.what();
    }
}

Clip& firstClip(ProjectFormat& p) { return p.timelines[0].tracks[0].clips[0]; }
Clip& audioClip(ProjectFormat& p) { return p.timelines[0].tracks[1].clips[0]; }

Effect boundedEffect(const std::string& type, const std::string& param, double value) {
    Effect effect;
    effect.type = type;
    EffectSetting setting;
    setting.value = value;
    effect.params[param] = setting;
    return effect;
}

}  // namespace

TEST(ProjectValidation, RulesAndMessages) {
    struct Case { const char* name; std::function<void(ProjectFormat&)> change; std::string message; };
    const std::vector<Case> cases = {
        {"valid", [](ProjectFormat&) {}, "ok"},
        {"no timelines", [](ProjectFormat& p) { p.timelines.clear(); }, "project carries no timelines"},
        {"mixed fps", [](ProjectFormat& p) { p.timelines[1].fps = 25; }, "project mixes timeline frame rates; every timeline must share one FPS"},
        {"fps 0", [](ProjectFormat& p) { for (auto& t : p.timelines) t.fps = 0; }, "timeline 'T1' names an unsupported frame rate"},
        {"fps 121", [](ProjectFormat& p) { for (auto& t : p.timelines) t.fps = 121; }, "timeline 'T1' names an unsupported frame rate"},
        {"width 16385", [](ProjectFormat& p) { p.timelines[1].width = 16385; }, "timeline 'T2' declares invalid dimensions"},
        {"duplicate timeline", [](ProjectFormat& p) { p.timelines[1].id = "T1"; }, "project carries an empty or duplicate timeline id"},
        {"same track id in two timelines", [](ProjectFormat&) {}, "ok"},
        {"duplicate track", [](ProjectFormat& p) { p.timelines[0].tracks[1].id = "V1"; }, "timeline 'T1' carries an empty or duplicate track id"},
        {"duplicate clip across timelines", [](ProjectFormat& p) { p.timelines[1].tracks[0].clips[0].id = "T1-c0"; },
         "timeline 'T2' carries an empty or duplicate clip id (clip ids are unique across the whole project)"},
        {"audio on video track", [](ProjectFormat& p) { firstClip(p).mediaType = MediaKind::audio; }, "clip 'T1-c0' and track 'V1' are incompatible"},
        {"video on audio track", [](ProjectFormat& p) { audioClip(p).mediaType = MediaKind::video; }, "clip 'T1-a0' and track 'A1' are incompatible"},
        {"video on image track", [](ProjectFormat& p) { p.timelines[0].tracks[0].type = MediaKind::image; }, "ok"},
        {"overlap", [](ProjectFormat& p) { p.timelines[0].tracks[0].clips[1].startFrame = 29; }, "track 'V1' holds out-of-order or overlapping clips"},
        {"touching", [](ProjectFormat& p) { p.timelines[0].tracks[0].clips[1].startFrame = 30; }, "ok"},
        {"zero duration", [](ProjectFormat& p) { firstClip(p).durationFrames = 0; }, "clip 'T1-c0' declares an invalid frame range"},
        {"negative video trim", [](ProjectFormat& p) { firstClip(p).trimStartFrame = -1; }, "clip 'T1-c0' declares invalid trim or fade values"},
        {"negative image trim", [](ProjectFormat& p) { firstClip(p).mediaType = MediaKind::image; firstClip(p).trimStartFrame = -5; }, "ok"},
        {"fades fill clip", [](ProjectFormat& p) { firstClip(p).fadeInFrames = 10; firstClip(p).fadeOutFrames = 20; }, "ok"},
        {"fades overflow", [](ProjectFormat& p) { firstClip(p).fadeInFrames = 11; firstClip(p).fadeOutFrames = 20; }, "clip 'T1-c0' places fades outside its duration"},
        {"speed 0", [](ProjectFormat& p) { firstClip(p).speed = 0; }, "clip 'T1-c0' declares invalid numeric properties"},
        {"speed 1000", [](ProjectFormat& p) { firstClip(p).speed = 1000; }, "ok"},
        {"volume max", [](ProjectFormat& p) { firstClip(p).volume = 5.623413251903491; }, "ok"},
        {"volume 5.7", [](ProjectFormat& p) { firstClip(p).volume = 5.7; }, "clip 'T1-c0' declares invalid numeric properties"},
        {"volume key -61", [](ProjectFormat& p) { firstClip(p).volumeTrack = ScalarSeries{{{0, -61.0, Interpolation::linear}}}; }, "clip 'T1-c0' declares invalid numeric properties"},
        {"opacity NaN", [](ProjectFormat& p) { firstClip(p).opacity = std::nan(""); }, "clip 'T1-c0' declares invalid numeric properties"},
        {"pan on audio", [](ProjectFormat& p) { audioClip(p).audioPan = 0.5; }, "ok"},
        {"pan on video", [](ProjectFormat& p) { firstClip(p).audioPan = 0.5; }, "clip 'T1-c0' declares invalid audio pan or crossfade values"},
        {"crossfade on nested audio", [](ProjectFormat& p) { audioClip(p).audioCrossfadeFrames = 5; audioClip(p).sourceClipType = MediaKind::sequence; }, "clip 'T1-a0' declares invalid audio pan or crossfade values"},
        {"envelope 2", [](ProjectFormat& p) { audioClip(p).audioEnvelopeVersion = 2; }, "clip 'T1-a0' declares invalid audio pan or crossfade values"},
        {"solid width without hex", [](ProjectFormat& p) { firstClip(p).solidColorWidth = 0; }, "ok"},
        {"solid hex 3", [](ProjectFormat& p) { firstClip(p).solidColorHex = " #abc\n"; }, "ok"},
        {"solid hex 8", [](ProjectFormat& p) { firstClip(p).solidColorHex = "11223344"; }, "ok"},
        {"solid hex 4", [](ProjectFormat& p) { firstClip(p).solidColorHex = "#abcd"; }, "clip 'T1-c0' declares an unparsable solid-color value"},
        {"solid one dimension", [](ProjectFormat& p) { firstClip(p).solidColorHex = "#fff"; firstClip(p).solidColorWidth = 10; }, "clip 'T1-c0' declares invalid solid-color dimensions"},
        {"transform far", [](ProjectFormat& p) { firstClip(p).transform.centerX = 100.5; }, "clip 'T1-c0' declares invalid transform geometry"},
        {"rotation key", [](ProjectFormat& p) { firstClip(p).rotationTrack = ScalarSeries{{{0, 3601.0, Interpolation::linear}}}; }, "clip 'T1-c0' declares invalid transform geometry"},
        {"crop sum", [](ProjectFormat& p) { firstClip(p).crop.left = 0.5; firstClip(p).crop.right = 0.5; }, "clip 'T1-c0' declares invalid crop geometry"},
        {"key at duration", [](ProjectFormat& p) { firstClip(p).opacityTrack = ScalarSeries{{{0, 1.0, Interpolation::linear}, {30, 0.5, Interpolation::linear}}}; }, "ok"},
        {"keys on one frame", [](ProjectFormat& p) { firstClip(p).opacityTrack = ScalarSeries{{{3, 1.0, Interpolation::linear}, {3, 0.5, Interpolation::linear}}}; }, "clip 'T1-c0' declares invalid or unordered keyframes"},
        {"words on video", [](ProjectFormat& p) { firstClip(p).wordTimings = std::vector<WordCue>{}; }, "clip 'T1-c0' places word timings outside its duration"},
        {"shadow opacity", [](ProjectFormat& p) { firstClip(p).effects = std::vector<Effect>{boundedEffect("finish.shadow", "opacity", 150)}; }, "clip 'T1-c0' declares finish.shadow opacity 150.0, outside 0.0...100.0"},
        {"motion blur", [](ProjectFormat& p) { firstClip(p).effects = std::vector<Effect>{boundedEffect("finish.motionBlur", "shutterAngle", 360.5)}; }, "clip 'T1-c0' declares finish.motionBlur shutterAngle 360.5, outside 0.0...360.0"},
        {"self nesting", [](ProjectFormat& p) { firstClip(p).sourceClipType = MediaKind::sequence; firstClip(p).mediaRef = "T1"; }, "timeline 'T1' nests itself through a cycle"},
        {"mutual nesting", [](ProjectFormat& p) {
             firstClip(p).sourceClipType = MediaKind::sequence; firstClip(p).mediaRef = "T2";
             auto& other = p.timelines[1].tracks[0].clips[0];
             other.sourceClipType = MediaKind::sequence; other.mediaRef = "T1"; }, "timeline 'T1' nests itself through a cycle"},
        {"unknown nested id", [](ProjectFormat& p) { firstClip(p).sourceClipType = MediaKind::sequence; firstClip(p).mediaRef = "nowhere"; }, "ok"},
        {"active id names nothing", [](ProjectFormat& p) { p.activeTimelineId = "nothing"; }, "ok"},
    };
    for (const auto& c : cases) {
        auto project = sampleProject();
        c.change(project);
        EXPECT_EQ(verdict(project), c.message) << c.name;
    }
}

TEST(ProjectValidation, DeepNestingChainsDoNotRecurse) {
    ProjectFormat project;
    const int depth = 5000;
    for (int i = 0; i < depth; ++i) {
        Timeline t;
        t.id = "N" + std::to_string(i);
        Track track;
        track.id = "V";
        if (i + 1 < depth) {
            auto clip = sampleClip("n" + std::to_string(i), 0, 10);
            clip.sourceClipType = MediaKind::sequence;
            clip.mediaRef = "N" + std::to_string(i + 1);
            track.clips.push_back(clip);
        }
        t.tracks.push_back(track);
        project.timelines.push_back(t);
    }
    EXPECT_EQ(verdict(project), "ok");
    auto& last = project.timelines.back().tracks[0];
    auto back = sampleClip("back", 0, 10);
    back.sourceClipType = MediaKind::sequence;
    back.mediaRef = "N0";
    last.clips.push_back(back);
    EXPECT_EQ(verdict(project), "timeline 'N0' nests itself through a cycle");
}
