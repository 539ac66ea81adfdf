#include "KlavoraEditor/core/model/BlendMode.h"
#include "KlavoraEditor/core/model/Clip.h"
#include "KlavoraEditor/core/model/CropRatioLock.h"
#include "KlavoraEditor/core/model/DecodingError.h"
#include "KlavoraEditor/core/model/KeyframeSampling.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace klavora::editor {
namespace {

ScalarSeries tenTwenty(Interpolation first) { return ScalarSeries{{{10, 0.0, first}, {20, 10.0, Interpolation::linear}}}; }

TEST(KeyframeSampling, RuleAtKeysBetweenAndOutside) {
    struct Case {
        Interpolation interpolation;
        int64_t frame;
        double expected;
    };
    for (auto c : std::vector<Case>{
             {Interpolation::linear, 15, 5},   {Interpolation::linear, 10, 0},  {Interpolation::linear, 20, 10},
             {Interpolation::linear, 25, 10},  {Interpolation::linear, 5, 0},   {Interpolation::hold, 10, 0},
             {Interpolation::hold, 19, 0},     {Interpolation::hold, 20, 10},   {Interpolation::smooth, 15, 5},
             {Interpolation::smooth, 12, 1.04},
         }) {
        EXPECT_NEAR(sampleKeyframedScalar(c.frame, tenTwenty(c.interpolation), -1), c.expected, 1e-12)
            << interpolationString(c.interpolation) << " at " << c.frame;
    }
    EXPECT_EQ(sampleKeyframedScalar(3, ScalarSeries{}, 0.7), 0.7);
    ScalarSeries one{{{50, 2.0, Interpolation::hold}}};
    for (int64_t f : {0, 50, 99}) EXPECT_EQ(sampleKeyframedScalar(f, one, 0), 2.0);
    EXPECT_NEAR(sampleKeyframedScalarAtTime(tenTwenty(Interpolation::linear), 12.5, 0), 2.5, 1e-12);
}

TEST(KeyframeSampling, EveryComponentUsesTheSameT) {
    PairSeries pairs{{{0, {0, 10}, Interpolation::linear}, {10, {10, 30}, Interpolation::linear}}};
    EXPECT_EQ(sampleKeyframedPair(5, pairs, {}), (AxisPair{5, 20}));
    CropSeries crops{{{0, {0, 0, 0, 0}, Interpolation::smooth}, {10, {0.4, 0.2, 0.1, 0}, Interpolation::linear}}};
    Crop mid = sampleKeyframedQuad(5, crops, {});
    EXPECT_DOUBLE_EQ(mid.left, 0.2);
    EXPECT_DOUBLE_EQ(mid.top, 0.1);
    EXPECT_DOUBLE_EQ(mid.right, 0.05);
}

TEST(KeyframeSeries, UpsertAndMove) {
    ScalarSeries s{{{0, 1.0, Interpolation::linear}, {10, 2.0, Interpolation::linear}, {20, 3.0, Interpolation::linear}}};
    s.upsert({10, 9.0, Interpolation::hold});
    EXPECT_EQ(s.keyframes.size(), 3u);
    EXPECT_EQ(s.keyframes[1], (Keyframe<double>{10, 9.0, Interpolation::hold}));
    s.upsert({15, 4.0, Interpolation::smooth});
    EXPECT_EQ(s.keyframes[2].frame, 15);

    ScalarSeries before = s;
    s.moveKeyframe(0, 10);  // occupied
    EXPECT_EQ(s, before);
    s.moveKeyframe(10, 10);  // own frame
    EXPECT_EQ(s, before);
    s.moveKeyframe(7, 8);  // no key there
    EXPECT_EQ(s, before);
    s.moveKeyframe(0, 30);  // past its neighbours
    std::vector<int64_t> frames;
    for (const auto& k : s.keyframes) frames.push_back(k.frame);
    EXPECT_EQ(frames, (std::vector<int64_t>{10, 15, 20, 30}));
    EXPECT_EQ(s.keyframes.back().value, 1.0);
}

TEST(ClipKeyframes, LookupAndMoveUseTimelineFrames) {
    Clip clip;
    clip.startFrame = 100;
    clip.durationFrames = 50;
    clip.scaleTrack = PairSeries{{{5, {1, 1}, Interpolation::hold}, {10, {2, 2}, Interpolation::smooth}}};
    EXPECT_EQ(clip.keyframeInterpolation(KeyframedProperty::scale, 105), Interpolation::hold);
    EXPECT_FALSE(clip.keyframeInterpolation(KeyframedProperty::scale, 106));
    EXPECT_FALSE(clip.keyframeInterpolation(KeyframedProperty::opacity, 105));
    clip.moveKeyframe(KeyframedProperty::scale, 105, 120);
    EXPECT_EQ(clip.scaleTrack->keyframes[1].frame, 20);
    clip.moveKeyframe(KeyframedProperty::opacity, 105, 120);  // absent series: nothing
    EXPECT_FALSE(clip.opacityTrack);

    clip.volumeTrack = ScalarSeries{{{0, -6.0, Interpolation::hold}}};
    clip.moveVolumeKeyframe(100, 130, -12);
    EXPECT_EQ(clip.volumeTrack->keyframes, (std::vector<Keyframe<double>>{{30, -12.0, Interpolation::hold}}));
    clip.moveVolumeKeyframe(101, 140, 0);
    EXPECT_EQ(clip.volumeTrack->keyframes.size(), 1u);
}

TEST(KeyframedPropertyNames, TitlesAndRawValues) {
    std::vector<std::string> titles;
    for (auto p : kAllKeyframedProperties) titles.push_back(keyframedPropertyTitle(p));
    EXPECT_EQ(titles, (std::vector<std::string>{"Opacity", "Position", "Scale", "Rotation", "Crop", "Volume"}));
    EXPECT_EQ(keyframedPropertyFromString("crop"), KeyframedProperty::crop);
    EXPECT_FALSE(keyframedPropertyFromString("Crop"));
}

TEST(CropModel, ValidityRegionAndIdentity) {
    EXPECT_TRUE(Crop{}.isIdentity());
    EXPECT_EQ(cropRegion(Crop{}, 1920, 1080), (CropRegion{0, 0, 1920, 1080}));
    EXPECT_EQ(cropRegion(Crop{0.25, 0, 0.25, 0}, 1920, 1080), (CropRegion{480, 0, 960, 1080}));
    EXPECT_FALSE((Crop{0.5, 0, 0.5, 0}.isValid()));
    EXPECT_TRUE((Crop{0.4999, 0, 0.5, 0}.isValid()));
    EXPECT_DOUBLE_EQ(cropRegion(Crop{0.4999, 0, 0.5, 0}, 1000, 100).width, 1.0);
    EXPECT_FALSE((Crop{-0.1, 0, 0, 0}.isValid()));
    EXPECT_FALSE((Crop{std::nan(""), 0, 0, 0}.isValid()));
}

TEST(BlendModes, NamesAndFilters) {
    int withFilter = 0;
    for (BlendMode mode : kAllBlendModes) {
        auto info = blendModeInfo(mode);
        if (mode == BlendMode::normal) {
            EXPECT_FALSE(info.filterName);
        } else {
            ++withFilter;
            EXPECT_TRUE(info.filterName && info.filterName->starts_with("CI"));
        }
        EXPECT_EQ(blendModeFromString(blendModeString(mode)), mode);
    }
    EXPECT_EQ(withFilter, 15);
    EXPECT_EQ(blendModeInfo(BlendMode::colorDodge).displayName, "Color Dodge");
    EXPECT_FALSE(blendModeFromString("Multiply"));
    EXPECT_EQ(kAllCropRatioLocks.front(), CropRatioLock::free);
    EXPECT_EQ(kAllCropRatioLocks.back(), CropRatioLock::r21x9);
    EXPECT_EQ(cropRatioLockLabel(CropRatioLock::free), "Custom");
    EXPECT_EQ(cropRatioLockRatio(CropRatioLock::r9x16), 0.5625);
}

TEST(TransformJson, CentreAndEarlierEdgeForm) {
    using nlohmann::json;
    struct Case {
        json in;
        double centerX;
        double centerY;
    };
    for (const auto& c : std::vector<Case>{
             {json::object(), 0.5, 0.5},
             {{{"x", 0.1}, {"y", 0.2}, {"width", 0.5}, {"height", 0.25}}, 0.35, 0.325},
             {{{"x", 0.1}}, 0.6, 0.5},
             {{{"centerX", 0.7}, {"x", 0.1}}, 0.7, 0.5},
             {{{"centerX", nullptr}, {"x", 0.1}}, 0.6, 0.5},
         }) {
        auto t = c.in.get<Transform>();
        EXPECT_DOUBLE_EQ(t.centerX, c.centerX) << c.in.dump();
        EXPECT_DOUBLE_EQ(t.centerY, c.centerY) << c.in.dump();
        json out = t;
        EXPECT_EQ(out.size(), 7u);
        EXPECT_FALSE(out.contains("x"));
    }
    const json badRotation = {{"rotation", "90"}};
    EXPECT_THROW((void)badRotation.get<Transform>(), DecodingError);
    Transform a;
    Transform b;
    b.rotation = -0.0;
    EXPECT_EQ(a, b);
    EXPECT_EQ(a.hash(), b.hash());
}

} // namespace
} // namespace klavora::editor
