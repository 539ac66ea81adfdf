#include "src/storage/transcript_index/search.h"

#include "src/base/error/error.h"
#include "src/storage/transcript_index/digest_terms.h"
#include "src/storage/transcript_index/digests.h"
#include "src/storage/transcript_index/tests/chat_fixture.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace klavora::transcript_index {
namespace {

using nlohmann::json;
using test_support::ChatDb;
using test_support::read_digest;

TEST(TranscriptSearchTerms, WordsLimitsAndEscapes) {
    EXPECT_EQ(search_terms("Foo foo FOO bar a"), (std::vector<std::string>{"foo", "bar"}));
    EXPECT_EQ(search_terms("ÄBC\u3000xyz"), (std::vector<std::string>{"äbc", "xyz"}));
    EXPECT_FALSE(search_terms_overflow("a b c d e f g h"));
    EXPECT_TRUE(search_terms_overflow("a bb cc dd ee ff gg hh ii"));
    EXPECT_FALSE(search_terms_overflow("a A b B c C d D e E f F g G h H"));
    EXPECT_EQ(escape_like("50%_a\\b"), "50\\%\\_a\\\\b");
}

TEST(TranscriptSearchTerms, MaskLabelsKeepsLength) {
    std::string text = "[t0 2026-01-01] user: hi user\nassistant: assistant ok\n\n[t1 x] user:\n";
    std::string masked = mask_labels(text);
    EXPECT_EQ(masked.size(), text.size());
    EXPECT_EQ(masked, "[t0 2026-01-01]       hi user\n           assistant ok\n\n[t1 x]      \n");
}

TEST(TranscriptSearchTerms, SnippetWindowEllipsisAndTurnIndex) {
    std::string head(100, 'a');
    std::string digest = "[t0 2026-01-01] user: " + head + " needle " + std::string(400, 'b') +
                         "\nassistant: x\n\n[t2 2026-01-02] user: second NEEDLE\nassistant: ok\n\n";
    auto first = snippet_around(digest, "needle", 160);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->turn_index, 0u);
    EXPECT_EQ(first->text.rfind("[t0", 0), 0u);  // starts within the first 160 characters: no leading mark
    EXPECT_EQ(first->text.substr(first->text.size() - 3), "\xE2\x80\xA6");

    auto tail_only = snippet_around(digest.substr(200), "second", 160);
    ASSERT_TRUE(tail_only);
    EXPECT_EQ(tail_only->turn_index, 2u);
    EXPECT_EQ(tail_only->text.rfind("\xE2\x80\xA6", 0), 0u);
    EXPECT_NE(tail_only->text.substr(tail_only->text.size() - 3), "\xE2\x80\xA6");
    EXPECT_EQ(tail_only->text.find('\n'), std::string::npos);

    // Non-ASCII text: the window counts characters, and the match is found case-insensitively.
    std::string wide = "[t7 2026-01-01] user: " + std::string("\xC3\xA9") + "ÜBER straße\n";
    auto w = snippet_around(wide, "über", 3);
    ASSERT_TRUE(w);
    EXPECT_EQ(w->text, "\xE2\x80\xA6" + std::string(": \xC3\xA9ÜBER st\xE2\x80\xA6"));
    EXPECT_EQ(w->turn_index, 7u);
    EXPECT_FALSE(snippet_around(wide, "absent", 3));
    // A marker that is not at a line start does not count.
    auto none = snippet_around("x [t3 2026-01-01] user: word", "word", 160);
    ASSERT_TRUE(none);
    EXPECT_FALSE(none->turn_index);
}

class TranscriptSearch : public ::testing::Test {
protected:
    void SetUp() override {
        db.workspace("w1", "Berlin", "p1");
        db.workspace("w2", "Paris", "p2");
        index.open_file(dir / "t.db");
    }
    json run(json args) { return json::parse(search(index, db.sources(), db.chat(), args).dump()); }
    std::vector<std::string> hit_ids(const json& answer) {
        std::vector<std::string> ids;
        for (const auto& h : answer["hits"]) ids.push_back(h["chatId"]);
        return ids;
    }
    ChatDb db;
    testsupport::TempDir dir;
    Index index;
};

TEST_F(TranscriptSearch, RejectsBadQueriesEvenWhenUnavailable) {
    Index closed;
    struct Case {
        json args;
        std::string error;
    };
    std::vector<Case> cases = {
        {json::object(), "query needs at least one word of 2+ characters"},
        {{{"query", "   "}}, "query needs at least one word of 2+ characters"},
        {{{"query", "a b"}}, "query needs at least one word of 2+ characters"},
        {{{"query", 42}}, "query needs at least one word of 2+ characters"},
        {{{"query", "aa bb cc dd ee ff gg hh i"}}, "too many search terms: use at most 8 distinct words"},
    };
    for (const auto& c : cases) {
        try {
            search(closed, db.sources(), db.chat(), c.args);
            FAIL() << c.args.dump();
        } catch (const AppError& e) {
            EXPECT_EQ(e.text(), c.error) << c.args.dump();
        }
    }
    auto answer = search(closed, db.sources(), db.chat(), {{"query", "word"}});
    EXPECT_EQ(answer.dump(), R"({"indexState":"unavailable","hits":[]})");
}

