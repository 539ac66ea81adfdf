#include "KlavoraEditor/core/model/Clip.h"
#include "KlavoraEditor/core/model/DecodingError.h"
#include "KlavoraEditor/core/model/tests/ClipSamples.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>

namespace klavora::editor {
namespace {

using nlohmann::json;

json minimal() { return json{{"mediaRef", "M"}, {"startFrame", 10}, {"durationFrames", 20}}; }

json with(json base, const json& patch) {
    base.update(patch);
    return base;
}

std::string failure(const json& in) {
    try {
        (void)in.get<Clip>();
    } catch (const DecodingError& error) {
        return error.what();
    }
    return "";
}

TEST(ClipJson, MinimalObjectGetsDefaultsAndWritesOnlyAlwaysKeys) {
    auto clip = minimal().get<Clip>();
    EXPECT_EQ(clip.id.size(), 36u);
    EXPECT_EQ(clip.mediaType, MediaKind::video);
    EXPECT_EQ(clip.sourceClipType, MediaKind::video);
    EXPECT_EQ(clip.speed, 1);
    EXPECT_TRUE(clip.preservesPitch);
    EXPECT_EQ(clip.volume, 1);
    EXPECT_EQ(clip.transform, Transform{});
    EXPECT_TRUE(clip.crop.isIdentity());
    EXPECT_FALSE(clip.blendMode || clip.effects || clip.textStyle || clip.opacityTrack || clip.audioEnvelopeVersion);

    json out = clip;
    std::vector<std::string> keys;
    for (const auto& item : out.items()) keys.push_back(item.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"crop", "durationFrames", "fadeInCurve", "fadeInFrames", "fadeOutCurve",
                                              "fadeOutFrames", "id", "mediaRef", "mediaType", "opacity",
                                              "preservesPitch", "sourceKind", "speed", "startFrame", "transform",
                                              "trimEndFrame", "trimStartFrame", "volume"}));
    EXPECT_EQ(out.get<Clip>(), clip);
}

TEST(ClipJson, CurrentKeyWinsEvenWhenNullEarlierKeyReadOtherwise) {
    struct Case {
        json patch;
        std::string failure;  // empty: decodes
    };
    for (const auto& c : std::vector<Case>{
             {{{"fadeInInterpolation", "smooth"}}, ""},
             {{{"fadeInCurve", "hold"}, {"fadeInInterpolation", "smooth"}}, ""},
             {{{"typography", nullptr}, {"textStyle", {{"fontName", "X"}}}}, ""},
             {{{"motion", nullptr}, {"textAnimation", json::object()}}, "motion: must not be null"},
             {{{"text", nullptr}, {"textContent", "hi"}}, "text: must not be null"},
             {{{"sourceKind", "sequence"}, {"sourceClipType", "audio"}}, ""},
             {{{"mediaType", "gif"}}, "mediaType: unknown media kind \"gif\""},
             {{{"keyframes", json::array()}}, "keyframes: expected an object, found array"},
             {{{"mediaRef", nullptr}}, "mediaRef: must not be null"},
             {{{"startFrame", "1"}}, "startFrame: expected an integer, found string"},
             {{{"spokenWords", json::array({{{"text", "a"}, {"startFrame", 0}}})}},
              "spokenWords[0].endFrame: required key is missing"},
             {{{"keyframes", {{"opacity", {{"keyframes", json::array({{{"frame", 0}, {"value", 1}}})}}}}}},
              "keyframes.opacity.keyframes[0].interpolationOut: required key is missing"},
             {{{"keyframes", {{"opacity", {{"keyframes", json::array({{{"frame", 0}, {"value", 1}, {"interpolationOut", "ease"}}})}}}}}},
              "keyframes.opacity.keyframes[0].interpolationOut: unknown interpolation \"ease\""},
             {{{"blendMode", "Multiply"}}, "blendMode: unknown blend mode \"Multiply\""},
             {{{"crop", {{"left", 0}, {"top", 0}, {"right", 0}}}}, "crop.bottom: required key is missing"},
             {{{"unknownKey", {1, 2, 3}}}, ""},
         }) {
        EXPECT_EQ(failure(with(minimal(), c.patch)), c.failure) << c.patch.dump();
    }

    auto smooth = with(minimal(), {{"fadeInInterpolation", "smooth"}}).get<Clip>();
    EXPECT_EQ(smooth.fadeInInterpolation, Interpolation::smooth);
    json out = smooth;
    EXPECT_EQ(out["fadeInCurve"], "smooth");
    EXPECT_FALSE(out.contains("fadeInInterpolation"));
    EXPECT_EQ(with(minimal(), {{"fadeInCurve", "hold"}, {"fadeInInterpolation", "smooth"}}).get<Clip>().fadeInInterpolation,
              Interpolation::hold);
    EXPECT_FALSE(with(minimal(), {{"typography", nullptr}, {"textStyle", {{"fontName", "X"}}}}).get<Clip>().textStyle);
    EXPECT_EQ(with(minimal(), {{"sourceKind", "sequence"}, {"sourceClipType", "audio"}}).get<Clip>().sourceClipType,
              MediaKind::sequence);
    EXPECT_EQ(with(minimal(), {{"mediaType", "lottie"}}).get<Clip>().mediaType, MediaKind::retiredAnimation);
}

