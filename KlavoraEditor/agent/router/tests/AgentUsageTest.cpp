#include "KlavoraEditor/agent/router/tests/RouterTestSupport.h"
#include "KlavoraEditor/engine/session/LibraryAsset.h"

#include <gtest/gtest.h>

namespace klavora::editor {
namespace {

using nlohmann::json;

TEST(AgentUsage, DurationsAreCoarsened) {
    for (auto [ms, bucket] : std::vector<std::pair<double, std::int64_t>>{
             {0.4, 0}, {37, 20}, {743, 500}, {1999, 1000}, {15000, 10000}, {-5, 0}, {std::nan(""), 0}})
        EXPECT_EQ(AgentCommandRouter::bucketMilliseconds(ms), bucket) << ms;
}

TEST(AgentUsage, FeatureEventsFollowTheArguments) {
    using Events = std::vector<std::pair<std::string, json>>;
    auto events = [](ToolWireName tool, const json& args) { return AgentCommandRouter::featureEvents(tool, args); };
    EXPECT_EQ(events(ToolWireName::transitionPlace, json::object()),
              (Events{{"transition_placed", {{"kind", "default"}}}}));
    EXPECT_TRUE(events(ToolWireName::transitionPlace, {{"kind", "none"}}).empty());
    json titles = {{"entries", json::array()}};
    for (int i = 0; i < 10; ++i) titles["entries"].push_back({{"style", "pill"}, {"animation", i == 0 ? "off" : "rise"}});
    EXPECT_EQ(events(ToolWireName::titlesAdd, titles),
              (Events{{"caption_style_applied", {{"style", "pill"}, {"via", "title"}}},
                      {"text_animation_chosen", {{"preset", "rise"}}}}));
    EXPECT_EQ(events(ToolWireName::clipsAdjust, {{"speedCurve", {{"points", json::array()}}}}),
              (Events{{"speed_changed", {{"change", "ramp_removed"}}}}));
    EXPECT_EQ(events(ToolWireName::clipsAdjust, {{"speed", 2}}), (Events{{"speed_changed", {{"change", "rate"}}}}));
    EXPECT_EQ(events(ToolWireName::canvasArrange, {{"layout", "sidePanel"}}),
              (Events{{"layout_applied", {{"layout", "side_panel"}, {"via", "canvas"}}}}));
    EXPECT_EQ(events(ToolWireName::textEdit, {{"animation", "off"}}), (Events{{"text_animation_chosen", {{"preset", "none"}}}}));
    EXPECT_EQ(events(ToolWireName::captionsGenerate, json::object()),
              (Events{{"caption_style_applied", {{"style", "klavora"}, {"via", "generate"}}}}));
}

TEST(AgentUsage, SuccessfulCallsReportTheirFeatureEventsAsTheAgents) {
    test_support::SessionFixture f;
    routertest::addSampleTimelines(*f.session);
    routertest::UsageCapture usage;
    routertest::TestTools tools;
    std::vector<std::string> uiEvents;
    f.session->usageRecorder = [&](const std::string& event, const std::map<std::string, std::string>&) {
        uiEvents.push_back(event);
    };
    tools.table->addSynchronous(ToolWireName::effectsEdit, [](ToolCall& call) {
        call.session.trackUsage("effect_added", {{"effect", "finish.grain"}});  // the editing code's own event
        return ToolReply::text("{}");
    });
    auto router = AgentCommandRouter::inApp(*f.session, tools.table, nullptr, usage.recorder());
    routertest::dispatchNow(*router, "effects_edit", {{"effects", {{{"type", "finish.grain"}}, {{"type", "finish.glow"}}}}});
    EXPECT_TRUE(uiEvents.empty());  // held back while the tool ran
    auto effects = usage.named("effect_added");
    ASSERT_EQ(effects.size(), 2u);
    EXPECT_EQ(effects[0], json({{"effect", "finish.grain"}, {"surface", "agent"}}));
    f.session->trackUsage("effect_added", {});
    EXPECT_EQ(uiEvents.size(), 1u);  // and recorded again afterwards

    tools.table->addSynchronous(ToolWireName::effectsEdit, [](ToolCall&) -> ToolReply { throw ToolRefusal("no"); });
    routertest::dispatchNow(*router, "effects_edit", {{"effects", {{{"type", "finish.grain"}}}}});
    EXPECT_EQ(usage.named("effect_added").size(), 2u);  // a failed call records none
    EXPECT_EQ(usage.named("agent_tool_called").back()["refusal"], "other");
}

TEST(AgentLookups, AssetsAndNestableTimelines) {
    test_support::SessionFixture f;
    auto& s = *f.session;
    routertest::addSampleTimelines(s);
    auto all = s.timelines;
    all[1].tracks.push_back(test_support::makeTrack("v", {test_support::makeClip("n", 0, 300)}));
    Timeline empty;
    empty.id = "empty";
    all.push_back(empty);
    s.assignTimelines(all);
    auto asset = std::make_shared<LibraryAsset>();
    asset->id = "tl-2";  // an asset and a timeline with one id: the asset wins
    s.setMediaAssets({asset});
    auto router = AgentCommandRouter::inApp(s, nullptr);
    EXPECT_EQ(router->resolvePlacementSource("tl-2", s, "entries[0]"), asset);
    s.setMediaAssets({});
    auto proxy = router->resolvePlacementSource("tl-2", s, "entries[0]");
    EXPECT_EQ(proxy->type, MediaKind::sequence);
    EXPECT_DOUBLE_EQ(proxy->durationSeconds, 10.0);  // 300 frames at 30 fps
    auto refusal = [&](const std::function<void()>& lookup) {
        try {
            lookup();
        } catch (const ToolRefusal& r) {
            return r.message();
        }
        return std::string();
    };
    EXPECT_EQ(refusal([&] { router->resolvePlacementSource("tl-1", s, "entries[1]"); }),
              "entries[1]: \"Timeline 1\" cannot be nested here. It would end up containing itself.");
    EXPECT_EQ(refusal([&] { router->resolvePlacementSource("nope", s, "entries[2]"); }),
              "entries[2]: nope is neither a media asset nor a timeline. media_list lists both.");
    EXPECT_EQ(refusal([&] { router->resolveMediaAsset("1qa90j8", s, "Media asset"); }),
              "No media asset 1qa90j8 in the library; media_list shows what it holds.");
    EXPECT_NE(refusal([&] { router->resolvePlacementSource("empty", s, "entries[0]"); }), "");
}

}  // namespace
}  // namespace klavora::editor