TEST_F(TranscriptSearch, FindsRanksAndSnippetsAfterInlineRebuild) {
    db.chat("old", "Plans", "w1", "2026-01-01 10:00:00");
    db.turn("old", "t1", "deploy the rocket", "rocket launched");
    db.chat("new", "Notes", "w1", "2026-01-05 10:00:00");
    db.turn("new", "t1", "where is the rocket", "over there");
    db.chat("more", "Misc", "w2", "2026-01-03 10:00:00");
    db.turn("more", "t1", "rocket rocket rocket", "rocket");

    auto answer = run({{"query", "Rocket"}});
    EXPECT_EQ(answer["indexState"], "ready");
    EXPECT_EQ(hit_ids(answer), (std::vector<std::string>{"more", "old", "new"}));
    EXPECT_EQ(answer["hits"][0]["score"], 4);
    auto ordered = search(index, db.sources(), db.chat(), {{"query", "rocket"}, {"limit", 1}}).dump();
    std::string head =
        R"({"indexState":"ready","hits":[{"chatId":"more","chatTitle":"Misc","workspaceName":"Paris","updatedAt":)";
    EXPECT_EQ(ordered.substr(0, head.size()), head);
    EXPECT_EQ(answer["hits"][1]["snippets"][0]["turnIndex"], 0);
    EXPECT_TRUE(read_digest(index, "old").has_value());

    // Equal scores: newer first.
    auto equal = run({{"query", "rocket"}, {"workspaceId", "w1"}, {"limit", 1}});
    EXPECT_EQ(hit_ids(equal), (std::vector<std::string>{"old"}));
    EXPECT_EQ(hit_ids(run({{"query", "rocket"}, {"projectId", "p2"}})), (std::vector<std::string>{"more"}));
    EXPECT_EQ(hit_ids(run({{"query", "rocket"}, {"chatIds", {"new", 5, "old"}}})),
              (std::vector<std::string>{"old", "new"}));
    auto none = run({{"query", "rocket"}, {"chatIds", json::array()}});
    EXPECT_EQ(none["indexState"], "ready");
    EXPECT_TRUE(none["hits"].empty());
}

// Terms the digest index answers score as a scan of the digest text does: occurrences that do not
// overlap, and nothing from the turn markers; terms the index cannot answer are scanned.
TEST_F(TranscriptSearch, IndexedAndScannedTermsScoreAlike) {
    EXPECT_TRUE(term_is_indexed("anana"));
    EXPECT_TRUE(term_is_indexed("grüße"));
    for (const char* scanned : {"an", "2026", "[t0", "agent", "nother", "01-02]"}) EXPECT_FALSE(term_is_indexed(scanned)) << scanned;

    db.chat("a", "First", "w1", "2026-01-01 10:00:00");
    db.turn("a", "t1", "anana anana bananas", "Ananas \"quoted\" 50%_off");
    db.chat("b", "Second", "w1", "2026-01-02 10:00:00");
    db.turn("b", "t1", "no fruit here", "another agent wrote 2026 notes");
    struct Case {
        std::string query;
        std::vector<std::string> ids;
        std::vector<int> scores;
    };
    const std::vector<Case> cases = {
        {"ana", {"a"}, {4}},                  // indexed: "anana" counts once per word, "bananas" once, "ananas" once
        {"an", {"a", "b"}, {8, 1}},           // scanned (two characters)
        {"ana an", {"a"}, {12}},              // one scanned term: the whole query is scanned
        {"\"quoted\"", {"a"}, {1}},           // quotes are part of the term
        {"50%_off", {"a"}, {1}},
        {"agent", {"b"}, {1}},                // scanned: the marker text is not counted, the message is
        {"2026", {"b"}, {2}},                 // scanned: the turn marker's date counts toward the score
        {"grape", {}, {}},
    };
    for (const auto& c : cases) {
        auto answer = run({{"query", c.query}});
        EXPECT_EQ(hit_ids(answer), c.ids) << c.query;
        std::vector<int> scores;
        for (const auto& h : answer["hits"]) scores.push_back(h["score"]);
        EXPECT_EQ(scores, c.scores) << c.query;
    }
    // Snippets of indexed hits come from the digest text, labels masked.
    auto snippet = run({{"query", "bananas"}})["hits"][0]["snippets"][0];
    EXPECT_EQ(snippet["turnIndex"], 0);
    EXPECT_NE(snippet["snippet"].get<std::string>().find("anana anana bananas"), std::string::npos);
    EXPECT_EQ(snippet["snippet"].get<std::string>().find("user:"), std::string::npos);
}

TEST_F(TranscriptSearch, LimitArgument) {
    for (int i = 0; i < 25; ++i) {
        std::string id = "c" + std::to_string(i);
        db.chat(id, "Topic " + id, "w1", "2026-01-01 10:00:" + std::to_string(10 + i));
        db.turn(id, "t1", "x", "y");
    }
    struct Case {
        json limit;
        std::size_t hits;
    };
    for (const auto& c : std::vector<Case>{{0, 1}, {3, 3}, {100, 20}, {-5, 10}, {"5", 10}, {2.5, 10}}) {
        auto answer = run({{"query", "topic"}, {"limit", c.limit}});
        EXPECT_EQ(answer["hits"].size(), c.hits) << c.limit.dump();
    }
}

