#include "KlavoraEditor/engine/delivery/DeliveryCheckPlan.h"

#include "KlavoraEditor/core/model/Timeline.h"

#include <gtest/gtest.h>

namespace klavora::editor {
namespace {

using Use = DeliveryCheckPlan::Use;

Clip clip(const std::string& id, std::int64_t start, std::int64_t duration, MediaKind kind = MediaKind::video) {
    Clip made;
    made.id = id;
    made.mediaRef = "m-" + id;
    made.mediaType = kind;
    made.sourceClipType = kind;
    made.startFrame = start;
    made.durationFrames = duration;
    return made;
}

Clip nest(const std::string& id, const std::string& timelineId, std::int64_t start, std::int64_t duration) {
    Clip made = clip(id, start, duration);
    made.mediaRef = timelineId;
    made.sourceClipType = MediaKind::sequence;
    return made;
}

Track track(std::vector<Clip> clips, MediaKind type = MediaKind::video) {
    Track made;
    made.id = "track";
    made.type = type;
    made.clips = std::move(clips);
    return made;
}

Timeline timeline(const std::string& id, std::vector<Track> tracks) {
    Timeline made;
    made.id = id;
    made.tracks = std::move(tracks);
    return made;
}

// Resolves timeline ids among `all`, which must outlive the resolver.
DeliveryCheckPlan::Resolver resolverOver(const std::vector<Timeline>& all) {
    return [&all](const std::string& id) -> const Timeline* {
        for (const auto& candidate : all) {
            if (candidate.id == id) return &candidate;
        }
        return nullptr;
    };
}

TEST(DeliveryCheckRanges, NormaliseIntersectAndSubtract) {
    EXPECT_EQ(normalise({{5, 8}, {0, 5}, {3, 3}}), (CheckRangeList{{0, 8}}));
    EXPECT_EQ(subtract({{0, 10}}, {{2, 4}}), (CheckRangeList{{0, 2}, {4, 10}}));
    EXPECT_EQ(subtract({{2, 4}}, {{0, 10}}), CheckRangeList{});
    EXPECT_EQ(intersect({{0, 5}, {8, 12}}, {{3, 10}}), (CheckRangeList{{3, 5}, {8, 10}}));
    EXPECT_EQ(coveredLength({0, 10}, {{2, 4}, {8, 20}}), 4);
}

struct PlanCase {
    std::string name;
    std::vector<Timeline> timelines;  // the first is exported; the others resolve nested clips
    std::function<void(const DeliveryCheckPlan&)> expect;
};

TEST(DeliveryCheckPlanBuilder, RecordsWhatTheTimelinePromises) {
    Clip faded = clip("f", 0, 30);
    faded.fadeInFrames = 12;
    Clip shortFade = clip("s", 40, 8);
    shortFade.fadeInFrames = 12;
    Clip black = clip("k", 0, 10);
    black.solidColorHex = "#050505";
    Clip unparsed = clip("u", 10, 10);
    unparsed.solidColorHex = "not a colour";
    Clip title = clip("t", 5, 10, MediaKind::text);
    Clip clear = clip("c", 0, 20);
    clear.opacity = 0;
    Clip silent = clip("v0", 0, 20, MediaKind::audio);
    silent.volume = 0;
    Track hidden = track({clip("h", 0, 20)});
    hidden.hidden = true;
    Track muted = track({clip("mu", 0, 20, MediaKind::audio)}, MediaKind::audio);
    muted.muted = true;

    const std::vector<PlanCase> cases = {
        {"gap between two clips",
         {timeline("T", {track({clip("a", 0, 10), clip("b", 15, 10)})})},
         [](const DeliveryCheckPlan& plan) {
             EXPECT_EQ(plan.gaps, (std::vector<Use>{{10, 15, {"a", "b"}}}));
             EXPECT_EQ(plan.visible, (CheckRangeList{{0, 10}, {15, 25}}));
             EXPECT_EQ(plan.mediaUses.at("m-b"), (std::vector<Use>{{15, 25, {"b"}}}));
             EXPECT_EQ(plan.pictureUses.at("m-a"), (CheckRangeList{{0, 10}}));
             EXPECT_EQ(plan.totalFrames, 25);
         }},
        {"overlap on other tracks",
         {timeline("T", {track({clip("a", 0, 10)}), track({clip("b", 8, 10)})})},
         [](const DeliveryCheckPlan& plan) { EXPECT_TRUE(plan.gaps.empty()); }},
        {"fades and dark colours",
         {timeline("T", {track({faded, shortFade}), track({black, unparsed})})},
         [](const DeliveryCheckPlan& plan) {
             EXPECT_EQ(plan.intendedDark, (CheckRangeList{{0, 12}, {40, 48}}));
             EXPECT_FALSE(plan.mediaUses.contains("m-k"));
         }},
        {"titles over nothing",
         {timeline("T", {track({title})})},
         [](const DeliveryCheckPlan& plan) {
             EXPECT_EQ(plan.visible, (CheckRangeList{{5, 15}}));
             EXPECT_EQ(plan.intendedDark, (CheckRangeList{{5, 15}}));
         }},
        {"clip at opacity zero",
         {timeline("T", {track({clear})})},
         [](const DeliveryCheckPlan& plan) {
             EXPECT_EQ(plan.visible, CheckRangeList{});
             EXPECT_EQ(plan.intendedDark, (CheckRangeList{{0, 20}}));
         }},
        {"hidden and muted tracks, silent clips",
         {timeline("T", {hidden, muted, track({silent}, MediaKind::audio), track({clip("au", 5, 10, MediaKind::audio)},
                                                                                 MediaKind::audio)})},
         [](const DeliveryCheckPlan& plan) {
             EXPECT_EQ(plan.visible, CheckRangeList{});
             EXPECT_TRUE(plan.gaps.empty());
             EXPECT_EQ(plan.audible, (CheckRangeList{{5, 15}}));
             EXPECT_EQ(plan.mediaUses.size(), 1u);
             EXPECT_EQ(plan.mediaUses.at("m-au"), (std::vector<Use>{{5, 15, {"au"}}}));
         }},
        {"nested timeline shows its clips under the owner",
         {timeline("T", {track({nest("n", "S", 10, 20)})}), timeline("S", {track({clip("inner", 0, 10)})})},
         [](const DeliveryCheckPlan& plan) {
             EXPECT_EQ(plan.visible, (CheckRangeList{{10, 20}}));
             EXPECT_EQ(plan.mediaUses.at("m-inner"), (std::vector<Use>{{10, 20, {"n"}}}));
             // What the nested timeline leaves empty is dark by intent.
             EXPECT_EQ(plan.intendedDark, (CheckRangeList{{20, 30}}));
             EXPECT_TRUE(plan.missingTimelines.empty());
         }},
        {"unknown and cyclic nested timelines are missing",
         {timeline("T", {track({nest("x", "Nowhere", 0, 10), nest("y", "T", 10, 5)})})},
         [](const DeliveryCheckPlan& plan) {
             EXPECT_EQ(plan.missingTimelines, (std::vector<Use>{{0, 10, {"x"}}, {10, 15, {"y"}}}));
             EXPECT_EQ(plan.visible, (CheckRangeList{{0, 15}}));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto& all = c.timelines;
        const auto resolver = resolverOver(all);
        const auto plan = DeliveryCheckPlan::make(all.front(), resolver, {"gone"}, {"busy"}, {{"m-a", "A"}});
        EXPECT_EQ(plan.missingMedia, std::set<std::string>{"gone"});
        EXPECT_EQ(plan.pendingMedia, std::set<std::string>{"busy"});
        EXPECT_EQ(plan.fps, 30);
        c.expect(plan);
    }
}

TEST(DeliveryCheckPlanBuilder, NestingIsFollowedSevenLevelsDeep) {
    // T nests L1, which nests L2, ... each level one clip deeper; the last holds media.
    auto chain = [](int levels) {
        std::vector<Timeline> all{timeline("T", {track({nest("top", "L1", 0, 10)})})};
        for (int level = 1; level < levels; ++level) {
            all.push_back(timeline("L" + std::to_string(level),
                                   {track({nest("n" + std::to_string(level), "L" + std::to_string(level + 1), 0, 10)})}));
        }
        all.push_back(timeline("L" + std::to_string(levels), {track({clip("deep", 0, 10)})}));
        return all;
    };
    for (const auto& [levels, missing] : std::vector<std::pair<int, bool>>{{8, false}, {9, true}}) {
        const auto all = chain(levels);
        const auto resolver = resolverOver(all);
        const auto plan = DeliveryCheckPlan::make(all.front(), resolver, {}, {}, {});
        EXPECT_EQ(plan.missingTimelines.empty(), !missing) << levels;
        EXPECT_EQ(plan.mediaUses.contains("m-deep"), !missing) << levels;
        EXPECT_EQ(plan.visible, (CheckRangeList{{0, 10}})) << levels;
    }
}

}  // namespace
}  // namespace klavora::editor
