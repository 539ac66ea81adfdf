#include "KlavoraEditor/engine/session/SubjectFramingPlan.h"

#include <gtest/gtest.h>

#include <limits>

namespace klavora::editor {
namespace {

using Plan = SubjectFramingPlan;

SubjectSample sampleWith(int64_t frame, std::vector<ScoredSubjectBox> faces = {}, std::vector<ScoredSubjectBox> bodies = {},
                         bool startsShot = false) {
    SubjectSample s;
    s.frame = frame;
    s.candidates.faces = std::move(faces);
    s.candidates.bodies = std::move(bodies);
    s.startsShot = startsShot;
    return s;
}

SubjectBox centred(double cx, double cy, double size = 0.1) { return {cx - size / 2, cy - size / 2, size, size}; }

TEST(SubjectFramingPlanTest, ShotsAndFoundShare) {
    using Ranges = std::vector<std::pair<std::size_t, std::size_t>>;
    EXPECT_EQ(Plan::shotSegments(5, {true, false, true, false, false}), (Ranges{{0, 2}, {2, 5}}));
    EXPECT_EQ(Plan::shotSegments(5, {false, false}), (Ranges{{0, 5}}));
    EXPECT_TRUE(Plan::shotSegments(0, {true}).empty());
    EXPECT_EQ(Plan::foundFraction({}), 0);
    EXPECT_EQ(Plan::foundFraction({SubjectBox{}, std::nullopt, SubjectBox{}, std::nullopt}), 0.5);
}

TEST(SubjectFramingPlanTest, PlanningChoosesAndKeepsTheSubject) {
    EXPECT_FALSE(Plan::planPath({}, SubjectDetect::automatic, 30));

    const SubjectBox face{0.4, 0.1, 0.2, 0.2};
    auto single = Plan::planPath({sampleWith(0, {{face, 0.9}})}, SubjectDetect::automatic, 30);
    ASSERT_TRUE(single);
    EXPECT_EQ(single->kind, SubjectKind::face);
    EXPECT_EQ(single->boxes, (Plan::Boxes{face}));

    // Auto picks face mode when a quarter of the samples show people, else saliency.
    std::vector<SubjectSample> four = {sampleWith(0, {{face, 0.9}}), sampleWith(10), sampleWith(20), sampleWith(30)};
    EXPECT_EQ(Plan::planPath(four, SubjectDetect::automatic, 30)->kind, SubjectKind::face);
    four.push_back(sampleWith(40));
    const auto five = Plan::planPath(four, SubjectDetect::automatic, 30);
    EXPECT_EQ(five->kind, SubjectKind::saliency);
    EXPECT_EQ(Plan::foundFraction(five->boxes), 0);

    // A body holding a face that covers most of it gives way to that face.
    const SubjectBox body{0.3, 0.0, 0.4, 0.9};
    const SubjectBox inner{0.45, 0.05, 0.1, 0.1};
    auto swapped = Plan::planPath({sampleWith(0, {{inner, 0.1}}, {{body, 1.0}})}, SubjectDetect::automatic, 30);
    EXPECT_EQ(swapped->boxes[0], inner);
    EXPECT_EQ(swapped->kind, SubjectKind::face);
    // In face mode bodies are never candidates.
    auto facesOnly = Plan::planPath({sampleWith(0, {}, {{body, 1.0}})}, SubjectDetect::face, 30);
    EXPECT_FALSE(facesOnly->boxes[0]);

    // A tracked box anywhere makes an object path, ignoring faces.
    std::vector<SubjectSample> tracked = {sampleWith(0, {{face, 0.9}}), sampleWith(1, {{face, 0.9}})};
    tracked[1].candidates.tracked = ScoredSubjectBox{centred(0.5, 0.5), 1};
    auto object = Plan::planPath(tracked, SubjectDetect::automatic, 30);
    EXPECT_EQ(object->kind, SubjectKind::object);
    EXPECT_FALSE(object->boxes[0]);
    EXPECT_TRUE(object->boxes[1]);
}

TEST(SubjectFramingPlanTest, SaliencyPrefersTheNearCandidateAndSkipsStrayAttention) {
    // Two equal salient regions; after the first sample the one nearer the previous choice wins.
    auto salient = [](int64_t frame, std::vector<ScoredSubjectBox> regions) {
        SubjectSample s;
        s.frame = frame;
        s.candidates.salient = std::move(regions);
        return s;
    };
    const SubjectBox left = centred(0.2, 0.5);
    const SubjectBox right = centred(0.8, 0.5);
    auto path = Plan::planPath({salient(0, {{right, 1}}), salient(10, {{left, 1}, {right, 1}})}, SubjectDetect::saliency, 30);
    EXPECT_EQ(path->boxes[1], right);

    SubjectSample stray;
    stray.frame = 20;
    stray.candidates.attention = ScoredSubjectBox{centred(0.5, 0.5), 1};
    auto skipped = Plan::planPath({salient(0, {{right, 1}}), stray}, SubjectDetect::saliency, 30);
    EXPECT_FALSE(skipped->boxes[1]);
    SubjectSample attentionOnly = stray;
    attentionOnly.frame = 0;
    auto taken = Plan::planPath({attentionOnly}, SubjectDetect::saliency, 30);
    EXPECT_TRUE(taken->boxes[0]);
}

TEST(SubjectFramingPlanTest, FinishingRemovesSpikesAndBridgesShortGaps) {
    const std::vector<bool> noCuts(3, false);
    auto spiked = Plan::finishPath(SubjectKind::saliency, {0, 1, 2}, {centred(0.5, 0.5), centred(0.7, 0.5), centred(0.52, 0.5)},
                                   noCuts, 30, 0);
    EXPECT_NEAR(spiked.boxes[1]->x + 0.05, 0.51, 1e-12);
    auto wide = Plan::finishPath(SubjectKind::saliency, {0, 1, 2}, {centred(0.5, 0.5), centred(0.7, 0.5), centred(0.56, 0.5)},
                                 noCuts, 30, 0);
    EXPECT_NEAR(wide.boxes[1]->x + 0.05, 0.7, 1e-12);

    // At 30 frames a second a gap of 16 frames is bridged, one of 17 is not.
    for (const auto& [gap, bridged] : std::vector<std::pair<int64_t, bool>>{{16, true}, {17, false}}) {
        auto path = Plan::finishPath(SubjectKind::face, {0, 8, gap}, {centred(0.2, 0.5), std::nullopt, centred(0.6, 0.5)},
                                     noCuts, 30, 2);
        EXPECT_EQ(path.boxes[1].has_value(), bridged) << gap;
    }
    // Nothing reaches across a cut.
    auto cut = Plan::finishPath(SubjectKind::face, {0, 4, 8}, {centred(0.2, 0.5), std::nullopt, centred(0.6, 0.5)},
                                {false, false, true}, 30, 2);
    EXPECT_FALSE(cut.boxes[1]);
}

TEST(SubjectFramingPlanTest, TautPathAndSmoothing) {
    EXPECT_EQ(Plan::tautPath({0, 1, 2}, {0.3, 0.3, 0.3}, {0.7, 0.7, 0.7}), (std::vector<double>{0.5, 0.5, 0.5}));
    const auto rise = Plan::tautPath({0, 1, 2, 3}, {0.4, 0.4, 0.4, 0.8}, {0.6, 0.6, 0.6, 0.9});
    ASSERT_EQ(rise.size(), 4u);
    EXPECT_DOUBLE_EQ(rise[2], 0.6);
    EXPECT_NEAR(rise[3], 0.8, 1e-12);
    const auto bend = Plan::tautPath({0, 1, 2}, {0.6, 0.5, 0.1}, {0.8, 0.9, 0.2});
    EXPECT_NEAR(bend[0], 0.6, 1e-12);
    EXPECT_NEAR(bend[1], 0.5, 1e-12);
    EXPECT_NEAR(bend[2], 0.2, 1e-12);
    EXPECT_TRUE(Plan::tautPath({0, 1}, {0.1}, {0.2, 0.3}).empty());
    const auto repeated = Plan::tautPath({0, 1, 1, 2}, {0.1, 0.2, 0.2, 0.3}, {0.1, 0.2, 0.2, 0.3});
    EXPECT_NEAR(repeated[2], 0.2, 1e-12);

    EXPECT_EQ(Plan::gaussianSmoothed({1, 2}, {0, 1}, 10), (std::vector<double>{1, 2}));
    const auto smooth = Plan::gaussianSmoothed({0, 1, 0, 1, 0}, {0, 1, 2, 3, 4}, 10);
    EXPECT_EQ(smooth.front(), 0);
    EXPECT_EQ(smooth.back(), 0);
    EXPECT_GT(smooth[2], 0.3);
    EXPECT_LT(smooth[2], 0.5);
    EXPECT_EQ(Plan::gaussianSmoothed({0, 1, 0}, {0, 100, 200}, 1)[1], 1);
}

TEST(SubjectFramingPlanTest, KeyframeReduction) {
    const double big = std::numeric_limits<double>::max();
    const std::vector<Plan::Corridor> open(5, {-big, big});
    EXPECT_EQ(Plan::keyframeIndices({0, 1}, {0, 0.5}, {0, 0}, open, open), (std::vector<std::size_t>{0, 1}));
    EXPECT_EQ(Plan::keyframeIndices({0, 1, 2}, {0.4, 0.4, 0.4}, {0, 0, 0}, open, open), (std::vector<std::size_t>{0}));
    EXPECT_EQ(Plan::keyframeIndices({0, 1, 2, 3, 4}, {0, 0.1, 0.2, 0.3, 0.4}, {0, 0, 0, 0, 0}, open, open),
              (std::vector<std::size_t>{0, 4}));
    EXPECT_EQ(Plan::keyframeIndices({0, 1, 2, 3, 4}, {0, 0.1, 0.202, 0.3, 0.4}, {0, 0, 0, 0, 0}, open, open),
              (std::vector<std::size_t>{0, 4}));
    EXPECT_EQ(Plan::keyframeIndices({0, 1, 2, 3, 4}, {0, 0.1, 0.204, 0.3, 0.4}, {0, 0, 0, 0, 0}, open, open),
              (std::vector<std::size_t>{0, 2, 4}));
    std::vector<Plan::Corridor> tight = open;
    tight[2] = {0.21, 0.3};
    EXPECT_EQ(Plan::keyframeIndices({0, 1, 2, 3, 4}, {0, 0.1, 0.2, 0.3, 0.4}, {0, 0, 0, 0, 0}, tight, open),
              (std::vector<std::size_t>{0, 2, 4}));
}

TEST(SubjectFramingPlanTest, AxisFraming) {
    const std::vector<double> times{0, 1, 2};
    const Plan::Boxes boxes{centred(0.3, 0.3), centred(0.3, 0.3), centred(0.3, 0.3)};
    const auto full = Plan::horizontalFraming(times, boxes, 30, 1);
    EXPECT_EQ(full.positions, (std::vector<double>{0.5, 0.5, 0.5}));
    const auto none = Plan::horizontalFraming(times, {std::nullopt, std::nullopt, std::nullopt}, 30, 0.5);
    EXPECT_EQ(none.corridors[0], (Plan::Corridor{0.25, 0.75}));
    // A subject near the left edge keeps the window against it.
    const auto edge = Plan::horizontalFraming({0}, {centred(0.05, 0.5)}, 30, 0.5);
    EXPECT_EQ(edge.corridors[0], (Plan::Corridor{0.25, 0.25}));
    // A face gets headroom: its centre sits a third of the window below the top.
    const Plan::Boxes faces(3, SubjectBox{0.45, 0.25, 0.1, 0.1});
    const auto up = Plan::verticalFraming(times, faces, 30, SubjectKind::face, 0.6, 0.6);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_NEAR(up.positions[i], 0.4, 1e-12);
        EXPECT_NEAR(up.corridors[i].first, 0.31, 1e-12);
        EXPECT_NEAR(up.corridors[i].second, 0.49, 1e-12);
    }
    // A loss holds the last position and eases back in.
    const std::vector<double> t{0, 10, 20, 30, 40, 50};
    const Plan::Boxes lost{centred(0.3, 0.5), centred(0.3, 0.5), std::nullopt, centred(0.7, 0.5), centred(0.7, 0.5),
                           centred(0.7, 0.5)};
    const auto held = Plan::horizontalFraming(t, lost, 30, 0.5);
    EXPECT_DOUBLE_EQ(held.positions[2], held.positions[1]);
    EXPECT_DOUBLE_EQ(held.positions[3], held.positions[1]);  // u = 0 at the start of the ease
    EXPECT_GT(held.positions[4], held.positions[3]);
}

TEST(SubjectFramingPlanTest, CentresPerShot) {
    SubjectFramingPath empty{SubjectKind::face, {0, 10}, {std::nullopt, std::nullopt}, {false, false}};
    EXPECT_FALSE(Plan::framingCenters(empty, 0, 100, 30, 0.5, 1));

    // A steady subject gives one centre at the shot's first frame.
    SubjectFramingPath steady{SubjectKind::saliency, {100, 110, 120}, Plan::Boxes(3, centred(0.5, 0.5)), {}};
    auto one = Plan::framingCenters(steady, 100, 50, 30, 0.5, 1);
    ASSERT_TRUE(one);
    EXPECT_EQ(*one, (std::vector<SubjectFramingCenter>{{0, 0.5, 0.5, false}}));

    // Two shots: the first ends with a held centre, a shot without a box is centred.
    SubjectFramingPath shots{SubjectKind::saliency, {90, 95, 110, 120, 130},
                             {centred(0.3, 0.5), centred(0.3, 0.5), centred(0.3, 0.5), std::nullopt, std::nullopt},
                             {false, false, false, true, false}};
    auto two = Plan::framingCenters(shots, 100, 50, 30, 0.5, 1);
    ASSERT_TRUE(two);
    ASSERT_EQ(two->size(), 2u);
    EXPECT_EQ(two->front().frame, 0);  // samples before the clip merge into frame 0
    EXPECT_TRUE(two->front().cut);
    EXPECT_EQ(two->back(), (SubjectFramingCenter{20, 0.5, 0.5, false}));
}

} // namespace
} // namespace klavora::editor
