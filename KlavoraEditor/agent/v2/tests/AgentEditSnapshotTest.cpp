#include "KlavoraEditor/agent/router/tests/RouterTestSupport.h"
#include "KlavoraEditor/agent/v2/AgentEditSnapshot.h"
#include "KlavoraEditor/agent/v2/AgentEditV2.h"
#include "KlavoraEditor/engine/session/LibraryAsset.h"

#include <gtest/gtest.h>

#include <limits>

namespace klavora::editor {
namespace {

using nlohmann::json;
using test_support::makeClip;
using test_support::makeTrack;

class EditSnapshot : public ::testing::Test {
protected:
    void SetUp() override {
        routertest::addSampleTimelines(s());
        router = AgentCommandRouter::inApp(s(), tools.table);
        v2 = std::make_unique<AgentEditV2>(router, std::make_shared<AgentEditReceipts>());
    }
    EditorSession& s() { return *f.session; }
    ToolReply call(const json& args) {
        std::optional<ToolReply> reply;
        v2->handleToolCall("edit_snapshot", args, [&](ToolReply r) { reply = std::move(r); });
        EXPECT_TRUE(reply);
        return reply.value_or(ToolReply::error("no reply"));
    }
    json snapshot(const json& args = json::object()) { return json::parse(call(args).firstText()); }
    void setTracks(std::vector<Track> tracks) {
        auto all = s().timelines;
        all[0].tracks = std::move(tracks);
        s().assignTimelines(all);
    }
    std::string shortOf(const std::string& id) { return shortIdOrFull(id, snapshotIdentifierMap(s())); }

