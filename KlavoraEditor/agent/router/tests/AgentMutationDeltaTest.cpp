#include "KlavoraEditor/agent/router/AgentMutationDelta.h"
#include "KlavoraEditor/agent/router/tests/RouterTestSupport.h"

#include <gtest/gtest.h>

namespace klavora::editor {
namespace {

using nlohmann::json;
using test_support::makeClip;
using test_support::makeTrack;

class ChangeReport : public ::testing::Test {
protected:
    void SetUp() override {
        Timeline timeline;
        timeline.id = "tl";
        std::vector<Clip> clips;
        for (int i = 0; i < 5; ++i) clips.push_back(makeClip("c" + std::to_string(i), i * 100, 50));
        timeline.tracks.push_back(makeTrack("v1", clips));
        s().assignTimelines({timeline});
        s().assignActiveTimelineId("tl");
        router = AgentCommandRouter::inApp(s(), nullptr);
    }
    EditorSession& s() { return *f.session; }
    void edit(const std::function<void(Timeline&)>& change) {
        auto all = s().timelines;
        change(all[0]);
        s().assignTimelines(all);
    }
    json report(const AgentMutationDelta::Footprints& before, std::set<std::string> touched = {}, json payload = json::object(),
                std::vector<std::string> notes = {}) {
        auto reply = AgentMutationDelta::describe(*router, s(), before, touched, std::move(payload), notes);
        EXPECT_FALSE(reply.isError);
        return json::parse(reply.firstText());
    }