TEST_F(TranscriptSearch, MetadataMatchesWithoutDigestAndLabelsAreMasked) {
    db.chat("meta", "Berlin trip", "w1");
    db.turn("meta", "t1", "x", "y");
    db.chat("labels", "L", "w2");
    db.turn("labels", "t1", "hello", "world");
    db.chat("words", "W", "w2");
    db.turn("words", "t1", "the user said", "assistant replied");
    run({{"query", "warmup"}});  // builds the digests
    {
        auto guard = index.lock();
        guard->exec("DELETE FROM chat_digests WHERE chat_id = 'meta'");
        // A current but empty digest never matches a missing term.
        guard->exec("UPDATE chat_digests SET text = '', text_lower = '' WHERE chat_id = 'labels'");
    }
    Sources no_rebuild = db.sources();
    no_rebuild.read_conn = []() -> ChatConn { throw AppError::other("no connection"); };
    no_rebuild.load_turns = [](const ChatConn&, const std::string&) -> std::vector<TranscriptTurn> {
        throw AppError::other("load transcript: unavailable");
    };
    auto answer = json::parse(search(index, no_rebuild, db.chat(), {{"query", "berlin trip"}}).dump());
    ASSERT_EQ(answer["hits"].size(), 1u);
    EXPECT_EQ(answer["hits"][0]["score"], 2);
    EXPECT_EQ(answer["hits"][0]["snippets"], json::parse(R"([{"turnIndex":null,"snippet":"Berlin trip"}])"));

    auto user = json::parse(search(index, no_rebuild, db.chat(), {{"query", "user"}}).dump());
    EXPECT_EQ(hit_ids(user), (std::vector<std::string>{"words"}));
    auto assistant = json::parse(search(index, no_rebuild, db.chat(), {{"query", "assistant"}}).dump());
    EXPECT_EQ(hit_ids(assistant), (std::vector<std::string>{"words"}));
}

TEST_F(TranscriptSearch, WildcardsMatchLiterally) {
    db.chat("pct", "A", "w1");
    db.turn("pct", "t1", "grew 50% today", "my_var is set");
    db.chat("plain", "B", "w1");
    db.turn("plain", "t1", "grew 500 today", "myXvar is set");
    EXPECT_EQ(hit_ids(run({{"query", "50%"}})), (std::vector<std::string>{"pct"}));
    EXPECT_EQ(hit_ids(run({{"query", "my_var"}})), (std::vector<std::string>{"pct"}));
}

TEST_F(TranscriptSearch, SinceDaysFiltersByUpdateTime) {
    db.chat("past", "Alpha past", "w1", "2000-01-01 00:00:00");
    db.turn("past", "t1", "x", "y");
    db.chat("future", "Alpha future", "w1", "2999-01-01 00:00:00");
    db.turn("future", "t1", "x", "y");
    EXPECT_EQ(hit_ids(run({{"query", "alpha"}, {"sinceDays", 0}})), (std::vector<std::string>{"future"}));
    EXPECT_EQ(run({{"query", "alpha"}, {"sinceDays", -1}})["hits"].size(), 2u);
}

TEST_F(TranscriptSearch, ManyStaleChatsAnswerBuildingWithoutInlineWork) {
    for (int i = 0; i < 26; ++i) {
        std::string id = "c" + std::to_string(i);
        db.chat(id, "T", "w1");
        db.turn(id, "t1", "needle", "x");
    }
    Sources no_background = db.sources();
    no_background.read_conn = []() -> ChatConn { throw AppError::other("no connection"); };
    auto answer = json::parse(search(index, no_background, db.chat(), {{"query", "needle"}}).dump());
    EXPECT_EQ(answer["indexState"], "building");
    EXPECT_TRUE(answer["hits"].empty());
    index.stop_background();
    auto guard = index.lock();
    auto st = guard->prepare("SELECT COUNT(*) FROM chat_digests");
    ASSERT_TRUE(st.step());
    EXPECT_EQ(st.i64(0), 0);
}

TEST_F(TranscriptSearch, ChatsTooLargeForInlineGoToTheBackground) {
    db.chat("big", "T", "w1");
    for (int i = 0; i < 401; ++i) db.turn("big", "t" + std::to_string(i), "needle", "");
    auto answer = run({{"query", "needle"}});
    EXPECT_EQ(answer["indexState"], "building");
    index.stop_background();
    // The background refresh was started with the search's sources and completes the digest.
    refresh_all_stale_mode(index, db.sources(), false);
    EXPECT_EQ(run({{"query", "needle"}})["indexState"], "ready");
    EXPECT_EQ(hit_ids(run({{"query", "needle"}})), (std::vector<std::string>{"big"}));
}

}  // namespace
}  // namespace klavora::transcript_index