TEST(ClipJson, EarlierKeysAreRewrittenInTheCurrentForm) {
    json series = {{"keyframes", json::array({{{"frame", 0}, {"value", 0.5}, {"interpolationOut", "linear"}}})}};
    json pair = {{"keyframes", json::array({{{"frame", 0}, {"value", {{"a", 0.1}, {"b", 0.2}}}, {"interpolationOut", "smooth"}}})}};
    json in = with(minimal(), {{"linkGroupId", "L"},
                               {"textContent", "Hello"},
                               {"wordTimings", json::array({{{"text", "Hello"}, {"startFrame", 0}, {"endFrame", 5}}})},
                               {"keyframes", {{"opacity", series}}},
                               {"opacityTrack", {{"keyframes", json::array()}}},
                               {"positionTrack", pair},
                               {"audioPan", 0},
                               {"audioCrossfadeFrames", 0}});
    auto clip = in.get<Clip>();
    ASSERT_TRUE(clip.opacityTrack);
    EXPECT_EQ(clip.opacityTrack->keyframes.size(), 1u);  // from "keyframes", not the top level
    ASSERT_TRUE(clip.positionTrack);
    EXPECT_EQ(clip.positionTrack->keyframes[0].value, (AxisPair{0.1, 0.2}));
    EXPECT_EQ(clip.linkGroupId, "L");

    json out = clip;
    for (const char* retired : {"linkGroupId", "textContent", "wordTimings", "opacityTrack", "positionTrack", "audioPan",
                                "audioCrossfadeFrames"}) {
        EXPECT_FALSE(out.contains(retired)) << retired;
    }
    EXPECT_EQ(out["linkId"], "L");
    EXPECT_EQ(out["text"], "Hello");
    EXPECT_EQ(out["spokenWords"][0]["endFrame"], 5);
    EXPECT_EQ(out["keyframes"]["position"], pair);
    EXPECT_EQ(out["keyframes"].size(), 2u);
    EXPECT_EQ(out.get<Clip>(), clip);

    // "keyframes" null: every series comes from the top level.
    auto fromTop = with(minimal(), {{"keyframes", nullptr}, {"volumeTrack", series}}).get<Clip>();
    EXPECT_TRUE(fromTop.volumeTrack);
}

TEST(ClipJson, TransitionIsShortenedToTheClipAndCurvesAreNormalised) {
    struct Case {
        int64_t clipFrames;
        int64_t expected;
    };
    for (auto c : {Case{20, 20}, Case{40, 30}, Case{0, 30}}) {
        auto clip = with(minimal(), {{"durationFrames", c.clipFrames},
                                     {"incomingTransition", {{"kind", "dipToBlack"}, {"durationFrames", 30}}}})
                        .get<Clip>();
        ASSERT_TRUE(clip.incomingTransition);
        EXPECT_EQ(clip.incomingTransition->durationFrames, c.expected) << c.clipFrames;
    }
    auto dropped = with(minimal(), {{"speedCurve", {{"points", json::array({{{"t", NAN}, {"rate", 1}}})}}}}).get<Clip>();
    EXPECT_FALSE(dropped.speedCurve);
    EXPECT_FALSE(json(dropped).contains("speedCurve"));
    auto ramp = with(minimal(), {{"speedCurve", {{"points", json::array({{{"t", 0.5}, {"rate", 2000}}, {{"t", 0.2}, {"rate", 0.5}}})}}}})
                    .get<Clip>();
    ASSERT_TRUE(ramp.speedCurve);
    EXPECT_EQ(ramp.speedCurve->points,
              (std::vector<SpeedCurve::Point>{{0, 0.5}, {0.2, 0.5}, {0.5, 1000}, {1, 1000}}));
    EXPECT_TRUE(ramp.speedCurve->isValid());
}

