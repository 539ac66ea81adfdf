#include "KlavoraEditor/engine/delivery/CaptionFileDelivery.h"
#include "KlavoraEditor/engine/delivery/CaptionFileWriter.h"

#include <gtest/gtest.h>

namespace klavora::editor {
namespace {

using namespace CaptionFileText;

Clip caption(const std::string& group, int64_t start, int64_t length, const std::string& text) {
    Clip clip;
    clip.id = group + "-" + std::to_string(start);
    clip.mediaType = MediaKind::text;
    clip.sourceClipType = MediaKind::text;
    clip.startFrame = start;
    clip.durationFrames = length;
    clip.captionGroupId = group;
    clip.textContent = text;
    return clip;
}

Timeline timelineOf(std::vector<std::vector<Clip>> tracks, int64_t fps = 30) {
    Timeline timeline;
    timeline.id = "main";
    timeline.fps = fps;
    for (auto& clips : tracks) {
        Track track;
        track.type = MediaKind::text;
        track.clips = std::move(clips);
        timeline.tracks.push_back(std::move(track));
    }
    return timeline;
}

TEST(CaptionFileText, CleansTextAndTimestamps) {
    EXPECT_EQ(preparedCueText("  one\r\ntwo\t \n\n\x01three --> four\u2028five "), "one\ntwo\nthree -> four\nfive");
    EXPECT_EQ(preparedCueText(" \t \x7f"), "");
    EXPECT_EQ(neutralizeCueArrows("a---> b - c-"), "a-> b - c-");
    EXPECT_EQ(captionTimestamp(3'723'400, '.'), "01:02:03.400");
    EXPECT_EQ(captionTimestamp(3'723'400, ','), "01:02:03,400");
    EXPECT_EQ(captionTimestamp(-5, ','), "00:00:00,000");
    EXPECT_EQ(captionTimestamp(360'000'000, '.'), "100:00:00.000");
}

TEST(CaptionFileText, WritesSubRipAndWebVTT) {
    const std::vector<CaptionFileCue> cues = {{0, 1000, "a < b & c", std::nullopt},
                                              {1000, 2000, " \t ", std::nullopt},
                                              {2000, 3500, "two\nlines", std::nullopt}};
    EXPECT_EQ(writeCaptionFile(cues, CaptionFileFormat::srt, false),
              "1\r\n00:00:00,000 --> 00:00:01,000\r\na < b & c\r\n\r\n"
              "2\r\n00:00:02,000 --> 00:00:03,500\r\ntwo\r\nlines\r\n\r\n");
    EXPECT_EQ(writeCaptionFile(cues, CaptionFileFormat::webVTT, false),
              "WEBVTT\n\n00:00:00.000 --> 00:00:01.000\na &lt; b &amp; c\n\n00:00:02.000 --> 00:00:03.500\ntwo\nlines\n\n");
    EXPECT_EQ(writeCaptionFile({}, CaptionFileFormat::webVTT, false), "WEBVTT\n\n");
    EXPECT_EQ(writeCaptionFile({}, CaptionFileFormat::srt, false), "");
}

TEST(CaptionFileText, WordTimesOnlyWhenTheyFit) {
    const std::string text = "one two three";
    EXPECT_EQ(webVTTTextWithWordTimes(text, 1000, 2500, std::vector<int64_t>{1000, 1400, 1900}),
              "one <00:00:01.400>two <00:00:01.900>three");
    for (const auto& starts : std::vector<std::vector<int64_t>>{
             {1000, 1000, 1900}, {1000, 1400, 2500}, {1000, 1900, 1400}, {1000, 1400}})
        EXPECT_EQ(webVTTTextWithWordTimes(text, 1000, 2500, starts), text);
    EXPECT_EQ(webVTTTextWithWordTimes("solo", 0, 900, std::vector<int64_t>{0}), "solo");
}

TEST(CaptionFileDelivery, OrdersGroupsAndChoosesByIdOrPrefix) {
    const auto timeline = timelineOf({{caption("bbbbbbbb-2", 90, 30, "Later on top")},
                                      {caption("aaaaaaaa-1", 0, 30, "First"), caption("bbbbbbbb-2", 0, 30, "Early")},
                                      {caption("aaaaaaaa-3", 0, 30, "")}});
    const auto groups = CaptionFileDelivery::groups(timeline);
    ASSERT_EQ(groups.size(), 3u);
    EXPECT_EQ(groups[0], (CaptionFileDelivery::Group{"bbbbbbbb-2", 2, 0, 0, "Early"}));
    EXPECT_EQ(groups[1].id, "aaaaaaaa-1");
    EXPECT_EQ(groups[2].id, "aaaaaaaa-3");

    using Kind = CaptionFileDelivery::Refusal::Kind;
    auto refusal = [&](const std::optional<std::string>& id, const Timeline& t) {
        try {
            CaptionFileDelivery::select(t, id, false, nullptr);
        } catch (const CaptionFileDelivery::Refusal& refused) {
            return std::optional<Kind>(refused.kind);
        }
        return std::optional<Kind>();
    };
    EXPECT_EQ(refusal("bbbbbbb", timeline), Kind::unknownGroup);    // seven characters name nothing
    EXPECT_EQ(refusal("aaaaaaaa-", timeline), Kind::ambiguousGroup);
    EXPECT_EQ(refusal("aaaaaaaa-3", timeline), Kind::noCaptions);  // its only caption is empty
    EXPECT_EQ(refusal(std::nullopt, timelineOf({{}})), Kind::noCaptions);
    EXPECT_EQ(CaptionFileDelivery::select(timeline, "bbbbbbbb", false, nullptr).group.id, "bbbbbbbb-2");
}

TEST(CaptionFileDelivery, BuildsCuesWithWarnings) {
    auto timed = caption("g", 30, 60, "Hello, big world");
    timed.wordTimings = std::vector<WordCue>{{"hello", 0, 10}, {"big", 15, 20}, {"WORLD!", 30, 40}};
    auto hidden = timelineOf({{caption("g", 45, 30, "inside"), caption("g", 100, 30, "  ")}, {timed, caption("other", 0, 5, "x")}});
    hidden.tracks[0].hidden = true;
    const auto selection = CaptionFileDelivery::select(hidden, std::nullopt, true, nullptr);
    ASSERT_EQ(selection.group.id, "g");
    ASSERT_EQ(selection.cues.size(), 2u);
    EXPECT_EQ(selection.cues[0], (CaptionFileCue{1000, 3000, "Hello, big world", std::vector<int64_t>{1000, 1500, 2000}}));
    EXPECT_EQ(selection.cues[1].startMilliseconds, 1500);
    EXPECT_EQ(selection.cues[1].wordStartMilliseconds, std::nullopt);
    EXPECT_EQ(selection.warnings,
              (std::vector<std::string>{
                  "This timeline has 1 other caption group, left out of this file: other (1 caption). Name one with "
                  "captionGroupId to export it instead.",
                  "1 caption overlaps the one before; they are written in time order, and players may show both at once.",
                  "1 empty caption was left out.",
                  "Some of these captions sit on a hidden track; they were written anyway."}));
    EXPECT_EQ(CaptionFileDelivery::select(timelineOf({{caption("g", 1, 1, "x")}}), "g", false, nullptr).cues[0].startMilliseconds, 33);
}

}  // namespace
}  // namespace klavora::editor
