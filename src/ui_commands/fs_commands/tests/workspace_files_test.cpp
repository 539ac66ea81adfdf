// Text files, attachments and the .context folder of a workspace.
#include "src/ui_commands/fs_commands/attachments.h"
#include "src/ui_commands/fs_commands/context_files.h"
#include "src/ui_commands/fs_commands/text_files.h"

#include "src/base/error/error.h"
#include "src/ui_commands/fs_commands/tests/helpers.h"
#include "testsupport/env_guard.h"
#include "testsupport/temp_dir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <sys/stat.h>

namespace klavora::fs_commands {
namespace {

namespace fs = std::filesystem;
using test_support::error_of;
std::string get(const fs::path& p) { return test_support::slurp(p); }

void put(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

}  // namespace

TEST(WorkspaceFiles, ReadingKnowsTextBinaryAndLimits) {
    testsupport::TempDir tmp;
    put(tmp / "empty.txt", "");
    put(tmp / "ten.txt", "0123456789");
    put(tmp / "photo.JPG", "caf\xE9");
    put(tmp / "data", "\xff");
    auto kind = [](const FileReadResult& r) { return to_json_value(r)["kind"].get<std::string>(); };
    EXPECT_EQ(to_json_value(fs_read_text_file({(tmp / "empty.txt").string(), 0}))["size"], 0);
    EXPECT_EQ(kind(fs_read_text_file({(tmp / "ten.txt").string(), 0})), "tooLarge");
    EXPECT_EQ(kind(fs_read_text_file({(tmp / "ten.txt").string(), 10})), "text");
    auto large = to_json_value(fs_read_text_file({(tmp / "ten.txt").string(), 9}));
    EXPECT_EQ(large.dump().substr(0, 30), R"({"kind":"tooLarge","size":10,")");
    EXPECT_EQ(large["max_bytes"], 9);
    auto photo = to_json_value(fs_read_text_file({(tmp / "photo.JPG").string(), std::nullopt}));
    EXPECT_EQ(photo["kind"], "binary");
    EXPECT_EQ(photo["mime_type"], "image/jpeg");
    EXPECT_EQ(to_json_value(fs_read_text_file({(tmp / "data").string(), std::nullopt}))["mime_type"], nullptr);
    EXPECT_EQ(error_of([&] { fs_read_text_file({tmp.path().string(), std::nullopt}); }), "not a regular file: " + tmp.path().string());
}

TEST(WorkspaceFiles, WritesStayInsideTheWorkspaceAndCheckWhatTheyReplace) {
    testsupport::TempDir tmp;
    put(tmp / "ws" / "a.txt", "old");
    put(tmp / "outside.txt", "keep");
    fs::create_symlink(tmp / "outside.txt", tmp / "ws" / "link.txt");
    const auto ws = (tmp / "ws").string();
    EXPECT_EQ(error_of([&] { fs_write_text_file({(tmp / "ws" / "link.txt").string(), "x", ws}); }),
              "refusing to write outside the workspace");
    EXPECT_EQ(get(tmp / "outside.txt"), "keep");
    EXPECT_NE(error_of([&] { fs_write_text_file({(tmp / "ws" / "new.txt").string(), "x", ws}); }).find("resolve target: "),
              std::string::npos);
    auto written = to_json_value(fs_write_text_file({(tmp / "ws" / "a.txt").string(), "new", ws}));
    EXPECT_EQ(written["content"], "new");
    EXPECT_EQ(to_json_value(fs_write_text_file_checked({(tmp / "ws" / "a.txt").string(), "next", ws, "new"})).dump(),
              R"({"kind":"saved"})");
    put(tmp / "ws" / "a.txt", "changed elsewhere");
    auto conflict = to_json_value(fs_write_text_file_checked({(tmp / "ws" / "a.txt").string(), "mine", ws, "next"}));
    EXPECT_EQ(conflict["kind"], "conflict");
    EXPECT_EQ(conflict["current"]["content"], "changed elsewhere");
    EXPECT_EQ(get(tmp / "ws" / "a.txt"), "changed elsewhere");
}

TEST(WorkspaceFiles, AttachmentsGetSafeUniqueNames) {
    testsupport::TempDir tmp;
    testsupport::EnvGuard env;
    env.set("KLAVORA_APP_DATA", (tmp / "data").string());
    put(tmp / "IMG 1.HEIC", "pic");
    put(tmp / "noext", "x");
    const auto ws = (tmp / "ws").string();
    auto copy = [&](const std::string& src, std::optional<std::string> name = std::nullopt) {
        return fs::path(fs_copy_attachment({(tmp / src).string(), ws, name}).path).filename().string();
    };
    EXPECT_EQ(copy("IMG 1.HEIC"), "IMG 1.heic");
    EXPECT_EQ(copy("IMG 1.HEIC"), "IMG 1-2.heic");
    EXPECT_EQ(copy("IMG 1.HEIC"), "IMG 1-3.heic");
    EXPECT_EQ(copy("noext"), "noext.bin");
    EXPECT_EQ(copy("noext", "a/b.png"), "a_b.png");
    EXPECT_EQ(sanitise_ext(".PNG"), "png");
    EXPECT_EQ(sanitise_ext("jpeg2000x"), "bin");
    EXPECT_EQ(sanitise_ext("p-g"), "bin");
    auto pasted = fs_write_attachment({"aGk=", ".PNG", ws, std::string("My Photo.JPEG")});
    EXPECT_EQ(fs::path(pasted).filename(), "My Photo.png");
    EXPECT_EQ(get(pasted), "hi");
    auto cached = fs_write_attachment({"aGk=", "png", std::string("  "), std::nullopt});
    EXPECT_EQ(fs::path(cached).parent_path(), tmp / "data" / "cache" / "pastes");
    EXPECT_NE(error_of([&] { fs_write_attachment({"not base64!", "png", ws, std::nullopt}); }).find("base64 decode: "),
              std::string::npos);
    EXPECT_EQ(fs::directory_iterator(tmp / "ws" / ".context" / "attachments") == fs::directory_iterator(), false);
    EXPECT_EQ(fs_read_text_attachment({pasted, std::nullopt}), "hi");
    EXPECT_FALSE(fs_read_text_attachment({pasted, 1}));

    put(tmp / "other" / ".context" / "attachments" / "x.txt", "x");
    fs_delete_workspace_attachment({(tmp / "other" / ".context" / "attachments" / "x.txt").string(), ws});
    fs_delete_workspace_attachment({(tmp / "ws" / ".context" / "attachments").string(), ws});
    EXPECT_TRUE(fs::exists(tmp / "other" / ".context" / "attachments" / "x.txt"));
    fs_delete_workspace_attachment({pasted, ws});
    EXPECT_FALSE(fs::exists(pasted));
    fs_delete_cached_paste(cached);
    EXPECT_FALSE(fs::exists(cached));
}

TEST(WorkspaceFiles, PlansPromptsAndTranscriptNames) {
    EXPECT_EQ(plan_title(""), "Untitled");
    EXPECT_EQ(plan_title("# Plan: Launch"), "Launch");
    EXPECT_EQ(plan_title("Plan:"), "Untitled");
    EXPECT_EQ(plan_title("\n#### Deep\n"), "#### Deep");
    EXPECT_EQ(plan_title("#Tight"), "#Tight");
    EXPECT_EQ(plan_title("body first\n## The heading\n"), "The heading");
    EXPECT_EQ(plan_slugify(std::string(80, 'a')).size(), 50u);
    EXPECT_EQ(slugify(std::string(80, 'a')).size(), 60u);
    EXPECT_EQ(slugify("Stra\xC3\x9F" "e & Co."), "stra-e-co");
    EXPECT_EQ(plan_slugify("???"), "untitled");
    EXPECT_EQ(slugify("???"), "plan");

    testsupport::TempDir tmp;
    const auto ws = tmp.path().string();
    EXPECT_TRUE(list_plans(ws).empty());
    EXPECT_EQ(save_plan(ws, ""), ".context/plans/untitled.md");
    EXPECT_EQ(save_plan(ws, "# Roadmap\nfirst"), ".context/plans/roadmap.md");
    EXPECT_EQ(save_plan(ws, "# Roadmap\nsecond"), ".context/plans/roadmap.md");
    EXPECT_EQ(get(tmp / ".context" / "plans" / "roadmap.md"), "# Roadmap\nsecond");
    put(tmp / ".context" / "plans" / "ideas.md", "# Ideas");
    put(tmp / ".context" / "plans" / "upper.MD", "# Upper");
    auto plans = list_plans(ws);
    ASSERT_EQ(plans.size(), 3u);
    std::set<std::string> rels;
    for (const auto& p : plans) rels.insert(p.rel_path);
    EXPECT_EQ(rels, (std::set<std::string>{".context/plans/untitled.md", ".context/plans/roadmap.md", ".context/plans/ideas.md"}));

    EXPECT_EQ(save_action_prompt(ws, "!!", "p"), ".context/prompts/plan.md");
    EXPECT_EQ(save_action_file(ws, "Shot List (final).CSV", "c"), ".context/prompts/shot-list-final.csv");
    EXPECT_EQ(save_action_file(ws, "../../etc/passwd", "c"), ".context/prompts/passwd.txt");
    EXPECT_EQ(save_action_file(ws, "report.markdown-extended", "c"), ".context/prompts/report.txt");
    EXPECT_EQ(save_action_file(ws, "a.tar.gz", "c"), ".context/prompts/a-tar.gz");
    EXPECT_EQ(save_transcript(ws, "Chat/42: Notes!", "t"), ".context/attachments/session-transcript-chat-42-notes.md");
    EXPECT_EQ(save_transcript(ws, "", "t"), ".context/attachments/session-transcript-plan.md");
}

TEST(WorkspaceFiles, ContextFolderCopyMergesAndLeavesKeptFiles) {
    testsupport::TempDir tmp;
    auto src = tmp / "a", dst = tmp / "b";
    EXPECT_FALSE(copy_context_contents(src.string(), dst.string()));
    put(src / ".context" / "plans" / "p.md", "new");
    put(src / ".context" / "plans" / "restore-kept" / "deep.txt", "deep");
    put(src / ".context" / "restore-kept" / "top.txt", "top");
    fs::create_symlink("missing-target", src / ".context" / "link");
    ::mkfifo((src / ".context" / "pipe").c_str(), 0600);
    EXPECT_FALSE(copy_context_contents(src.string(), dst.string()));
    EXPECT_FALSE(fs::exists(dst));
    put(dst / ".context" / "plans" / "p.md", "old");
    put(dst / ".context" / "mine.txt", "mine");
    EXPECT_TRUE(copy_context_contents(src.string(), dst.string()));
    EXPECT_EQ(get(dst / ".context" / "plans" / "p.md"), "new");
    EXPECT_EQ(get(dst / ".context" / "mine.txt"), "mine");
    EXPECT_EQ(get(dst / ".context" / "plans" / "restore-kept" / "deep.txt"), "deep");
    EXPECT_FALSE(fs::exists(dst / ".context" / "restore-kept"));
    EXPECT_EQ(fs::read_symlink(dst / ".context" / "link"), "missing-target");
    EXPECT_FALSE(fs::exists(dst / ".context" / "pipe"));
}

}  // namespace klavora::fs_commands