    test_support::SessionFixture f;
    std::shared_ptr<AgentCommandRouter> router;
};

TEST_F(ChangeReport, NothingChangedIsAnEmptyObject) {
    auto before = AgentMutationDelta::footprints(s());
    EXPECT_EQ(AgentMutationDelta::describe(*router, s(), before, {}).firstText(), "{}");
}

TEST_F(ChangeReport, TouchedClipsAreListedAndRunsOfSlidClipsSummarised) {
    auto before = AgentMutationDelta::footprints(s());
    EXPECT_EQ(report(before, {"c2"}), json::parse(R"({"clips":[{"frames":[200,250],"id":"c2","mediaRef":"media-c2","track":0}]})"));

    edit([](Timeline& t) {
        for (auto& clip : t.tracks[0].clips) clip.startFrame += 48;  // a ripple
    });
    auto shifted = report(before, {"c4"});
    EXPECT_EQ(shifted["shifted"], json::parse(R"([{"by":48,"count":4,"fromFrame":0,"track":0}])"));
    EXPECT_EQ(shifted["clips"].size(), 1u);  // the touched clip is listed, never counted as shifted

    auto two = AgentMutationDelta::footprints(s());
    edit([](Timeline& t) {
        t.tracks[0].clips[0].startFrame += 5;
        t.tracks[0].clips[1].startFrame += 5;
    });
    auto pair = report(two);
    EXPECT_FALSE(pair.contains("shifted"));
    EXPECT_EQ(pair["clips"].size(), 2u);
}

TEST_F(ChangeReport, TrimsMovesDropsAndTracks) {
    auto before = AgentMutationDelta::footprints(s());
    edit([](Timeline& t) {
        t.tracks[0].clips[1].durationFrames = 20;                  // trimmed
        t.tracks[0].clips.erase(t.tracks[0].clips.begin() + 3, t.tracks[0].clips.end());  // c3, c4 dropped
        t.tracks.insert(t.tracks.begin(), makeTrack("v0", {makeClip("n1", 0, 10)}));       // a track above
    });
    auto out = report(before, {}, {{"tool", "ok"}}, {"A note."});
    EXPECT_EQ(out["droppedClipIds"], json({"c3", "c4"}));
    EXPECT_EQ(out["addedTracks"], json::parse(R"([{"index":0,"label":"V2","type":"video"}])"));
    EXPECT_EQ(out["notes"], json({"A note.", "Track indices moved. Re-read timeline_read before the next call that takes "
                                              "a track index."}));
    EXPECT_EQ(out["clips"], json::parse(R"([{"frames":[0,10],"id":"n1","mediaRef":"media-n1","track":0},{"frames":[100,120],"id":"c1","mediaRef":"media-c1","track":1}])"));
    EXPECT_EQ(out["tool"], "ok");

    auto appended = AgentMutationDelta::footprints(s());
    edit([](Timeline& t) { t.tracks.push_back(makeTrack("a1", {}, MediaKind::audio)); });
    auto end = report(appended);
    EXPECT_EQ(end["addedTracks"][0]["type"], "audio");
    EXPECT_FALSE(end.contains("notes"));
    EXPECT_FALSE(report(appended, {}, {{"tracks", json::array()}}).contains("notes"));
}

TEST_F(ChangeReport, CaptionGroupsCollapseFromThreeChangedCaptions) {
    edit([](Timeline& t) {
        std::vector<Clip> captions;
        for (int i = 0; i < 12; ++i) {
            auto clip = makeClip("cap" + std::to_string(i), i * 10, 10, MediaKind::text);
            clip.captionGroupId = i < 10 ? "group-a" : "group-b";
            clip.mediaRef = "";  // captions play no media
            clip.textContent = "word " + std::to_string(i);
            captions.push_back(clip);
        }
        t.tracks.push_back(makeTrack("t1", captions, MediaKind::text));
    });
    auto before = AgentMutationDelta::footprints(s());
    std::set<std::string> touched;
    for (int i = 0; i < 12; ++i) touched.insert("cap" + std::to_string(i));
    auto out = report(before, touched);
    ASSERT_EQ(out["captionGroups"].size(), 1u);
    EXPECT_EQ(out["captionGroups"][0]["captionGroupId"], "group-a");
    EXPECT_EQ(out["captionGroups"][0]["clipCount"], 10);
    EXPECT_EQ(out["captionGroups"][0]["track"], 1);
    ASSERT_EQ(out["clips"].size(), 2u);  // group-b's two captions, one by one
    EXPECT_EQ(out["clips"][0], json::parse(R"({"captionGroupId":"group-b","frames":[100,110],"id":"cap10","text":"word 10","track":1})"));
}

TEST_F(ChangeReport, LargeEditsAreCutAtThirtyClips) {
    edit([](Timeline& t) {
        for (int i = 0; i < 40; ++i) t.tracks[0].clips.push_back(makeClip("x" + std::to_string(i), 1000 + i * 60, 50));
    });
    auto before = AgentMutationDelta::footprints(s());
    std::set<std::string> touched;
    for (const auto& [id, footprint] : before.clips) touched.insert(id);
    auto out = report(before, touched);
    EXPECT_EQ(out["clips"].size(), 30u);
    EXPECT_EQ(out["clipsNote"], "Showing 30 of 45 changed clips. timeline_read has the rest.");
}

TEST_F(ChangeReport, PlanningRoutersCollectNotesOnly) {
    router->omitsMutationReplies = true;
    auto before = AgentMutationDelta::footprints(s());
    auto reply = AgentMutationDelta::describe(*router, s(), before, {"c1"}, json::object(), {"Trimmed to fit."});
    EXPECT_EQ(reply.firstText(), "{}");
    EXPECT_EQ(router->planningNotes, (std::vector<std::string>{"Trimmed to fit."}));
}

TEST(TrackIndices, MoveOnlyWhenAnOldTrackGoesOrChangesPlace) {
    using AgentMutationDelta::trackIndicesMoved;
    EXPECT_FALSE(trackIndicesMoved({"a", "b"}, {"a", "b", "c"}));
    EXPECT_TRUE(trackIndicesMoved({"a", "b"}, {"c", "a", "b"}));
    EXPECT_TRUE(trackIndicesMoved({"a", "b"}, {"a"}));
    EXPECT_TRUE(trackIndicesMoved({"a", "b"}, {"b", "a"}));
}

}  // namespace
}  // namespace klavora::editor
