#include "src/workspaces/checkpointer/parsers.h"
#include "src/workspaces/checkpointer/record.h"
#include "src/base/text/text.h"

#include <gtest/gtest.h>

namespace klavora::checkpointer::snapshot {
namespace {

using namespace std::string_literals;

TEST(CheckpointId, FollowsTheRefNameRule) {
    EXPECT_TRUE(is_valid_id(std::string(1024, 'a')));
    EXPECT_FALSE(is_valid_id(std::string(1025, 'a')));
    for (const char* good : {"@x", "a/b", "chat-1/turn-2", "caf\xC3\xA9"}) EXPECT_TRUE(is_valid_id(good)) << good;
    for (const char* bad : {"", "@", "a@{b", "a//b", "/a", "a/", "a.", "a/.b", "a/b.lock", "a..b", "a b", "a~b",
                            "a^b", "a:b", "a?b", "a*b", "a[b", "a\\b", "a\x7f", "a\tb"})
        EXPECT_FALSE(is_valid_id(bad)) << bad;
}

TEST(CheckpointMessage, RendersTheFixedLinesThenRulesThenRecords) {
    EXPECT_EQ(render_message("c1", std::nullopt, "it", "wt", "2025-03-07T14:05:09Z", {"media"}, {}),
              "Klavora-Checkpoint: 1\nId: c1\nHead: none\nIndex-Tree: it\nWorktree-Tree: wt\n"
              "Created: 2025-03-07T14:05:09Z\nExclude: media\n");
    EXPECT_EQ(render_message("c1", "h"s, "it", "wt", "t", {"media", "renders"}, {"/big.mov"}),
              "Klavora-Checkpoint: 1\nId: c1\nHead: h\nIndex-Tree: it\nWorktree-Tree: wt\nCreated: t\n"
              "Exclude: media\nExclude: renders\nExclude: /big.mov\n");
}

TEST(CheckpointLargeRecord, EscapesAndRoundTrips) {
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        {"clips/big take [1].mov", "/clips/big\\ take\\ \\[1\\].mov"},
        {"#notes.txt", "/\\#notes.txt"},
        {"a#b", "/a#b"},
        {"!x", "/\\!x"},
        {":x", std::nullopt},
        {"a\tb", "/a\tb"},
        {"a\nb", std::nullopt},
        {"a\xC2\x85", std::nullopt},          // U+0085 is a control character
        {"a\xEF\xBF\xBE", std::nullopt},      // U+FFFE is a noncharacter
        {"bad\xff", std::nullopt},
        {"../up", std::nullopt},
    };
    for (const auto& [path, record] : cases) {
        EXPECT_EQ(large_record(path), record) << path;
        if (record) {
            EXPECT_EQ(large_record_path(*record), path);
        }
    }
    EXPECT_EQ(large_record_path("/a\\\\b"), "a\\b");
    for (const char* bad : {"/./a", "//a", "/a/../b", "/", "a", "/..", "/!a", "/:a"})
        EXPECT_EQ(large_record_path(bad), std::nullopt) << bad;
    std::vector<std::string> rules;
    std::vector<std::string> large;
    record_exclude("media", rules, large);
    record_exclude("/big\\ file", rules, large);
    EXPECT_EQ(rules, std::vector<std::string>{"media"});
    EXPECT_EQ(large, std::vector<std::string>{"big file"});
}

TEST(CheckpointParsers, ObjectIds) {
    EXPECT_EQ(parse_oid(" 0123456789ABCDEF0123456789abcdef01234567\n"), "0123456789abcdef0123456789abcdef01234567");
    EXPECT_EQ(parse_oid(std::string(64, 'A')), std::string(64, 'a'));
    for (std::size_t n : {39u, 41u, 63u, 65u}) EXPECT_EQ(parse_oid(std::string(n, 'a')), std::nullopt) << n;
    EXPECT_EQ(parse_oid("aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaag"), std::nullopt);
    const std::string a(40, 'a');
    const std::string b(40, 'b');
    EXPECT_EQ(oids_last_first(a + "\r\nnoise\n" + b + "\n"), (std::vector<std::string>{b, a}));
    EXPECT_EQ(recent_ids_without(a + "\n" + b + "\n" + a + "\n", a), std::vector<std::string>{b});
}

TEST(CheckpointParsers, Splits) {
    EXPECT_EQ(split_nul("a\0\0b\0"s), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(split_nul(""), std::vector<std::string>{});
    EXPECT_EQ(output_lines("a\nb\n"), (std::vector<std::string>{"a", "b", ""}));
    EXPECT_EQ(split_on(":100644 100644  x", ' '), (std::vector<std::string>{":100644", "100644", "", "x"}));
}

TEST(CheckpointParsers, HexFields) {
    EXPECT_EQ(parse_hex("61200a"), "a \n");
    EXPECT_EQ(parse_hex("61zz"), std::nullopt);
    EXPECT_EQ(parse_hex("612"), std::nullopt);
    EXPECT_EQ(text::hex("a \n\xff"), "61200aff");
}

TEST(CheckpointParsers, FiltersAndCombinations) {
    EXPECT_EQ(exclude_arguments({"#notes", "build/"}), (std::vector<std::string>{"--exclude=\\#notes", "--exclude=build/"}));
    EXPECT_EQ(new_paths_only("b\0a\0b\0"s, {"a", "c"}), (std::vector<std::string>{"b", "a", "c"}));
    EXPECT_EQ(paths_not_in("a\0b\0c\0"s, {"b"}), (std::vector<std::string>{"a", "c"}));
    EXPECT_EQ(paths_in_neither({"a", "b", "c"}, {"a"}, {"c"}), std::vector<std::string>{"b"});
    EXPECT_EQ(holders_limited({"x", "y", "z"}, {"y", "z"}, {"z", "w"}, 0), std::vector<std::string>{});
    EXPECT_EQ(holders_limited({"x", "y", "z"}, {"y", "z"}, {"z", "w", "v"}, 3), (std::vector<std::string>{"y", "z", "w"}));
    EXPECT_EQ(answered_paths({{"a", true}, {"b", false}}, {std::nullopt, "t"}),
              (std::vector<std::pair<std::string, std::string>>{{"b", "t"}}));
    EXPECT_EQ(parent_of("top.txt"), "");
    EXPECT_EQ(held_at_parents({"top.txt", "d/x", "e/y"}, {{"", {"root"}}, {"d", {"t1", "t2"}}}),
              (std::vector<std::string>{"root", "t1", "t2"}));
}

}  // namespace
}  // namespace klavora::checkpointer::snapshot
