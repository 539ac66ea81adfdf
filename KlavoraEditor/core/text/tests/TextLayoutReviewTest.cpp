#include "KlavoraEditor/core/text/TextLayoutReview.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace klavora::editor {
namespace {

using TextLayoutReview::review;

Clip title(const std::string& id, double cx = 0.5, double cy = 0.5, double w = 0.4, double h = 0.1) {
    Clip clip;
    clip.id = id;
    clip.mediaType = MediaKind::text;
    clip.durationFrames = 100;
    clip.textContent = "Hello";
    clip.transform.centerX = cx, clip.transform.centerY = cy, clip.transform.width = w, clip.transform.height = h;
    return clip;
}

Timeline timelineOf(std::vector<std::vector<Clip>> tracks) {
    Timeline t;
    t.width = 1920;
    t.height = 1080;
    for (auto& clips : tracks) {
        Track track;
        track.type = MediaKind::video;
        track.clips = std::move(clips);
        t.tracks.push_back(std::move(track));
    }
    return t;
}

std::vector<std::string> codes(const TextLayoutReview::Report& r) {
    std::vector<std::string> out;
    for (const auto& f : r.findings) out.push_back(f.id());
    return out;
}

TEST(TextLayoutReview, NothingVisibleGivesAnEmptyReport) {
    const auto report = review(timelineOf({{title("t")}}), 500, 0.1, 0.1, 0.1, 0.1);
    EXPECT_TRUE(report.findings.empty());
    EXPECT_FALSE(report.partial);
    EXPECT_EQ(report.note.rfind("Advisory check at this frame only.", 0), 0u);
    EXPECT_EQ(nlohmann::json(report).get<TextLayoutReview::Report>(), report);
}

TEST(TextLayoutReview, SafeMarginsWithTolerance) {
    // The box's top edge sits exactly on the 0.1 margin: not reported; 0.002 beyond: reported.
    EXPECT_TRUE(review(timelineOf({{title("t", 0.5, 0.15)}}), 0, 0.1, 0.1, 0.1, 0.1).findings.empty());
    EXPECT_EQ(codes(review(timelineOf({{title("t", 0.5, 0.148)}}), 0, 0.1, 0.1, 0.1, 0.1)),
              (std::vector<std::string>{"t:outside_margins"}));
    // Rotated a quarter turn, a wide box becomes tall in canvas fractions.
    Clip turned = title("t", 0.5, 0.5, 0.5, 0.1);
    turned.transform.rotation = 90;
    EXPECT_EQ(codes(review(timelineOf({{turned}}), 0, 0.1, 0.1, 0.1, 0.1)),
              (std::vector<std::string>{"t:outside_margins"}));  // 0.889 high does not fit in 0.8
}

TEST(TextLayoutReview, TypeOpacityAndContrast) {
    Clip small = title("small", 0.5, 0.3);
    small.textStyle = TextStyle{};
    small.textStyle->fontSize = 30, small.textStyle->fontScale = 0.75;
    Clip fine = title("fine", 0.5, 0.7);
    fine.textStyle = TextStyle{};
    fine.textStyle->fontSize = 24;
    EXPECT_EQ(codes(review(timelineOf({{small}, {fine}}), 0, 0, 0, 0, 0)), (std::vector<std::string>{"small:small_type"}));

    Clip fading = title("f");
    fading.fadeInFrames = 10;
    EXPECT_EQ(codes(review(timelineOf({{fading}}), 0, 0, 0, 0, 0)), (std::vector<std::string>{"f:low_opacity"}));
    EXPECT_TRUE(review(timelineOf({{fading}}), 5, 0, 0, 0, 0).findings.empty());  // exactly 0.5

    Clip dipping = title("d");
    dipping.incomingTransition = Transition{TransitionKind::dipToBlack, 20, {}};
    EXPECT_FALSE(review(timelineOf({{dipping}}), 14, 0, 0, 0, 0).findings.empty());
    EXPECT_TRUE(review(timelineOf({{dipping}}), 15, 0, 0, 0, 0).findings.empty());
    dipping.incomingTransition->kind = TransitionKind::push;
    EXPECT_TRUE(review(timelineOf({{dipping}}), 0, 0, 0, 0, 0).findings.empty());

    Clip whiteOnWhite = title("w");
    whiteOnWhite.textStyle = TextStyle{};
    whiteOnWhite.textStyle->background = {true, {1, 1, 1, 1}};
    EXPECT_EQ(codes(review(timelineOf({{whiteOnWhite}}), 0, 0, 0, 0, 0)), (std::vector<std::string>{"w:low_box_contrast"}));
    whiteOnWhite.textStyle->background.color = {0, 0, 0, 1};
    EXPECT_TRUE(review(timelineOf({{whiteOnWhite}}), 0, 0, 0, 0, 0).findings.empty());
    whiteOnWhite.textStyle->background.color = {1, 1, 1, 0.9};
    EXPECT_TRUE(review(timelineOf({{whiteOnWhite}}), 0, 0, 0, 0, 0).findings.empty());
}

TEST(TextLayoutReview, LayersAboveAndLimits) {
    Clip video;
    video.id = "v";
    video.durationFrames = 100;
    EXPECT_EQ(review(timelineOf({{video}, {title("t")}}), 0, 0, 0, 0, 0).findings.front().relatedClipId, "v");
    video.opacity = 0.1;
    EXPECT_TRUE(review(timelineOf({{video}, {title("t")}}), 0, 0, 0, 0, 0).findings.empty());
    EXPECT_EQ(codes(review(timelineOf({{title("upper")}, {title("lower")}}), 0, 0, 0, 0, 0)),
              (std::vector<std::string>{"lower:text_overlap"}));

    std::vector<Clip> many;
    for (int i = 0; i < 513; ++i) many.push_back(title("c" + std::to_string(i)));
    std::vector<std::vector<Clip>> tracks;
    for (auto& clip : many) tracks.push_back({clip});
    const auto crowded = review(timelineOf(tracks), 0, 0, 0, 0, 0);
    EXPECT_TRUE(crowded.partial);
    EXPECT_EQ(crowded.findings.size(), 100u);  // every title but the first overlaps one above
}

} // namespace
} // namespace klavora::editor
