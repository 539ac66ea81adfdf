#include "src/storage/transcript_index/turn_pages.h"

#include <gtest/gtest.h>

namespace klavora::transcript_index::turn_pages {
namespace {

using nlohmann::ordered_json;

std::vector<TranscriptTurn> turns(std::size_t n, std::size_t text_len = 10) {
    std::vector<TranscriptTurn> out(n);
    for (std::size_t i = 0; i < n; ++i) {
        out[i].key = "t" + std::to_string(i);
        out[i].user = std::string(text_len, 'u');
        out[i].assistant = {std::string(text_len, 'a')};
        out[i].created_at = "2026-01-01 00:00:00";
        out[i].interrupted = false;
    }
    return out;
}

std::vector<std::uint64_t> indexes(const Page& page) {
    std::vector<std::uint64_t> out;
    for (const auto& t : page.turns) out.push_back(t["index"].get<std::uint64_t>());
    return out;
}

Page read(const std::vector<TranscriptTurn>& all, std::size_t limit, Cursor cursor, bool backward,
          std::size_t budget = 30000) {
    Window w = page_window(all.size(), limit, cursor, backward);
    std::vector<TranscriptTurn> loaded(all.begin() + static_cast<std::ptrdiff_t>(w.start),
                                       all.begin() + static_cast<std::ptrdiff_t>(w.end));
    return render_page(loaded, w.start, all.size(), backward, budget);
}

TEST(TranscriptTurnPages, ClipHeadTail) {
    std::string text;
    for (int i = 0; i < 100; ++i) text.push_back(static_cast<char>('A' + i % 26));
    auto c = clip_head_tail(text, 50);
    EXPECT_TRUE(c.clipped);
    EXPECT_EQ(c.text, text.substr(0, 30) + " [\xE2\x80\xA6] " + text.substr(85));
    EXPECT_FALSE(clip_head_tail(text, 15).clipped);
    EXPECT_FALSE(clip_head_tail(text, 100).clipped);
}

TEST(TranscriptTurnPages, WindowsAndCursorsInBothDirections) {
    auto all = turns(20);
    auto back1 = read(all, 10, std::nullopt, true);
    EXPECT_EQ(indexes(back1).front(), 10u);
    EXPECT_EQ(indexes(back1).back(), 19u);
    EXPECT_EQ(back1.cursor, Cursor(10));
    auto back2 = read(all, 10, back1.cursor, true);
    EXPECT_EQ(indexes(back2).front(), 0u);
    EXPECT_EQ(back2.cursor, Cursor());

    auto fwd1 = read(all, 10, std::nullopt, false);
    EXPECT_EQ(indexes(fwd1).front(), 0u);
    EXPECT_EQ(fwd1.cursor, Cursor(10));
    auto fwd2 = read(all, 10, fwd1.cursor, false);
    EXPECT_EQ(indexes(fwd2).back(), 19u);
    EXPECT_EQ(fwd2.cursor, Cursor());

    // A cursor past the end counts as the total.
    EXPECT_EQ(indexes(read(all, 10, 99, true)).front(), 10u);
    auto past = read(all, 10, 99, false);
    EXPECT_TRUE(past.turns.empty());
    EXPECT_EQ(past.cursor, Cursor());
}

TEST(TranscriptTurnPages, TurnObjectShapeAndBudget) {
    TranscriptTurn t;
    t.started_at = 5;
    t.created_at = "c";
    t.origin = "agent";
    t.assistant = {"one", "two"};
    t.tools = {std::string(10, 't'), std::string(15, 'y')};
    t.outcome = "failed";
    std::size_t budget = 40;
    auto [object, truncated] = turn_json(3, t, budget);
    EXPECT_EQ(object.dump(),
              R"({"index":3,"startedAt":5,"createdAt":"c","origin":"agent","user":"","assistant":"one\n\ntwo",)"
              R"("tools":["tttttttttt"],"truncated":true,"interrupted":true,"outcome":"failed"})");
    EXPECT_TRUE(truncated);
    EXPECT_EQ(budget, 40u - 8 - 10);  // the second summary needs 15 + 16

    // Budget runs out after three turns of a backward page of ten.
    auto all = turns(10, 100);
    auto page = read(all, 10, std::nullopt, true, 3 * 200 + 63);
    EXPECT_EQ(indexes(page), (std::vector<std::uint64_t>{7, 8, 9}));
    EXPECT_EQ(page.cursor, Cursor(7));
    EXPECT_TRUE(page.truncated);
}

TEST(TranscriptTurnPages, FittingHalvesThenDropsThenClipsHeaders) {
    auto all = turns(1, 5000);
    all[0].tools = {"[tool] Bash: {}"};
    Page page = render_page(all, 4, 5, true, 30000);
    ordered_json answer = {{"chatId", "c"}, {"title", std::string(100, 'T')}, {"workspaceName", std::string(100, 'W')},
                           {"turns", ordered_json::array()}, {"nextCursor", nullptr}, {"truncated", false}};
    ordered_json fitted = answer;
    fit_answer(fitted, page, 5, true, 2000);
    EXPECT_LE(compact_size(fitted), 2000u);
    ASSERT_EQ(fitted["turns"].size(), 1u);
    EXPECT_TRUE(fitted["turns"][0]["tools"].empty());
    EXPECT_TRUE(fitted["truncated"].get<bool>());
    EXPECT_LT(fitted["turns"][0]["user"].get<std::string>().size(), 5000u);

    // Too small even for an empty page: the turn goes, the cursor points back at it, headers shrink.
    ordered_json tiny = answer;
    fit_answer(tiny, page, 5, true, 100);
    EXPECT_TRUE(tiny["turns"].empty());
    EXPECT_EQ(tiny["nextCursor"], "5");
    EXPECT_EQ(tiny["title"], "");
    EXPECT_EQ(tiny["workspaceName"], "");

    // Several turns: the oldest go first, backward.
    auto many = turns(6, 400);
    Page several = render_page(many, 0, 6, true, 30000);
    Page shrunk = fit_serialized(several, 6, true, 2500);
    EXPECT_EQ(indexes(shrunk).front(), shrunk.cursor.value());
    EXPECT_TRUE(shrunk.truncated);
    ordered_json arr = shrunk.turns;
    EXPECT_LE(compact_size(arr), 2500u);

    // Forward: the newest go first and the cursor names the first turn not shown.
    Page forward = fit_serialized(render_page(many, 0, 6, false, 30000), 6, false, 2500);
    ASSERT_FALSE(forward.turns.empty());
    EXPECT_EQ(indexes(forward).front(), 0u);
    EXPECT_EQ(forward.cursor, Cursor(indexes(forward).back() + 1));
    EXPECT_TRUE(forward.truncated);
}

}  // namespace
}  // namespace klavora::transcript_index::turn_pages
