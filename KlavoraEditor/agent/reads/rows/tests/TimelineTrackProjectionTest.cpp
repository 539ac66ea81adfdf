#include "KlavoraEditor/agent/reads/rows/JsonDumpText.h"
#include "KlavoraEditor/agent/reads/rows/TimelineTrackProjection.h"
#include "KlavoraEditor/engine/session/tests/SessionTestSupport.h"

#include <gtest/gtest.h>

#include <limits>

namespace klavora::editor {
namespace {

using Json = nlohmann::json;

using test_support::makeClip;
using test_support::makeTrack;

TEST(TimelineTrackProjection, LinkedSoundFoldsIntoItsPictureAndTracksShowWhatDiffers) {
    Clip picture = makeClip("v", 0, 30);
    Clip sound = makeClip("s", 0, 30, MediaKind::audio);
    sound.mediaRef = picture.mediaRef;
    picture.linkGroupId = sound.linkGroupId = "L";
    Timeline timeline;
    timeline.tracks = {makeTrack("t0", {picture}), makeTrack("t1", {}), makeTrack("t2", {sound}, MediaKind::audio)};
    timeline.tracks[1].syncLocked = false;
    const Json rows = projectTimelineTracks(timeline, false);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0]["clips"][0]["audio"]["id"], "s");
    EXPECT_EQ(rows[0]["label"], "V2");
    EXPECT_EQ(rows[0]["trackId"], "t0");
    EXPECT_FALSE(rows[0].contains("syncLocked"));
    EXPECT_FALSE(rows[0].contains("laneHeight"));
    EXPECT_EQ(rows[1]["syncLocked"], false);
    EXPECT_FALSE(rows[2].contains("clips"));
    EXPECT_EQ(rows[2]["linkedClips"], 1);
    EXPECT_EQ(rows[2]["label"], "A1");
}

TEST(TimelineTrackProjection, ThreeMembersOrTwoSoundsAreNotFolded) {
    Clip a = makeClip("a", 0, 10, MediaKind::audio), b = makeClip("b", 0, 10, MediaKind::audio);
    a.linkGroupId = b.linkGroupId = "L";
    Timeline timeline;
    timeline.tracks = {makeTrack("t0", {a}, MediaKind::audio), makeTrack("t1", {b}, MediaKind::audio)};
    auto rows = projectTimelineTracks(timeline, false);
    EXPECT_EQ(rows[0]["clips"].size(), 1u);
    EXPECT_EQ(rows[1]["clips"].size(), 1u);

    Clip v = makeClip("v", 0, 10);
    v.linkGroupId = "L";
    timeline.tracks.insert(timeline.tracks.begin(), makeTrack("tv", {v}));
    rows = projectTimelineTracks(timeline, false);
    EXPECT_FALSE(rows[0]["clips"][0].contains("audio"));
    EXPECT_EQ(rows[1]["clips"].size(), 1u);
}

TEST(TimelineTrackProjection, WindowListsTouchingClipsAndCountsTheRest) {
    Timeline timeline;
    timeline.tracks = {makeTrack("t0", {makeClip("a", 0, 30), makeClip("b", 50, 30)}), makeTrack("t1", {makeClip("c", 0, 30), makeClip("d", 20, 60)})};
    const Json rows = projectTimelineTracks(timeline, std::pair<std::int64_t, std::int64_t>{30, 50}, false);
    EXPECT_FALSE(rows[0].contains("clips"));
    EXPECT_EQ(rows[0]["totalClips"], 2);
    EXPECT_EQ(rows[0]["gaps"], (Json{{30, 50}}));
    ASSERT_EQ(rows[1]["clips"].size(), 1u);
    EXPECT_EQ(rows[1]["clips"][0]["id"], "d");
    EXPECT_FALSE(rows[1].contains("gaps"));  // [0, 30] and [20, 80] overlap
}

TEST(TimelineTrackProjection, CaptionsAreSummarisedAndGradesShowAsColor) {
    Clip title = makeClip("t", 0, 10, MediaKind::text);
    Clip c1 = makeClip("c1", 0, 10, MediaKind::text), c2 = makeClip("c2", 10, 10, MediaKind::text);
    c1.captionGroupId = c2.captionGroupId = "G";
    c1.mediaRef = c2.mediaRef = "";  // captions play no media
    c1.textContent = "hello";
    c2.textContent = "there";
    Clip graded = makeClip("g", 0, 10);
    graded.effects = std::vector<Effect>{{"e", "grade.exposure", true, {{"stops", EffectSetting{0.5, std::nullopt, std::nullopt, std::nullopt}}}, 2}};
    Timeline timeline;
    timeline.tracks = {makeTrack("cap", {c1, c2}), makeTrack("pic", {graded, title})};
    const Json rows = projectTimelineTracks(timeline, false);
    EXPECT_FALSE(rows[0].contains("clips"));
    EXPECT_EQ(rows[0]["captionGroups"][0]["clipCount"], 2);
    EXPECT_FALSE(rows[0].contains("gaps"));
    EXPECT_EQ(rows[1]["clips"][0]["color"], (Json{{"adjustments", {{"exposure", 0.5}}}}));
}


