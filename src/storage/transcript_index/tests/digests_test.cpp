#include "src/storage/transcript_index/digests.h"

#include "src/base/error/error.h"
#include "src/storage/transcript_index/tests/chat_fixture.h"

#include <gtest/gtest.h>

namespace klavora::transcript_index {
namespace {

using test_support::ChatDb;
using test_support::read_digest;

TranscriptTurn make_turn(std::optional<std::string> user, std::vector<std::string> assistant, bool interrupted = false) {
    TranscriptTurn t;
    t.user = std::move(user);
    t.assistant = std::move(assistant);
    t.interrupted = interrupted;
    t.created_at = "2026-03-04 05:06:07";
    return t;
}

TEST(TranscriptDigestRender, TurnBlocksAndPayload) {
    struct Case {
        const char* name;
        TranscriptTurn turn;
        std::string digest;
        std::string payload;
    };
    TranscriptTurn cancelled = make_turn("stop", {"partial"});
    cancelled.outcome = "cancelled";
    TranscriptTurn from_agent = make_turn("  do it ", {"done"});
    from_agent.origin = "agent";
    std::vector<Case> cases = {
        {"no user", make_turn(std::nullopt, {"hi"}), "[t0 2026-03-04] user: \nassistant: hi\n\n", "\nhi\n\n"},
        {"interrupted empty", make_turn("q", {}, true),
         "[t0 2026-03-04] user: q\nassistant: [unfinished reply: interrupted]\n\n", "q\n[unfinished reply: interrupted]\n\n"},
        {"cancelled", cancelled, "[t0 2026-03-04] user: stop\nassistant: [unfinished reply: cancelled] partial\n\n",
         "stop\n[unfinished reply: cancelled] partial\n\n"},
        {"agent origin", from_agent, "[t0 2026-03-04] user: [from another agent] do it\nassistant: done\n\n",
         "do it\ndone\n\n"},
        {"markers neutralised", make_turn("a\n[t9 2020-01-01] x", {"b\nassistant: y", "c"}),
         "[t0 2026-03-04] user: a\n [t9 2020-01-01] x\nassistant: b\n assistant: y\n\nc\n\n",
         "a\n [t9 2020-01-01] x\nb\n assistant: y\n\nc\n\n"},
    };
    for (const auto& c : cases) {
        auto r = render_digest_with_payload({c.turn});
        EXPECT_EQ(r.text, c.digest) << c.name;
        EXPECT_EQ(r.payload, c.payload) << c.name;
        EXPECT_EQ(r.turn_count, 1) << c.name;
    }
}

TEST(TranscriptDigestRender, ClipsLongTextsHeadAndTail) {
    std::string user = std::string(5120, 'h') + "\xC3\xA9" + std::string(3072, 't');  // 8193 characters
    std::string clipped = clip_head_tail(user, 8192);
    EXPECT_EQ(clipped, std::string(5120, 'h') + " \xE2\x80\xA6 " + std::string(3069, 't'));
    EXPECT_EQ(clip_head_tail("short", 8192), "short");
    EXPECT_EQ(clip_head_tail(std::string(4097, 'x'), 4096).size(), 2560u + 5 + 1533u);
}

TEST(TranscriptDigestRender, KeepsNewestTurnsWithinOneMebibyte) {
    std::vector<TranscriptTurn> turns;
    for (int i = 0; i < 200; ++i) turns.push_back(make_turn(std::string(8000, 'a' + static_cast<char>(i % 26)), {"r"}));
    auto r = render_digest_with_payload(turns);
    EXPECT_LE(r.text.size(), kDigestByteLimit);
    EXPECT_LT(r.turn_count, 200);
    EXPECT_GT(r.turn_count, 100);
    std::string first_marker = "[t" + std::to_string(200 - r.turn_count) + " 2026-03-04] user: ";
    EXPECT_EQ(r.text.rfind(first_marker, 0), 0u) << r.text.substr(0, 40);

    // One turn larger than the limit still stays.
    auto huge = render_digest_with_payload({make_turn(std::string(8192, 'x'), {std::string(4096, 'y')})});
    EXPECT_EQ(huge.turn_count, 1);
}

class TranscriptDigestBuild : public ::testing::Test {
protected:
    void SetUp() override {
        db.workspace("w1", "Main");
        index.open_file(dir / "t.db");
    }
    ChatDb db;
    testsupport::TempDir dir;
    Index index;
};

TEST_F(TranscriptDigestBuild, BuildsOneChatAndRenamesLower) {
    db.chat("c1", "T");
    db.turn("c1", "t1", "Hello WORLD", "Grüße ÄÖÜ");
    build_chat_digest(index, db.sources(), "c1");
    auto row = read_digest(index, "c1");
    ASSERT_TRUE(row);
    EXPECT_EQ(row->text, "[t0 2026-01-02] user: Hello WORLD\nassistant: Grüße ÄÖÜ\n\n");
    EXPECT_EQ(row->text_lower, "hello world\ngrüße äöü\n\n");
    EXPECT_EQ(row->built_from, *chat_stale_key(db.chat(), "c1"));
    EXPECT_EQ(row->revision, 1);
    EXPECT_EQ(row->turn_count, 1);

    Index closed;
    EXPECT_THROW(build_chat_digest(closed, db.sources(), "c1"), AppError);
}

TEST_F(TranscriptDigestBuild, FailedBuildLeavesTheDigestInvalidated) {
    db.chat("c1", "T");
    db.turn("c1", "t1", "one", "two");
    build_chat_digest(index, db.sources(), "c1");
    Sources broken = db.sources();
    broken.load_turns = [](const ChatConn&, const std::string&) -> std::vector<TranscriptTurn> {
        throw AppError::other("load transcript: boom");
    };
    try {
        build_chat_digest(index, broken, "c1");
        FAIL();
    } catch (const AppError& e) {
        EXPECT_EQ(e.text(), "load transcript: boom");
    }
    auto row = read_digest(index, "c1");
    EXPECT_EQ(row->built_from, "");
    EXPECT_NE(row->text, "");  // the old text stays searchable
}

TEST_F(TranscriptDigestBuild, PreparedForDeletedChatHasNoContent) {
    auto prepared = prepare_chat_digest(db.sources(), db.chat(), "gone", 5);
    EXPECT_FALSE(prepared.content);
    EXPECT_EQ(prepared.revision, 5);
}

TEST_F(TranscriptDigestBuild, StaleDetectionInBatches) {
    std::vector<std::string> ids;
    for (int i = 0; i < 1203; ++i) {
        std::string id = "c" + std::to_string(i);
        db.chat(id, "T");
        db.turn(id, "t", "u", "a");
        ids.push_back(id);
    }
    db.chat("running", "R", "w1", "2026-01-01 10:00:00", "working");
    ids.push_back("running");
    std::map<std::string, std::string> built;
    built["c5"] = *chat_stale_key(db.chat(), "c5");
    built["c6"] = "";
    auto stale = stale_from_built(db.chat(), ids, built, false);
    EXPECT_EQ(stale.size(), 1202u);
    EXPECT_EQ(std::count(stale.begin(), stale.end(), "c5"), 0);
    EXPECT_EQ(std::count(stale.begin(), stale.end(), "running"), 0);
    auto with_running = stale_from_built(db.chat(), ids, built, true);
    EXPECT_EQ(with_running.size(), 1203u);
    auto guard = index.lock();
    EXPECT_TRUE(stale_candidates_with_mode(db.chat(), *guard, {}, true).empty());
}

TEST_F(TranscriptDigestBuild, InlineRebuildLimits) {
    db.chat("fits", "T");
    db.chat("rows", "T");
    db.chat("bytes", "T");
    db.chat("legacy", "T");
    // 400 rows with 2 MiB of content in total fit; one more row or one more byte does not.
    std::string chunk(2097152 / 400, 'x');
    std::string last(2097152 - chunk.size() * 399, 'x');
    for (int i = 0; i < 400; ++i) {
        const std::string& body = i == 399 ? last : chunk;
        db.insert("f" + std::to_string(i), "fits", "user", body, "t" + std::to_string(i), 0, nullptr, "2026-01-01");
        db.insert("b" + std::to_string(i), "bytes", "user", i == 399 ? body + "x" : body, "t" + std::to_string(i), 0,
                  nullptr, "2026-01-01");
    }
    for (int i = 0; i < 401; ++i)
        db.insert("r" + std::to_string(i), "rows", "user", "x", "t" + std::to_string(i), 0, nullptr, "2026-01-01");
    db.insert("l1", "legacy", "assistant", "{}", "t1", 0, nullptr, "2026-01-01");
    EXPECT_TRUE(fits_inline_rebuild(db.chat(), "fits"));
    EXPECT_FALSE(fits_inline_rebuild(db.chat(), "rows"));
    EXPECT_FALSE(fits_inline_rebuild(db.chat(), "bytes"));
    EXPECT_FALSE(fits_inline_rebuild(db.chat(), "legacy"));
    EXPECT_FALSE(fits_inline_rebuild(ChatConn{}, "fits"));
}

TEST_F(TranscriptDigestBuild, StaleRefreshBuildsPrunesAndHonoursRunningChats) {
    db.chat("c1", "T");
    db.turn("c1", "t1", "alpha", "beta");
    db.chat("work", "W", "w1", "2026-01-01 10:00:00", "working");
    db.turn("work", "t1", "gamma", "delta");
    db.chat("empty", "E");
    {
        auto guard = index.lock();
        write_chat_digest(*guard, "empty", PreparedDigest{DigestContent{"k", "x", "x", 1}, 0});
        write_chat_digest(*guard, "deleted", PreparedDigest{DigestContent{"k", "x", "x", 1}, 0});
    }
    refresh_all_stale_mode(index, db.sources(), false);
    EXPECT_FALSE(index.building.load());
    EXPECT_TRUE(read_digest(index, "c1"));
    EXPECT_FALSE(read_digest(index, "work"));  // background mode leaves running chats alone
    EXPECT_TRUE(read_digest(index, "empty"));  // still a chat: kept
    EXPECT_FALSE(read_digest(index, "deleted"));

    // Start-up mode rebuilds running chats and the chats that were running at open, even when current.
    std::vector<std::string> loaded;
    Sources startup = db.sources();
    startup.load_turns = [&loaded](const ChatConn& chat, const std::string& id) {
        loaded.push_back(id);
        return ChatDb::load_turns(chat, id);
    };
    startup.chats_running_at_open = [] { return std::optional<std::vector<std::string>>({"c1", "unknown"}); };
    refresh_all_stale_mode(index, startup, true);
    EXPECT_EQ(loaded, (std::vector<std::string>{"work", "c1"}));
    EXPECT_TRUE(read_digest(index, "work"));
    EXPECT_FALSE(read_digest(index, "unknown"));
}

TEST_F(TranscriptDigestBuild, StaleRefreshRunsOnceAndClearsItsFlagAfterFailure) {
    db.chat("c1", "T");
    db.turn("c1", "t1", "alpha", "beta");
    index.building = true;
    refresh_all_stale_mode(index, db.sources(), false);
    EXPECT_FALSE(read_digest(index, "c1"));  // another refresh "runs": nothing done
    index.building = false;

    Sources broken = db.sources();
    broken.read_conn = []() -> ChatConn { throw AppError::other("timed out waiting for connection"); };
    refresh_all_stale_mode(index, broken, false);
    EXPECT_FALSE(index.building.load());
}

}  // namespace
}  // namespace klavora::transcript_index
