#include "src/workspaces/file_search/fuzzy.h"
#include "src/workspaces/file_search/register.h"

#include "src/host/dispatch/basic_host.h"
#include "src/host/dispatch/dispatcher.h"
#include "testsupport/temp_dir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <future>

namespace fsearch = klavora::file_search;

namespace {

fsearch::IndexEntry file(const std::string& rel, bool dir = false) {
    auto slash = rel.rfind('/');
    return {slash == std::string::npos ? rel : rel.substr(slash + 1), rel, "/w/" + rel, dir};
}

std::vector<std::string> ranked(const std::vector<fsearch::IndexEntry>& entries, const std::string& query,
                                bool dirs = true) {
    std::vector<std::string> out;
    for (const auto& h : fsearch::rank(entries, query, dirs, 100)) out.push_back(h.rel_path);
    return out;
}

}  // namespace

TEST(FuzzySearch, SmartCaseAccentsAndMatchPositions) {
    std::vector<fsearch::IndexEntry> entries = {file("src/Main.ts"), file("src/main.ts"), file("café.txt"), file("cafe.txt"),
                                                file("main.ts")};
    EXPECT_EQ(ranked(entries, "Main"), (std::vector<std::string>{"src/Main.ts"}));
    auto lower = ranked(entries, "main");
    EXPECT_EQ(lower.size(), 3u);
    EXPECT_EQ(lower[0], "main.ts");  // a segment start at the very beginning, shortest path
    auto both = ranked(entries, "cafe");
    EXPECT_EQ(both.size(), 2u);
    EXPECT_EQ(ranked(entries, "café"), (std::vector<std::string>{"café.txt"}));
    auto hits = fsearch::rank(entries, "mts", true, 10);
    ASSERT_FALSE(hits.empty());
    EXPECT_EQ(hits[0].rel_path, "main.ts");
    EXPECT_EQ(hits[0].match_indices, (std::vector<std::uint32_t>{0, 5, 6}));
    // Positions count characters, not bytes.
    auto accented = fsearch::rank({file("é/x.txt")}, "x", true, 1);
    EXPECT_EQ(accented[0].match_indices, (std::vector<std::uint32_t>{2}));
}

TEST(FuzzySearch, TermFormsAndTies) {
    std::vector<fsearch::IndexEntry> entries = {file("lib/utils.rs"), file("src/util.rs"), file("test/util_test.rs"),
                                                file("util"), file("docs/guide.md", false)};
    EXPECT_EQ(ranked(entries, "'util !test"), (std::vector<std::string>{"util", "src/util.rs", "lib/utils.rs"}));
    EXPECT_EQ(ranked(entries, "^src"), (std::vector<std::string>{"src/util.rs"}));
    EXPECT_EQ(ranked(entries, ".md$"), (std::vector<std::string>{"docs/guide.md"}));
    EXPECT_EQ(ranked(entries, "^util$"), (std::vector<std::string>{"util"}));
    EXPECT_TRUE(ranked(entries, "zzz").empty());
    // Equal scores: the shorter relative path, then the name by bytes (capitals first).
    auto tie = ranked({file("x/b.c"), file("x/B.c"), file("yy/a.c")}, "c");
    EXPECT_EQ(tie, (std::vector<std::string>{"x/B.c", "x/b.c", "yy/a.c"}));
    EXPECT_TRUE(ranked({file("dir", true)}, "dir", false).empty());
}

TEST(FuzzySearch, UniqueFileNames) {
    std::vector<fsearch::IndexEntry> entries = {file("README.md"), file("docs/README.md"), file("src/app/main.ts"),
                                                file("a/x.txt"), file("b/x.txt"), file("lib", true)};
    auto got = fsearch::unique_files(entries, {"README.md", "docs/README.md", "main.ts", "app/main.ts", "pp/main.ts",
                                               "x.txt", "a/x.txt", "lib", "./x.txt", "../x.txt", "/x.txt", "x.txt/",
                                               "a//x.txt", ""});
    std::vector<std::optional<std::string>> want = {std::nullopt, "/w/docs/README.md", "/w/src/app/main.ts",
                                                    "/w/src/app/main.ts", std::nullopt, std::nullopt, "/w/a/x.txt",
                                                    std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                                    std::nullopt, std::nullopt};
    EXPECT_EQ(got, want);
}