// A timeline with a little of everything a row can hold: plain clips with changed members, texts
// that need escaping, a linked pair, keyframes, effects and grades, captions with an outlier, a
// hidden and a muted track.
Timeline everything() {
    Clip plain = makeClip("plain", 200, 40);
    plain.speed = 1.5;
    plain.volume = 0.3333333333333333;
    plain.opacity = 0.25;
    plain.transform.centerX = 0.1;
    plain.transform.flipVertical = true;
    plain.crop.left = 0.05;
    plain.fadeInFrames = 4;
    plain.fadeInInterpolation = Interpolation::linear;
    plain.audioPan = -0.5;
    plain.trimStartFrame = 7;
    plain.blendMode = BlendMode::screen;
    plain.solidColorHex = "#FF00AA";
    plain.solidColorWidth = 640;
    Clip title = makeClip("title", 0, 90, MediaKind::text);
    title.textContent = "Quote \" back\\slash / tab\t bell\x07 del\x7f caf\xc3\xa9 \xf0\x9f\x8e\xac";
    title.textStyle = TextStyle();
    title.textStyle->fontSize = 72;
    title.sourceClipType = MediaKind::video;
    Clip picture = makeClip("v", 0, 30);
    Clip sound = makeClip("s", 0, 30, MediaKind::audio);
    sound.mediaRef = picture.mediaRef;
    picture.linkGroupId = sound.linkGroupId = "L";
    sound.volume = 0.5;
    Clip keyed = makeClip("keyed", 40, 50);
    keyed.opacityTrack = ScalarSeries{{{0, 0.2, Interpolation::linear}, {10, 0.9, Interpolation::smooth}}};
    Clip graded = makeClip("graded", 100, 10);
    graded.effects = std::vector<Effect>{{"e", "grade.exposure", true, {{"stops", EffectSetting{0.5, std::nullopt, std::nullopt, std::nullopt}}}, 2}};
    Clip c1 = makeClip("c1", 0, 10, MediaKind::text), c2 = makeClip("c2", 10, 10, MediaKind::text),
         c3 = makeClip("c3", 20, 10, MediaKind::text);
    for (Clip* c : {&c1, &c2, &c3}) {
        c->captionGroupId = "G";
        c->mediaRef = "";
        c->textContent = "line " + c->id;
    }
    c3.textStyle = TextStyle();
    c3.textStyle->fontSize = 200;  // restyled: listed on its own
    Timeline timeline;
    timeline.tracks = {makeTrack("t0", {picture, keyed, graded, plain}), makeTrack("t1", {title, makeClip("late", 300, 5)}),
                       makeTrack("cap", {c1, c2, c3}), makeTrack("t3", {sound}, MediaKind::audio),
                       makeTrack("t4", {makeClip("m", 5, 5, MediaKind::audio)}, MediaKind::audio)};
    timeline.tracks[1].hidden = true;
    timeline.tracks[4].muted = true;
    timeline.tracks[4].syncLocked = false;
    return timeline;
}

TEST(TimelineTrackProjection, RowsWrittenAsTextAreTheBytesOfTheirJsonDump) {
    const Timeline timeline = everything();
    const FrameWindow windows[] = {std::nullopt, std::pair<std::int64_t, std::int64_t>{0, 50},
                                   std::pair<std::int64_t, std::int64_t>{25, 45}, std::pair<std::int64_t, std::int64_t>{500, 600}};
    for (const FrameWindow& window : windows) {
        for (bool captions : {false, true}) {
            std::string text;
            appendTimelineTracksText(text, timeline, window, captions);
            EXPECT_EQ(text, projectTimelineTracks(timeline, window, captions).dump()) << captions;
        }
    }
    for (const Track& track : timeline.tracks)
        for (const Clip& clip : track.clips) {
            std::string text;
            appendClipRowText(text, clip, {});
            EXPECT_EQ(text, clipRow(clip, {}).dump()) << clip.id;
        }

    Timeline broken = timeline;
    broken.tracks[0].clips[3].mediaRef = "bad \xc3\x28 byte";  // not UTF-8: refused like the strict dump
    std::string ignored;
    EXPECT_THROW(appendTimelineTracksText(ignored, broken, std::nullopt, false), std::exception);
    EXPECT_THROW(projectTimelineTracks(broken, false).dump(-1, ' ', false, Json::error_handler_t::strict), std::exception);
}

TEST(JsonDumpText, StringsAndNumbersAreWrittenAsTheDumpWritesThem) {
    const std::string strings[] = {"", "plain", "a/b", "\"\\", std::string("nul\0in", 6), "\x01\x1f\x7f\b\f\n\r\t",
                                   "\xc3\xa9\xe2\x82\xac\xf0\x9f\x8e\xac", "\xef\xbf\xbf", "\xf4\x8f\xbf\xbf"};
    for (const std::string& value : strings) {
        std::string text;
        appendDumpString(text, value);
        EXPECT_EQ(text, Json(value).dump(-1, ' ', false, Json::error_handler_t::strict)) << value;
    }
    for (const char* invalid : {"\x80", "\xc0\xaf", "\xe0\x80\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80", "\xe2\x82", "\xff"}) {
        std::string text;
        EXPECT_THROW(appendDumpString(text, invalid), std::exception) << invalid;
        EXPECT_THROW(Json(std::string(invalid)).dump(-1, ' ', false, Json::error_handler_t::strict), std::exception);
    }
    for (double value : {0.0, -0.0, 1.0, 0.1, 1.5, 1e21, 1e-7, 123456789.125, -2.5e-300, 0.3333333333333333}) {
        std::string text;
        appendDumpNumber(text, value);
        EXPECT_EQ(text, Json(value).dump()) << value;
    }
    for (std::int64_t value : {std::int64_t{0}, std::int64_t{-1}, std::numeric_limits<std::int64_t>::min(),
                               std::numeric_limits<std::int64_t>::max()}) {
        std::string text;
        appendDumpInteger(text, value);
        EXPECT_EQ(text, Json(value).dump());
    }
}

}  // namespace
}  // namespace klavora::editor
