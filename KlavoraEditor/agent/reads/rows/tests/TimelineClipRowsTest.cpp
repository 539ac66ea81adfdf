#include "KlavoraEditor/agent/reads/rows/CaptionGroupSummary.h"
#include "KlavoraEditor/agent/reads/rows/TimelineClipRows.h"
#include "KlavoraEditor/core/model/Clip.h"

#include <gtest/gtest.h>

namespace klavora::editor {
namespace {

using Json = nlohmann::json;

Clip videoClip(const std::string& id, std::int64_t start, std::int64_t duration) {
    Clip clip;
    clip.id = id;
    clip.mediaRef = "asset-" + id;
    clip.startFrame = start;
    clip.durationFrames = duration;
    return clip;
}

Json rowOf(const Clip& clip) { return clipRow(Json(clip), {}); }

TEST(TimelineClipRows, UntouchedClipKeepsOnlyItsIdentityAndFrames) {
    const Json row = rowOf(videoClip("c1", 0, 90));
    EXPECT_EQ(row, (Json{{"id", "c1"}, {"mediaRef", "asset-c1"}, {"frames", {0, 90}}}));
}

TEST(TimelineClipRows, ChangedValuesStayAndNestedDefaultsGo) {
    Clip clip = videoClip("c1", 10, 20);
    clip.transform.centerX = 0.25;
    clip.mediaType = MediaKind::text;
    clip.sourceClipType = MediaKind::text;
    clip.trimStartFrame = 5;
    clip.textContent = "Hello";
    const Json row = rowOf(clip);
    EXPECT_EQ(row["transform"], (Json{{"centerX", 0.25}}));
    EXPECT_EQ(row["mediaType"], "text");
    EXPECT_FALSE(row.contains("sourceKind"));
    EXPECT_FALSE(row.contains("trimStartFrame"));  // text clips carry no trims
    EXPECT_FALSE(row.contains("typography"));      // never styled
    EXPECT_EQ(row["frames"], (Json{10, 30}));
}

TEST(TimelineClipRows, ConstantKeyframeChannelsFoldOrStay) {
    struct Case {
        const char* name;
        std::function<void(Clip&)> setup;
        Json expectedKeyframes;  // null: no keyframes key
        std::function<void(const Json&)> check;
    };
    const std::vector<Case> cases = {
        {"single opacity key folds into the static value",
         [](Clip& c) { c.opacityTrack = ScalarSeries{{{0, 0.5, Interpolation::smooth}}}; }, nullptr,
         [](const Json& row) { EXPECT_EQ(row["opacity"], 0.5); }},
        {"opacity at 1 with static 0.5 stays",
         [](Clip& c) {
             c.opacity = 0.5;
             c.opacityTrack = ScalarSeries{{{0, 1.0, Interpolation::smooth}, {10, 1.0, Interpolation::smooth}}};
         },
         Json{{"opacity", {{0, 1.0}, {10, 1.0}}}}, nullptr},
        {"two unity volume keys go",
         [](Clip& c) { c.volumeTrack = ScalarSeries{{{0, 0.0, Interpolation::smooth}, {5, 0.0, Interpolation::smooth}}}; },
         nullptr, [](const Json& row) { EXPECT_FALSE(row.contains("volume")); }},
        {"-6 dB keys with static volume 1 fold into the volume",
         [](Clip& c) { c.volumeTrack = ScalarSeries{{{0, -6.0, Interpolation::smooth}, {5, -6.0, Interpolation::smooth}}}; },
         nullptr, [](const Json& row) { EXPECT_NEAR(row["volume"].get<double>(), 0.501187, 1e-6); }},
        {"position at the origin goes, off it stays",
         [](Clip& c) { c.positionTrack = PairSeries{{{0, {0.1, 0}, Interpolation::linear}}}; },
         Json{{"position", {{0, 0.1, 0.0, "linear"}}}}, nullptr},
        {"constant crop with a zero static crop becomes the static crop",
         [](Clip& c) { c.cropTrack = CropSeries{{{0, Crop{0.1, 0.2, 0.3, 0.4}, Interpolation::smooth}}}; }, nullptr,
         [](const Json& row) {
             EXPECT_EQ(row["crop"], (Json{{"top", 0.2}, {"right", 0.3}, {"bottom", 0.4}, {"left", 0.1}}));
         }},
        {"volume gain capped at +15 dB and floored at -60 dB",
         [](Clip& c) {
             c.volume = 0.5;
             c.volumeTrack = ScalarSeries{{{0, -80.0, Interpolation::smooth}, {5, 20.0, Interpolation::hold}}};
         },
         Json{{"volume", {{0, 0.0}, {5, 5.623413251903491, "hold"}}}}, nullptr},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        Clip clip = videoClip("c", 0, 20);
        test.setup(clip);
        const Json row = rowOf(clip);
        if (test.expectedKeyframes.is_null())
            EXPECT_FALSE(row.contains("keyframes")) << row.dump();
        else
            EXPECT_EQ(row["keyframes"], test.expectedKeyframes) << row.dump();
        if (test.check) test.check(row);
    }
}

TEST(TimelineClipRows, EffectRowsLeaveOutGradesAndAudio) {
    Clip clip = videoClip("c", 0, 20);
    Effect grade{"g", "grade.exposure", true, {{"stops", EffectSetting{1.0, std::nullopt, std::nullopt, std::nullopt}}}, 2};
    Effect audio{"a", "audio.eq", true, {}, 1};
    clip.effects = std::vector<Effect>{grade, audio};
    EXPECT_FALSE(rowOf(clip).contains("effects"));

    Effect blur{"b", "defocus.gaussian", false, {{"radius", EffectSetting{4.0, std::nullopt, std::nullopt, std::nullopt}}}, 1};
    Effect glow{"w", "finish.glow", true, {}, 1};
    clip.effects = std::vector<Effect>{blur, glow};
    EXPECT_EQ(rowOf(clip)["effects"], (Json::array({{{"type", "defocus.gaussian"}, {"params", {{"radius", 4.0}}}, {"enabled", false}},
                                                    {{"type", "finish.glow"}}})));
}

TEST(TimelineClipRows, LinkedAudioHangsOffThePicture) {
    Clip picture = videoClip("v", 0, 50);
    picture.linkGroupId = "L";
    Clip sound = videoClip("s", 0, 50);
    sound.mediaType = MediaKind::audio;
    sound.sourceClipType = MediaKind::audio;
    sound.mediaRef = picture.mediaRef;
    sound.linkGroupId = "L";
    sound.volume = 0.5;
    LinkedAudioPartners partners = {{"v", {Json(sound), 2}}};
    const Json row = clipRow(Json(picture), partners);
    EXPECT_FALSE(row.contains("linkId"));
    EXPECT_EQ(row["audio"], (Json{{"id", "s"}, {"track", 2}, {"volume", 0.5}}));

    sound.startFrame = 5;
    partners = {{"v", {Json(sound), 2}}};
    EXPECT_EQ(clipRow(Json(picture), partners)["audio"]["frames"], (Json{5, 55}));
}

Json captionRow(const std::string& id, std::int64_t start, std::int64_t end, const std::string& text,
                double height = 0.1, const char* anchor = nullptr) {
    Json row = {{"id", id}, {"captionGroupId", "G"}, {"frames", {start, end}}, {"text", text},
                {"mediaType", "text"}, {"transform", {{"centerY", 0.9 - height / 2}, {"height", height}}}};
    if (anchor) row["typography"] = {{"verticalAnchor", anchor}};
    return row;
}

TEST(CaptionGroupSummary, UniformGroupIsSummarisedWithPreviewAndNote) {
    std::vector<Json> rows;
    for (int i = 0; i < 500; ++i) rows.push_back(captionRow("c" + std::to_string(i), i * 10, i * 10 + 10, "word " + std::to_string(i)));
    auto plain = summariseCaptionGroup("G", rows, std::nullopt, false);
    EXPECT_TRUE(plain.outliers.empty());
    EXPECT_EQ(plain.summary["clipCount"], 500);
    EXPECT_EQ(plain.summary["frameRange"], (Json{0, 5000}));
    EXPECT_EQ(plain.summary["textPreview"], "word 0 … word 499");
    EXPECT_EQ(plain.summary["shared"]["mediaType"], "text");
    EXPECT_TRUE(plain.summary.contains("clipsNote"));

    auto detailed = summariseCaptionGroup("G", rows, std::nullopt, true);
    EXPECT_EQ(detailed.summary["clips"].size(), 200u);
    EXPECT_EQ(detailed.summary["clipsNote"],
              "Showing 200 of 500 caption clips. Window the read with startFrame and endFrame for the rest.");

    auto windowed = summariseCaptionGroup("G", rows, std::pair<std::int64_t, std::int64_t>{1000, 1120}, true);
    EXPECT_EQ(windowed.summary["clips"].size(), 12u);
    EXPECT_EQ(windowed.summary["clipsNote"],
              "Showing 12 of 500 caption clips. Window the read with startFrame and endFrame for the rest.");

    auto outside = summariseCaptionGroup("G", rows, std::pair<std::int64_t, std::int64_t>{9000, 9100}, false);
    EXPECT_FALSE(outside.summary.contains("textPreview"));
    EXPECT_EQ(outside.summary["clipCount"], 500);
}

TEST(CaptionGroupSummary, BottomAnchoredLinesShareThePositionLook) {
    std::vector<Json> rows = {captionRow("a", 0, 10, "one line", 0.1, "bottom"),
                              captionRow("b", 10, 20, "two\nlines", 0.2, "bottom"),
                              captionRow("c", 20, 30, "one again", 0.1, "bottom")};
    auto result = summariseCaptionGroup("G", rows, std::nullopt, false);
    EXPECT_TRUE(result.outliers.empty());
    EXPECT_EQ(result.summary["clipCount"], 3);
    EXPECT_DOUBLE_EQ(result.summary["shared"]["positionY"].get<double>(), 0.9);
    EXPECT_FALSE(result.summary["shared"].contains("transform"));
}

TEST(CaptionGroupSummary, RestyledCaptionIsAnOutlierAndLongTextIsCut) {
    std::vector<Json> rows = {captionRow("a", 0, 10, "x"), captionRow("b", 10, 20, "y"), captionRow("c", 20, 30, "z")};
    rows[1]["opacity"] = 0.5;
    auto result = summariseCaptionGroup("G", rows, std::nullopt, false);
    ASSERT_EQ(result.outliers.size(), 1u);
    EXPECT_EQ(result.outliers[0]["id"], "b");
    EXPECT_EQ(result.summary["clipCount"], 2);

    const std::string seventy(70, 'a');
    auto single = summariseCaptionGroup("G", {captionRow("a", 0, 10, seventy)}, std::nullopt, false);
    EXPECT_EQ(single.summary["textPreview"], std::string(60, 'a') + "…");
}

}  // namespace
}  // namespace klavora::editor