TEST(FuzzySearch, CommandsApplyLimitsAndDefaults) {
    testsupport::TempDir tmp;
    for (int i = 0; i < 60; ++i) std::ofstream(tmp / ("f" + std::to_string(i) + ".txt"));
    std::filesystem::create_directory(tmp / "adir");
    struct Sink : klavora::dispatch::EventSink {
        void deliver(const std::string&, const klavora::dispatch::EventTarget&, const std::string&) override {}
    } sink;
    klavora::dispatch::BasicHost host(sink, {2, 2});
    host.state().manage(std::make_shared<fsearch::SearchIndex>());
    auto table = std::make_shared<klavora::dispatch::CommandTable>();
    const std::string root = tmp.path().string();
    fsearch::add_commands(*table, [root](const std::string& folder) { return folder == root; });
    klavora::dispatch::Dispatcher dispatcher(host, table);
    auto call = [&](const std::string& cmd, const klavora::dispatch::Json& payload) {
        std::promise<std::pair<bool, nlohmann::json>> answer;
        dispatcher.handle(klavora::dispatch::InvokeMessage{
            cmd, payload, "main", klavora::dispatch::Responder([&](bool ok, std::string json) {
                answer.set_value({ok, nlohmann::json::parse(json)});
            })});
        return answer.get_future().get();
    };
    auto search = [&](klavora::dispatch::Json args) { return call("fuzzy_search_files", {{"args", args}}); };
    auto blank = search({{"root", root}, {"query", "   "}});
    ASSERT_TRUE(blank.first);
    EXPECT_EQ(blank.second.size(), 50u);
    EXPECT_EQ(blank.second[0]["relPath"], "adir");
    EXPECT_EQ(blank.second[0]["score"], 0);
    EXPECT_EQ(blank.second[0]["matchIndices"], nlohmann::json::array());
    EXPECT_EQ(search({{"root", root}, {"query", ""}, {"limit", 0}}).second.size(), 1u);
    auto files_only = search({{"root", root}, {"query", ""}, {"limit", 1}, {"includeDirs", false}});
    EXPECT_EQ(files_only.second[0]["relPath"], "f0.txt");
    EXPECT_EQ(search({{"root", root}, {"query", "f1"}, {"limit", 1000}}).second.size(), 15u);  // f1, f10..f19, f21..f51
    EXPECT_EQ(search({{"root", root + "/nope"}, {"query", "x"}}).second,
              "fuzzy_search_files: not a directory: " + root + "/nope");
    EXPECT_FALSE(search({{"root", root}, {"query", "x"}, {"limit", -1}}).first);
    // Only a known folder, or one inside it, is walked.
    EXPECT_EQ(search({{"root", "/etc"}, {"query", "passwd"}}).second,
              "fuzzy_search_files: not inside a workspace or project folder: /etc");
    EXPECT_EQ(search({{"root", root + "/.."}, {"query", "x"}}).second,
              "fuzzy_search_files: not inside a workspace or project folder: " + root + "/..");
    EXPECT_EQ(call("find_workspace_files", {{"root", "/"}, {"names", {"passwd"}}}).second,
              "find_workspace_files: not inside a workspace or project folder: /");

    std::vector<std::string> names(256, "f1.txt");
    auto found = call("find_workspace_files", {{"root", root}, {"names", names}});
    ASSERT_TRUE(found.first);
    EXPECT_EQ(found.second[0], root + "/f1.txt");
    names.push_back("x");
    EXPECT_EQ(call("find_workspace_files", {{"root", root}, {"names", names}}).second,
              "find_workspace_files takes at most 256 names, got 257");
}