    test_support::SessionFixture f;
    routertest::TestTools tools;
    std::shared_ptr<AgentCommandRouter> router;
    std::unique_ptr<AgentEditV2> v2;
};

TEST_F(EditSnapshot, RowsOfTheWindowWithShortHandlesAndContext) {
    auto linked = makeClip("c", 40, 20, MediaKind::audio);
    linked.linkGroupId = "link-1";
    linked.audioPan = -0.5;
    linked.trimStartFrame = 30;
    linked.speed = 1.5;  // 1.5 x 20 = 30 source frames
    auto title = makeClip("t", 45, 10, MediaKind::text);
    title.textContent = std::string(160, 'x');
    auto longTitle = makeClip("u", 55, 10, MediaKind::text);
    longTitle.textContent = std::string(161, 'y');
    setTracks({makeTrack("v1", {makeClip("b", 100, 50), makeClip("a", 0, 50), title, longTitle}),
               makeTrack("a1", {linked, makeClip("d", 60, 40)}, MediaKind::audio)});
    s().setCurrentFrame(7);

    const auto reply = call({{"startFrame", 50}, {"endFrame", 100}});
    ASSERT_FALSE(reply.isError) << reply.firstText();
    const auto snap = json::parse(reply.firstText());
    EXPECT_EQ(snap["apiVersion"], 2);
    EXPECT_EQ(snap["status"], "snapshot");
    EXPECT_EQ(snap["context"], v2->contextObject(s()));
    EXPECT_EQ(snap["context"]["timelineId"], shortOf("tl-1"));
    EXPECT_EQ(snap["format"], json({{"fps", 30}, {"width", 1920}, {"height", 1080}}));
    EXPECT_EQ(snap["currentFrame"], 7);
    // "a" ends at 50 and "b" starts at 100: both outside [50, 100).
    std::vector<std::string> ids;
    for (const auto& row : snap["clips"]) ids.push_back(row["id"]);
    EXPECT_EQ(ids, (std::vector<std::string>{shortOf("t"), shortOf("u"), shortOf("c"), shortOf("d")}));
    EXPECT_EQ(snap["clips"][0]["text"].get<std::string>().size(), 160u);
    EXPECT_FALSE(snap["clips"][0].contains("textTruncated"));
    EXPECT_EQ(snap["clips"][1]["text"].get<std::string>().size(), 160u);
    EXPECT_EQ(snap["clips"][1]["textTruncated"], true);
    const auto& audio = snap["clips"][2];
    EXPECT_EQ(audio["trackId"], shortOf("a1"));
    EXPECT_EQ(audio["kind"], "audio");
    EXPECT_EQ(audio["linkId"], shortOf("link-1"));
    EXPECT_EQ(audio["audioPan"], -0.5);
    EXPECT_EQ(audio["sourceSeconds"], json({1.0, 2.0}));
    EXPECT_FALSE(audio.contains("audioCrossfadeFrames"));
    EXPECT_EQ(snap["tracks"][1], json({{"id", shortOf("a1")}, {"kind", "audio"}, {"order", 1}, {"muted", false},
                                       {"hidden", false}, {"syncLocked", true}}));
    EXPECT_EQ(snap["page"], json({{"offset", 0}, {"limit", 100}, {"totalClips", 4}, {"totalTracks", 2}}));
    EXPECT_FALSE(snap.contains("selection"));
    EXPECT_FALSE(snap.contains("assets"));
}

TEST_F(EditSnapshot, PagesShareOneOffsetAndNeedTheFirstPagesContext) {
    std::vector<Track> tracks;
    for (int i = 0; i < 12; ++i) tracks.push_back(makeTrack("tr" + std::to_string(i), {makeClip("k" + std::to_string(i), i, 5)}));
    setTracks(tracks);
    const auto first = snapshot({{"limit", 5}});
    EXPECT_EQ(first["page"]["hasMoreClips"], true);
    EXPECT_EQ(first["page"]["hasMoreTracks"], true);

    const auto later = snapshot({{"offset", 5}, {"limit", 10}, {"context", first["context"]}});
    EXPECT_EQ(later["tracks"].size(), 7u);
    EXPECT_EQ(later["tracks"][0]["order"], 5);
    EXPECT_EQ(later["tracks"][6]["order"], 11);
    EXPECT_EQ(later["clips"].size(), 7u);
    EXPECT_FALSE(later["page"].contains("hasMoreTracks"));
    EXPECT_FALSE(later["page"].contains("hasMoreClips"));

    auto refused = snapshot({{"offset", 5}});
    EXPECT_EQ(refused["error"]["message"], "context is required; use the context returned by edit_snapshot.");
    auto context = first["context"];
    context["revision"] = context["revision"].get<std::int64_t>() - 1;
    EXPECT_EQ(snapshot({{"context", context}})["error"]["code"], "stale_context");
    EXPECT_EQ(snapshot({{"context", nullptr}})["status"], "snapshot");  // null is absent
}

TEST_F(EditSnapshot, ArgumentLimits) {
    const std::string window = "The frame window must satisfy 0 <= startFrame < endFrame <= 100000000.";
    const std::string paging = "offset must be nonnegative and limit must be between 1 and 200.";
    const std::vector<std::pair<json, std::string>> cases = {
        {{{"limit", 0}}, paging},
        {{{"limit", 201}}, paging},
        {{{"limit", 1}}, ""},
        {{{"limit", 200}}, ""},
        {{{"startFrame", 10}, {"endFrame", 10}}, window},
        {{{"endFrame", 100000000}}, ""},
        {{{"endFrame", 100000001}}, window},
        {{{"includeLibrary", "yes"}}, "edit_snapshot.includeLibrary takes true or false."},
        {{{"zoom", 1}}, "edit_snapshot does not take 'zoom'. It takes: context, endFrame, includeLibrary, limit, offset, "
                        "startFrame."},
    };
    for (const auto& [args, message] : cases) {
        const auto reply = call(args);
        const auto body = json::parse(reply.firstText());
        if (message.empty()) {
            EXPECT_EQ(body["status"], "snapshot") << args.dump();
        } else {
            EXPECT_TRUE(reply.isError) << args.dump();
            EXPECT_EQ(body["error"]["code"], "invalid_request") << args.dump();
            EXPECT_EQ(body["error"]["message"], message) << args.dump();
        }
    }
}

TEST_F(EditSnapshot, LibraryRowsAndEmptyTimeline) {
    s().assignActiveTimelineId("tl-2");
    auto asset = [](std::string id, MediaKind type) {
        auto made = std::make_shared<LibraryAsset>();
        made->id = std::move(id);
        made->type = type;
        made->name = "n-" + made->id;
        return made;
    };
    auto title = asset("m3", MediaKind::text);
    title->durationSeconds = std::numeric_limits<double>::infinity();
    auto music = asset("m1", MediaKind::audio);
    music->durationSeconds = 12.5;
    auto downloading = asset("m2", MediaKind::video);
    downloading->generationStatus = LibraryAsset::GenerationStage::downloading;
    auto failed = asset("m4", MediaKind::video);
    failed->generationStatus = LibraryAsset::GenerationStage::failed;
    failed->name = std::string(161, 'n');
    auto missing = asset("m5", MediaKind::image);
    s().setMediaAssets({title, music, downloading, failed, missing});
    s().setMissingMediaRefs({"m5"});

    const auto snap = snapshot({{"includeLibrary", true}});
    EXPECT_EQ(snap["tracks"], json::array());
    EXPECT_EQ(snap["clips"], json::array());
    EXPECT_EQ(snap["page"], json({{"offset", 0}, {"limit", 100}, {"totalClips", 0}, {"totalTracks", 0}, {"totalAssets", 5}}));
    const auto& rows = snap["assets"];
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(rows[0], json({{"id", shortOf("m1")}, {"name", "n-m1"}, {"kind", "audio"}, {"durationSeconds", 12.5},
                             {"hasAudio", true}, {"available", true}}));
    EXPECT_EQ(rows[1]["available"], false);
    EXPECT_EQ(rows[2]["durationSeconds"], 0);
    EXPECT_EQ(rows[2]["kind"], "text");
    EXPECT_EQ(rows[3]["available"], true);
    EXPECT_EQ(rows[3]["nameTruncated"], true);
    EXPECT_EQ(rows[4]["available"], false);

    const auto beyond = snapshot({{"includeLibrary", true}, {"offset", 5}, {"context", snap["context"]}});
    EXPECT_EQ(beyond["assets"], json::array());
    EXPECT_FALSE(beyond["page"].contains("hasMoreAssets"));
    EXPECT_EQ(snapshot({{"includeLibrary", true}, {"limit", 2}})["page"]["hasMoreAssets"], true);
}

TEST(EditSnapshotSelection, ShortensOnlyIdListsOfStrings) {
    const ShortIdentifierMap map = {{"clip-1", "abc1234"}, {"media-1", "def5678"}};
    const json selection = {{"clipIds", {"clip-1", "unknown"}}, {"captionGroupIds", {1, 2}}, {"mediaIds", {"media-1"}},
                            {"visible", true}};
    EXPECT_EQ(shortenSelectionIds(selection, map), json({{"clipIds", {"abc1234", "unknown"}}, {"captionGroupIds", {1, 2}},
                                                         {"mediaIds", {"def5678"}}, {"visible", true}}));
}

TEST(EditChangeReport, ListsCreatedUpdatedRemovedAndTrackChanges) {
    Timeline before;
    before.tracks = {makeTrack("t0", {makeClip("a", 0, 10), makeClip("b", 10, 10)}), makeTrack("t1", {makeClip("c", 0, 10)}),
                     makeTrack("t2", {makeClip("d", 0, 10)})};
    Timeline after = before;
    // t2 moves to the top (t0 and t1 shift), "c" moves to t2 unchanged, "b" starts later, "a" is
    // removed, and a new track holds a new clip.
    after.tracks = {before.tracks[2], before.tracks[0], before.tracks[1], makeTrack("t3", {makeClip("e", 0, 5)})};
    after.tracks[0].clips.push_back(after.tracks[2].clips[0]);
    after.tracks[2].clips.clear();
    after.tracks[1].clips = {before.tracks[0].clips[1]};
    after.tracks[1].clips[0].startFrame = 30;
    const auto changes = EditChanges::between(before, after);
    EXPECT_EQ(changes.created, std::vector<std::string>{"e"});
    EXPECT_EQ(changes.updated, (std::vector<std::string>{"b", "c"}));
    EXPECT_EQ(changes.removed, std::vector<std::string>{"a"});
    EXPECT_EQ(changes.tracksAdded, std::vector<std::string>{"t3"});
    EXPECT_TRUE(changes.tracksRemoved.empty());
    EXPECT_EQ(changes.tracksUpdated, (std::vector<std::string>{"t0", "t1", "t2"}));
    EXPECT_FALSE(changes.formatChanged);
    EXPECT_EQ(changes.counts(), json({{"created", 1}, {"updated", 2}, {"removed", 1}, {"tracksAdded", 1}, {"tracksUpdated", 3}}));

    // A track whose clips changed but whose settings and place did not is not updated.
    Timeline edited = before;
    edited.tracks[1].clips[0].durationFrames = 4;
    edited.fps = 25;
    const auto clipsOnly = EditChanges::between(before, edited);
    EXPECT_TRUE(clipsOnly.tracksUpdated.empty());
    EXPECT_EQ(clipsOnly.updated, std::vector<std::string>{"c"});
    EXPECT_TRUE(clipsOnly.formatChanged);
    EXPECT_EQ(EditChanges::between(before, before).counts(), json::object());
}

TEST(EditChangeReport, ClipRowsPreferCreatedClipsAndKeepTimelineOrder) {
    auto rowsFor = [](int created, int updated) {
        Timeline after;
        std::vector<Clip> clips;
        std::vector<std::string> createdIds, updatedIds;
        // Updated clips come first on the timeline, so the choice of created ones shows.
        for (int i = 0; i < updated; ++i) {
            clips.push_back(makeClip("u" + std::to_string(100 + i), i, 1));
            updatedIds.push_back(clips.back().id);
        }
        for (int i = 0; i < created; ++i) {
            clips.push_back(makeClip("c" + std::to_string(100 + i), 1000 + i, 1));
            createdIds.push_back(clips.back().id);
        }
        after.tracks = {makeTrack("t", clips)};
        return changedClipRows(after, createdIds, updatedIds, {});
    };
    auto [many, manyCut] = rowsFor(60, 10);
    ASSERT_EQ(many.size(), 50u);
    EXPECT_TRUE(manyCut);
    EXPECT_EQ(many[0]["id"], "c100");
    EXPECT_EQ(many[49]["id"], "c149");
    auto [mixed, mixedCut] = rowsFor(40, 20);
    ASSERT_EQ(mixed.size(), 50u);
    EXPECT_TRUE(mixedCut);
    EXPECT_EQ(mixed[0]["id"], "u100");  // the first 10 updated, listed in timeline order before the created
    EXPECT_EQ(mixed[9]["id"], "u109");
    EXPECT_EQ(mixed[10]["id"], "c100");
    auto [few, fewCut] = rowsFor(2, 1);
    EXPECT_EQ(few.size(), 3u);
    EXPECT_FALSE(fewCut);
    EXPECT_EQ(nonEmptyLists({{"created", {"a"}}, {"removed", json::array()}}), json({{"created", {"a"}}}));
}

TEST_F(EditSnapshot, AppliedRepliesReportRevisionReplayAndFailedSaves) {
    AgentEditReceipts::Entry entry;
    entry.replayable = true;
    entry.payload = {{"apiVersion", 2}, {"status", "applied"}, {"context", v2->contextObject(s())}};
    auto body = [&](const ToolReply& reply) { return json::parse(reply.firstText()); };
    EXPECT_FALSE(body(v2->appliedReply(entry, s(), false)).contains("currentRevision"));
    auto replayed = body(v2->appliedReply(entry, s(), true));
    EXPECT_EQ(replayed["replayed"], true);
    s().assignProjectRevision(s().projectRevision + 1);
    EXPECT_EQ(body(v2->appliedReply(entry, s(), false))["currentRevision"], s().projectRevision);

    entry.saveFailed = true;
    entry.replayable = false;
    const auto failed = v2->appliedReply(entry, s(), false);
    EXPECT_TRUE(failed.isError);
    EXPECT_EQ(failed.refusal, RefusalKind::saveFailed);
    EXPECT_EQ(body(failed)["status"], "applied_unsaved");
    EXPECT_EQ(body(failed)["error"]["code"], "save_failed");
    EXPECT_EQ(body(failed)["error"]["message"].get<std::string>().rfind("The edit is applied in memory, but saving failed.", 0), 0u);
}

}  // namespace
}  // namespace klavora::editor