TEST(ClipJson, PanAndCrossfadeAreWrittenOnlyWhenSet) {
    Clip clip = minimal().get<Clip>();
    clip.audioPan = 0.25;
    clip.audioCrossfadeFrames = 12;
    json out = clip;
    EXPECT_EQ(out["audioPan"], 0.25);
    EXPECT_EQ(out["audioCrossfadeFrames"], 12);
}

TEST(ClipJson, NotFiniteNumbersAreRefusedInsteadOfWrittenAsNull) {
    auto encode = [](const Clip& c) {
        json out = c;
        return out;
    };
    Clip clip = minimal().get<Clip>();
    clip.opacity = std::numeric_limits<double>::quiet_NaN();
    EXPECT_THROW(encode(clip), EncodingError);
    clip.opacity = 1;
    clip.transform.rotation = INFINITY;
    EXPECT_THROW(encode(clip), EncodingError);
}

TEST(ClipJson, NestedRecordsRoundTripWhole) {
    json in = with(minimal(), {
        {"typography", {{"fontName", "Inter"}, {"fontSize", 40}, {"shadow", {{"blur", 3}}}, {"textCase", "upper"}}},
        {"motion", {{"preset", "rise"}, {"perWordFrames", 12}, {"travel", 0.5}}},
        {"effects", json::array({{{"id", "E1"}, {"type", "finish.shadow"}, {"enabled", false},
                                  {"params", {{"opacity", {{"value", 50}}}, {"lut", {{"string", "a.cube"}}}}},
                                  {"paramSchema", 2}}})},
        {"mask", {{"shape", "ellipse"}, {"cornerRadius", 0.3}}},
        {"blendMode", "colorBurn"},
        {"solidColorHex", "#FF0000"},
        {"solidColorWidth", 64},
        {"audioEnvelopeVersion", 1},
        {"keyframes", {{"crop", {{"keyframes", json::array({{{"frame", 3}, {"value", {{"left", 0.1}, {"top", 0}, {"right", 0}, {"bottom", 0}}}, {"interpolationOut", "hold"}}})}}}}},
    });
    auto clip = in.get<Clip>();
    json out = clip;
    EXPECT_EQ(out["typography"]["fontName"], "Inter");
    EXPECT_EQ(out["typography"]["fontSize"], 40);
    EXPECT_EQ(out["typography"]["shadow"]["blur"], 3);
    EXPECT_EQ(out["typography"]["textCase"], "upper");
    EXPECT_EQ(out["motion"], in["motion"]);
    EXPECT_EQ(out["effects"][0]["params"]["lut"]["string"], "a.cube");
    EXPECT_EQ(out["effects"][0]["enabled"], false);
    EXPECT_EQ(out["mask"]["shape"], "ellipse");
    EXPECT_EQ(out["blendMode"], "colorBurn");
    EXPECT_EQ(out["keyframes"]["crop"], in["keyframes"]["crop"]);
    EXPECT_EQ(out.get<Clip>(), clip);
}

TEST(ClipJson, EveryFieldSurvivesARoundTrip) {
    Clip clip = minimal().get<Clip>();
    fillEveryField(clip);

    json out = clip;
    Clip back = out.get<Clip>();
    EXPECT_EQ(back, clip);
    EXPECT_EQ(json(back), out);
    EXPECT_EQ(out["keyframes"]["scale"], (json{{"keyframes", json::array()}}));  // present but empty
    EXPECT_EQ(out["spokenWords"], json::array());
}

TEST(ClipEquality, FieldByField) {
    Clip a = minimal().get<Clip>();
    Clip b = a;
    EXPECT_EQ(a, b);
    b.effects = std::vector<Effect>{};
    EXPECT_NE(a, b);  // empty list and absent list differ
    b = a;
    b.transform.rotation = -0.0;
    EXPECT_EQ(a, b);
    b = a;
    a.textContent = "e\xCC\x81";  // decomposed é
    b.textContent = "\xC3\xA9";
    EXPECT_EQ(a, b);
    b.opacity = std::nan("");
    EXPECT_NE(a, b);
    b = a;
    b.opacityTrack = ScalarSeries{};
    EXPECT_NE(a, b);
}

} // namespace
} // namespace klavora::editor
