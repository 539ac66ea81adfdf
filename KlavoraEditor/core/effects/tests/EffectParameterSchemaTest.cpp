#include "KlavoraEditor/core/effects/EffectParameterSchema.h"
#include "KlavoraEditor/core/effects/tests/EffectSettings.h"
#include "KlavoraEditor/core/grade/ToneCurve.h"
#include "KlavoraEditor/persistence/package/ProjectFormat.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace klavora::editor {
namespace {

using nlohmann::json;
using EffectParameterSchema::migrate;

Effect schemaOne(const std::string& type, std::map<std::string, EffectSetting> params = {}) {
    return Effect{"E", type, true, std::move(params), 1};
}

using test_support::keyed;
using test_support::value;

double valueOf(const Effect& e, const std::string& key) { return *e.params.at(key).value; }

TEST(EffectParameterSchema, StaticValuesConvertAndClampAsBefore) {
    struct Case {
        std::string type, from;
        std::optional<double> old;
        std::string to;
        double expected;
    };
    for (const Case& c : std::vector<Case>{{"grade.contrast", "amount", 1.25, "contrast", 25},
                                           {"grade.contrast", "amount", 0.3, "contrast", -50},
                                           {"grade.contrast", "amount", std::nullopt, "contrast", 0},
                                           {"grade.exposure", "ev", 1.5, "stops", 1.5},
                                           {"grade.exposure", "ev", 5, "stops", 3},
                                           {"matte.chroma", "keyHue", std::nullopt, "screenHue", 119.88},
                                           {"finish.vignette", "amount", 0.4, "strength", -40}}) {
        Effect e = c.old ? schemaOne(c.type, {{c.from, value(*c.old)}}) : schemaOne(c.type);
        migrate(e);
        EXPECT_EQ(e.paramSchema, 2);
        EXPECT_FALSE(e.params.count(c.from) && c.from != c.to);
        EXPECT_EQ(valueOf(e, c.to), c.expected) << c.type << " " << c.from;
    }
    Effect chroma = schemaOne("matte.chroma", {{"engine", value(1)}});
    migrate(chroma);
    EXPECT_FALSE(chroma.params.count("engine"));
    EXPECT_EQ(chroma.params.size(), 4u);
}

TEST(EffectParameterSchema, KeyframesConvertBehindTheirOldBounds) {
    Effect contrast = schemaOne("grade.contrast", {{"amount", keyed({0.5, 2.0})}});
    migrate(contrast);
    const EffectSetting& c = contrast.params.at("contrast");
    EXPECT_EQ(c.track->keyframes[0].value, -50);
    EXPECT_EQ(c.track->keyframes[1].value, 100);
    EXPECT_EQ(c.sampleClamp, (EffectSampleClamp{-50, 50, std::nullopt, std::nullopt}));

    Effect vignette = schemaOne("finish.vignette", {{"amount", keyed({-1, 0.5})}});
    migrate(vignette);
    EXPECT_EQ(vignette.params.at("strength").track->keyframes[0].value, 100);
    EXPECT_EQ(vignette.params.at("strength").track->keyframes[1].value, -50);
    EXPECT_FALSE(vignette.params.at("strength").sampleClamp);
    Effect wide = schemaOne("finish.vignette", {{"amount", keyed({-1, 3})}});
    migrate(wide);
    EXPECT_EQ(wide.params.at("strength").sampleClamp, (EffectSampleClamp{-100, 100, std::nullopt, std::nullopt}));

    Effect huge = schemaOne("grade.contrast", {{"amount", keyed({1e307, 1})}});
    migrate(huge);
    const EffectSetting& h = huge.params.at("contrast");
    EXPECT_EQ(h.track->keyframes[0].value, 1e307);
    EXPECT_EQ(h.sampleClamp, (EffectSampleClamp{0.5, 1.5, 1.0, 100.0}));
    EXPECT_EQ(h.sampledValue(0, 0), 50);  // converted when sampled
}

TEST(EffectParameterSchema, CurveTextsWheelsAndCurrentEffects) {
    EffectSetting curve;
    curve.string = R"({"master":[{"x":0,"y":0.2},{"x":1,"y":1}],"red":[],"green":[],"blue":[]})";
    Effect tone = schemaOne("grade.toneCurves", {{"curve", curve}});
    migrate(tone);
    ASSERT_TRUE(tone.params.count("shape"));
    EXPECT_EQ(decodeToneCurve(*tone.params.at("shape").string)->master.front().y, 0.2);
    EffectSetting unreadable;
    unreadable.string = "not a curve";
    Effect kept = schemaOne("grade.toneCurves", {{"curve", unreadable}});
    migrate(kept);
    EXPECT_TRUE(kept.params.count("curve"));
    EXPECT_EQ(kept.paramSchema, 2);

    Effect oldest = schemaOne("grade.wheels", {{"lift_x", value(0.5)}});
    migrate(oldest);
    EXPECT_EQ(oldest.paramSchema, 1);
    EXPECT_TRUE(oldest.params.count("lift_x"));

    Effect current{"E", "grade.contrast", true, {{"amount", value(1.25)}}, 2};
    const Effect before = current;
    migrate(current);
    EXPECT_EQ(current, before);
    Effect twice = schemaOne("grade.saturation", {{"amount", value(1.5)}});
    migrate(twice);
    const Effect once = twice;
    migrate(twice);
    EXPECT_EQ(twice, once);
    Effect shadow = schemaOne("finish.shadow", {{"opacity", value(0.5)}});
    migrate(shadow);
    EXPECT_EQ(shadow.paramSchema, 1);
}

TEST(EffectParameterSchema, ProjectsOpenWithUpgradedEffects) {
    // An older clip: a retired kind name and the oldest wheel keys.
    Clip clip;
    clip.effects = std::vector<Effect>{schemaOne("color.wheels", {{"lift_x", value(0.5)}, {"gamma_m", value(1.5)}}),
                                       schemaOne("blur.sharpen", {{"amount", value(1)}})};
    EffectParameterSchema::upgradeLegacyClipEffects(clip);
    const Effect& wheels = clip.effects->at(0);
    EXPECT_EQ(wheels.type, "grade.wheels");
    EXPECT_EQ(wheels.paramSchema, 2);
    EXPECT_EQ(valueOf(wheels, "shadowsX"), 50);
    EXPECT_EQ(valueOf(wheels, "midtonesBrightness"), 50);
    EXPECT_EQ(clip.effects->at(1).type, "texture.sharpen");
    EXPECT_EQ(valueOf(clip.effects->at(1), "strength"), 100);

    // A saved project whose effect is still at schema 1 opens upgraded.
    Timeline timeline;
    timeline.id = "t";
    Track track;
    track.id = "v";
    Clip video;
    video.id = "c";
    video.mediaRef = "m";
    video.durationFrames = 10;
    track.clips = {video};
    timeline.tracks = {track};
    ProjectFormat format = ProjectFormat::fromLegacy({timeline}, "t", std::nullopt, std::nullopt);
    format.timelines[0].tracks[0].clips[0].effects = std::vector<Effect>{schemaOne("grade.exposure", {{"ev", value(1)}})};
    const ProjectFormat read = ProjectFormat::decode(ProjectFormat::encode(format));
    const Effect& upgraded = read.timelines[0].tracks[0].clips[0].effects->at(0);
    EXPECT_EQ(upgraded.paramSchema, 2);
    EXPECT_EQ(valueOf(upgraded, "stops"), 1);
}

} // namespace
} // namespace klavora::editor
