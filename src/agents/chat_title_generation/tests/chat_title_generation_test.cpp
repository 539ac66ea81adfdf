#include "src/agents/chat_title_generation/chat_title_generation.h"

#include "src/storage/db/chats.h"
#include "src/storage/db/tests/db_test_support.h"

#include <gtest/gtest.h>

namespace klavora::chat_title_generation {
namespace {

using db::test_support::TestDb;

struct ChatTitleFixture : ::testing::Test {
    TestDb t;
    void SetUp() override {
        t.exec("INSERT INTO projects (id, name, slug, path, source) VALUES ('p', 'P', 'p', '/p', 'scratch');"
               "INSERT INTO workspaces (id, name, project_id, mode) VALUES ('w', 'W', 'p', 'code');");
        add_chat("c", "Untitled");
    }
    void add_chat(const std::string& id, const std::string& title) {
        db::UpsertChat c;
        c.id = id;
        c.title = title;
        c.mode = "code";
        c.workspace_id = "w";
        c.agent_type = "codex";
        t.db.chats().upsert_chat(c);
    }
    std::string job(const std::string& col) const {
        return t.text("SELECT " + col + " FROM chat_title_generation WHERE chat_id = 'c'");
    }
};

TEST_F(ChatTitleFixture, EnqueueClaimAndExhaustion) {
    auto w = t.db.write();
    enqueue(*w, "c", "make a video", std::string("Draft"), 1000);  // "Untitled" counts as unchanged
    enqueue(*w, "c", "second prompt", std::string("Draft"), 1000);
    EXPECT_EQ(job("prompt"), "make a video");
    EXPECT_EQ(claim(*w, "c", 999), std::nullopt);  // not due yet
    auto a = claim(*w, "c", 1000);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->project_id, "p");
    EXPECT_EQ(a->provider, "codex");
    EXPECT_EQ(a->user_message, "make a video");
    EXPECT_EQ(a->request_id.size(), 36u);
    EXPECT_EQ(a->request_id[14], '4');
    EXPECT_TRUE(owns(*w, "c", a->request_id));
    EXPECT_EQ(claim(*w, "c", 1001), std::nullopt);  // leased
    ASSERT_TRUE(claim(*w, "c", 1000 + kLeaseMs));
    ASSERT_TRUE(claim(*w, "c", 1000 + 2 * kLeaseMs));
    EXPECT_EQ(claim(*w, "c", 1000 + 10 * kLeaseMs), std::nullopt);  // three attempts used
    EXPECT_TRUE(pending(*w).empty());
    enqueue(*w, "c", "ignored", std::nullopt, 1000 + 10 * kLeaseMs);
    ASSERT_EQ(pending(*w).size(), 1u);
    EXPECT_EQ(job("attempts"), "0");
    EXPECT_EQ(job("request_id"), "<null>");  // the expired lease is dropped
}

TEST_F(ChatTitleFixture, UserTitledChatIsNotQueued) {
    add_chat("u", "My own title");
    auto w = t.db.write();
    enqueue(*w, "u", "prompt", std::string("Draft"), 0);
    EXPECT_EQ(t.count("SELECT count(*) FROM chat_title_generation WHERE chat_id = 'u'"), 0);
}

TEST_F(ChatTitleFixture, FailedAttemptsAreRetriedAfterTheDelay) {
    struct Case {
        std::optional<std::int64_t> hint;
        std::int64_t delay;
    };
    for (const auto& c : std::vector<Case>{{std::nullopt, 2000}, {5000, 5000}, {36000000, 3600000}, {-5, 2000}}) {
        t.exec("DELETE FROM chat_title_generation");
        auto w = t.db.write();
        enqueue(*w, "c", "p", std::string("Untitled"), 0);
        auto a = claim(*w, "c", 0);
        ASSERT_TRUE(a);
        EXPECT_EQ(complete(*w, "c", a->request_id, "   ", false, c.hint, 100), std::nullopt);
        EXPECT_EQ(job("next_attempt_at"), std::to_string(100 + c.delay));
        EXPECT_EQ(job("request_id"), "<null>");
        EXPECT_EQ(job("state"), "pending");
    }
}

TEST_F(ChatTitleFixture, CompletionAppliesOnlyWhileTheTitleIsUnchanged) {
    add_chat("d", "Untitled");
    std::optional<TitleAttempt> b;
    {
        auto w = t.db.write();
        enqueue(*w, "c", "p", std::string("Untitled"), 0);
        auto a = claim(*w, "c", 0);
        ASSERT_TRUE(a);
        EXPECT_EQ(complete(*w, "c", "someone-else", "Title", false, std::nullopt, 1), std::nullopt);
        EXPECT_EQ(complete(*w, "c", a->request_id, "  Cut the trailer ", false, std::nullopt, 1), "Cut the trailer");
        enqueue(*w, "d", "p", std::string("Untitled"), 0);
        b = claim(*w, "d", 0);
        ASSERT_TRUE(b);
    }
    EXPECT_EQ(t.text("SELECT title FROM chats WHERE id = 'c'"), "Cut the trailer");
    EXPECT_EQ(job("state"), "generated");
    EXPECT_EQ(job("prompt"), "");

    t.db.chats().rename_chat("d", "Mine");
    auto w = t.db.write();
    EXPECT_EQ(complete(*w, "d", b->request_id, "Fallback", true, std::nullopt, 1), std::nullopt);
    EXPECT_EQ(t.text("SELECT title FROM chats WHERE id = 'd'"), "Mine");
}

TEST_F(ChatTitleFixture, FallbackTitleIsAppliedWithoutRenumbering) {
    add_chat("e", "Same");
    auto w = t.db.write();
    enqueue(*w, "c", "p", std::string("Untitled"), 0);
    auto a = claim(*w, "c", 0);
    ASSERT_TRUE(a);
    EXPECT_EQ(complete(*w, "c", a->request_id, "Same", true, std::nullopt, 1), "Same");
    EXPECT_EQ(job("state"), "fallback");
}

}  // namespace
}  // namespace klavora::chat_title_generation
