#include "src/ui_commands/chat_commands/project_commands.h"
#include "src/storage/db/projects.h"
#include "src/storage/db/workspaces.h"
#include "src/ui_commands/chat_commands/project_import.h"
#include "src/ui_commands/chat_commands/project_rules.h"
#include "src/ui_commands/chat_commands/workspace_commands.h"

#include "src/workspaces/cities/cities.h"
#include "src/storage/db/tests/db_test_support.h"
#include "src/workspaces/worktree/git.h"
#include "src/workspaces/worktree/prepare.h"
#include "src/workspaces/worktree/tests/worktree_test_support.h"

#include "platform/fs/fs.h"
#include "platform/process/process.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace klavora::chat_commands {
namespace {

using db::test_support::error_of;

using worktree::test_support::git;
using worktree::test_support::make_repo;

// No GitHub account is signed in: a "github_username" branch prefix stays empty.
const worktree::AccountLookup kSignedOut;

struct ProjectCommands : ::testing::Test {
    db::test_support::TestDb t;
    std::vector<std::pair<std::string, nlohmann::ordered_json>> events;
    EmitAll emit = [this](std::string_view name, const nlohmann::ordered_json& payload) {
        events.emplace_back(std::string(name), payload);
    };
};

TEST_F(ProjectCommands, CreateRefusesEmptyAndReservedNamesAndPicksFreeSlugs) {
    EXPECT_EQ(error_of([&] { project_create(t.db, {"  ", false, {}}); }), "project name is empty");
    EXPECT_EQ(error_of([&] { project_create(t.db, {" Scheduled ", false, {}}); }),
              "\"Scheduled\" is reserved for the Scheduled page");
    EXPECT_EQ(t.count("SELECT count(*) FROM projects"), 0);
    auto a = project_create(t.db, {"My App", true, {}});
    auto b = project_create(t.db, {"My App", false, {}});
    EXPECT_EQ(a.slug, "my-app");
    EXPECT_EQ(b.slug, "my-app-2");
    EXPECT_EQ(a.created_at, "");
    EXPECT_EQ(t.count("SELECT count(*) FROM automatic_project_titles"), 1);
}

TEST_F(ProjectCommands, RenameProtectsTheScheduledProject) {
    auto p = project_create(t.db, {"Work", false, {}});
    t.exec("INSERT OR REPLACE INTO settings (key, value) VALUES ('scheduled_scratch_project_id', '\"" + p.id + "\"')");
    EXPECT_EQ(error_of([&] { project_rename(t.db, p.id, "Work"); }), "the Scheduled project can't be renamed");
    auto q = project_create(t.db, {"Other", false, {}});
    EXPECT_EQ(error_of([&] { project_rename(t.db, q.id, " "); }), "project name is empty");
    EXPECT_EQ(error_of([&] { project_rename(t.db, q.id, "SCHEDULED"); }), "\"SCHEDULED\" is reserved for the Scheduled page");
    auto folder = make_repo(t.tmp / "Scheduled");
    auto f = project_open_folder(t.db, {folder.string(), std::nullopt, std::nullopt});
    project_rename(t.db, f.id, " scheduled ");
    EXPECT_EQ(t.db.projects().find_project(f.id).name, "scheduled");
}

TEST_F(ProjectCommands, DiscardAutomaticProject) {
    auto p = project_create(t.db, {"Draft", true, {}});
    auto kept = project_create(t.db, {"Kept", true, {}});
    platform::fs::atomic_write(stdfs::path(kept.path) / "work.txt", "x");
    EXPECT_EQ(project_discard_automatic(t.db, kept.id).dump(), R"({"discarded":false,"reason":"folder-has-content"})");
    EXPECT_EQ(project_discard_automatic(t.db, p.id).dump(), R"({"discarded":true,"reason":null})");
    EXPECT_FALSE(stdfs::exists(p.path));
    EXPECT_EQ(project_discard_automatic(t.db, p.id)["reason"], "not-found");
    auto manual = project_create(t.db, {"Manual", false, {}});
    EXPECT_EQ(project_discard_automatic(t.db, manual.id)["reason"], "not-automatic");
    auto moved = project_create(t.db, {"Moved", true, {}});
    t.exec("UPDATE projects SET slug = '..' WHERE id = '" + moved.id + "'");
    EXPECT_EQ(project_discard_automatic(t.db, moved.id)["reason"], "unexpected-location");
    t.exec("UPDATE projects SET name = 'Renamed' WHERE id = '" + kept.id + "'");
    EXPECT_EQ(project_discard_automatic(t.db, kept.id)["reason"], "customized");
}

TEST_F(ProjectCommands, IconsDefaultBranchScriptsAndCodexRemote) {
    auto p = project_create(t.db, {"P", false, {}});
    auto png = t.tmp / "icon.png";
    platform::fs::atomic_write(png, std::string("\x89PNG\r\n\x1a\n", 8) + "data");
    auto with_image = project_set_icon_from_image(t.db, p.id, png.string());
    ASSERT_TRUE(with_image.icon && with_image.icon->starts_with("image:"));
    auto cached = with_image.icon->substr(6);
    EXPECT_TRUE(stdfs::exists(cached));
    EXPECT_EQ(project_set_icon(t.db, p.id, with_image.icon).icon, with_image.icon);
    EXPECT_TRUE(stdfs::exists(cached));  // the same icon again prunes nothing
    EXPECT_EQ(project_set_icon(t.db, p.id, std::string("   ")).icon, std::nullopt);
    EXPECT_FALSE(stdfs::exists(cached));
    platform::fs::atomic_write(png, "GIF90a");
    EXPECT_EQ(error_of([&] { project_set_icon_from_image(t.db, p.id, png.string()); }),
              "unsupported image format (use PNG, JPEG, GIF, or WebP)");

    EXPECT_EQ(error_of([&] { project_set_default_branch(t.db, p.id, "  "); }), "branch is empty");
    EXPECT_EQ(project_set_default_branch(t.db, p.id, " dev ").default_branch, "dev");
    project_set_script(t.db, p.id, "  ", true);
    EXPECT_EQ(t.db.projects().find_project(p.id).setup_script, std::nullopt);
    EXPECT_EQ(error_of([&] { project_refresh_github_icon(t.db, {p.id, false}); }),
              "this project isn't backed by a GitHub repo");
    EXPECT_EQ(project_refresh_github_icon(t.db, {p.id, true}).id, p.id);

    auto first = project_ensure_codex_remote_fallback(t.db);
    EXPECT_EQ(first["created"], true);
    auto second = project_ensure_codex_remote_fallback(t.db);
    EXPECT_EQ(second["created"], false);
    EXPECT_EQ(second["project"]["id"], first["project"]["id"]);
    project_delete(t.db, first["project"]["id"].get<std::string>());
    EXPECT_EQ(project_ensure_codex_remote_fallback(t.db)["created"], true);
}

TEST_F(ProjectCommands, SyncRemoteRecordsThePushedRemoteOnce) {
    auto p = project_create(t.db, {"Pushed", false, {}});
    EXPECT_EQ(project_sync_remote(t.db, p.id).remote_url, std::nullopt);  // not a repository yet
    auto origin = t.tmp / "origin.git";
    stdfs::create_directories(origin);
    git(origin, {"init", "-q", "--bare"});
    git(p.path, {"init", "-q"});
    git(p.path, {"add", ".gitignore"});
    git(p.path, {"commit", "-q", "-m", "first"});
    git(p.path, {"remote", "add", "origin", origin.string()});
    git(p.path, {"push", "-q", "origin", "main"});
    auto synced = project_sync_remote(t.db, p.id);
    EXPECT_EQ(synced.remote_url, origin.string());
    EXPECT_EQ(synced.default_branch, "main");
    EXPECT_EQ(synced.github_owner, std::nullopt);
    EXPECT_EQ(synced.source, "scratch");
}

TEST_F(ProjectCommands, DeleteArchivesContextAndRemovesTheScratchFolder) {
    auto p = project_create(t.db, {"Gone", false, {}});
    project_delete(t.db, p.id);
    EXPECT_FALSE(stdfs::exists(p.path));
    EXPECT_TRUE(stdfs::exists(t.tmp / "data" / "archived-contexts" / p.slug / ".gitignore"));
    EXPECT_EQ(t.count("SELECT count(*) FROM projects"), 0);
    EXPECT_EQ(error_of([&] { project_delete(t.db, "no-such-project"); }), "Project no longer exists");
}

TEST_F(ProjectCommands, OpenAndInspectFolders) {
    auto repo = make_repo(t.tmp / "src" / "tool");
    auto plain = t.tmp / "plain";
    stdfs::create_directories(plain);
    auto a = project_open_folder(t.db, {repo.string() + "  ", std::nullopt, std::nullopt});
    auto b = project_open_folder(t.db, {(t.tmp / "src" / "." / "tool").string(), std::string("direct"), std::nullopt});
    EXPECT_EQ(a.id, b.id);
    EXPECT_EQ(a.source, "folder");
    auto iso = project_open_folder(t.db, {(repo).string(), std::string("isolated"), std::nullopt});
    EXPECT_EQ(iso.source, "local_git");
    EXPECT_EQ(error_of([&] { project_open_folder(t.db, {plain.string(), std::string("copy"), std::nullopt}); }),
              "unknown folder open mode: copy");
    EXPECT_EQ(error_of([&] { project_open_folder(t.db, {plain.string(), std::string("isolated"), std::nullopt}); }),
              "selected folder is not inside a Git repository");
    auto empty = t.tmp / "empty";
    stdfs::create_directories(empty);
    git(empty, {"init", "-q"});
    EXPECT_EQ(error_of([&] { project_open_folder(t.db, {empty.string(), std::string("isolated"), std::nullopt}); }),
              "isolated workspaces require a Git repository with at least one commit");
    auto bare = t.tmp / "bare.git";
    stdfs::create_directories(bare);
    git(bare, {"init", "-q", "--bare"});
    EXPECT_EQ(error_of([&] { project_open_folder(t.db, {bare.string(), std::nullopt, std::nullopt}); }),
              "bare Git repositories can't be opened directly; open a working tree instead");

    stdfs::create_symlink(repo, t.tmp / "link");
    auto info = inspect_folder_project(t.db, (t.tmp / "link").string(), std::nullopt);
    EXPECT_EQ(info.size(), 14u);
    EXPECT_EQ(info["existingDirectProjectId"], a.id);
    EXPECT_EQ(info["existingIsolatedProjectId"], iso.id);
    EXPECT_EQ(info["isGitRepo"], true);
    EXPECT_EQ(info["hasHead"], true);
    EXPECT_EQ(info["currentBranch"], "main");
    EXPECT_EQ(error_of([&] { inspect_folder_project(t.db, (repo / "README").string(), std::nullopt); }),
              "not a folder: " + (repo / "README").string());
}

TEST_F(ProjectCommands, CloneWithGitReportsProgressAndReusesAClone) {
    auto origin = make_repo(t.tmp / "origin" / "app");
    auto location = t.tmp / "repos";
    CloneRepoArgs args{"file://" + origin.string() + "/", location.string(), "c1", std::nullopt};
    auto repo = clone_repo_inner(emit, args);
    EXPECT_EQ(repo.name, "app");
    EXPECT_EQ(repo.path, (location / "app").string());
    EXPECT_EQ(repo.remote_url, "file://" + origin.string() + "/");
    EXPECT_EQ(repo.github_owner, std::nullopt);
    EXPECT_TRUE(stdfs::exists(location / "app" / "README"));
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.front().first, "clone:progress");
    EXPECT_EQ(events.front().second["cloneId"], "c1");
    auto p = clone_record(t.db, repo, std::nullopt);
    EXPECT_EQ(p.source, "github");
    events.clear();
    auto again = clone_repo_inner(emit, args);  // already a repository: no git run
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(clone_record(t.db, again, std::nullopt).id, p.id);
}

TEST_F(ProjectCommands, CloneRefusesUnsafeAndOccupiedDestinations) {
    auto location = t.tmp / "repos";
    EXPECT_EQ(error_of([&] { clone_repo_inner(emit, {"  ", location.string(), "c", {}}); }), "repository URL is empty");
    EXPECT_EQ(error_of([&] { clone_repo_inner(emit, {"x", " ", "c", {}}); }), "clone location is empty");
    for (auto url : {"https://example.org/x/..", "https://example.org/x/.", "file:///tmp/x/.."})
        EXPECT_NE(error_of([&] { clone_repo_inner(emit, {url, location.string(), "c", {}}); })
                      .find("would leave the clone location"),
                  std::string::npos)
            << url;
    EXPECT_EQ(error_of([&] { clone_repo_inner(emit, {"-x/tool", location.string(), "c", {}}); }),
              "invalid repository owner: -x");
    auto occupied = location / "app";
    stdfs::create_directories(occupied);
    platform::fs::atomic_write(occupied / "keep.txt", "mine");
    EXPECT_EQ(error_of([&] { clone_repo_inner(emit, {"https://example.org/x/app.git", location.string(), "c", {}}); }),
              "a non-repository directory already exists at " + occupied.string() + " — choose another location");
    EXPECT_EQ(platform::fs::read_file(occupied / "keep.txt"), "mine");
}

TEST_F(ProjectCommands, CloneWithGhStandInSignalsSignIn) {
    auto bin = t.tmp / "bin";
    stdfs::create_directories(bin);
    // Records its arguments, writes progress as the real tool would, then asks for a sign-in.
    platform::fs::atomic_write(bin / "gh",
                               "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"" + (t.tmp / "gh-args").string() +
                                   "\"\nprintf 'Receiving objects:  10%% (1/10)\\rReceiving objects:  10%% (1/10), 5 KiB\\r"
                                   "Receiving objects:  20%% (2/10)\\nnot signed in\\n' >&2\nexit 4\n",
                               0755);
    t.env.set("PATH", bin.string() + ":" + std::getenv("PATH"));
    auto location = t.tmp / "repos";
    EXPECT_EQ(error_of([&] { clone_repo_inner(emit, {"acme/tool.git", location.string(), "c9", {}}); }),
              "clone failed: not signed in");
    EXPECT_EQ(platform::fs::read_file(t.tmp / "gh-args"),
              "repo\nclone\nacme/tool\n" + (location / "tool").string() + "\n--\n--progress\n");
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[0].second.dump(),
              R"x({"cloneId":"c9","line":"Receiving objects:  10% (1/10)","pct":10,"phase":"Receiving objects"})x");
    EXPECT_EQ(events[1].second["pct"], 20);
    EXPECT_EQ(events[2].second["pct"], nullptr);
    EXPECT_EQ(events[3].first, "clone:github-sign-in-required");
    EXPECT_EQ(events[3].second.dump(), R"({"cloneId":"c9","link":"shorthand"})");
    EXPECT_FALSE(stdfs::exists(location / "tool"));
}

TEST_F(ProjectCommands, WorkspaceCreationNamesAndScopes) {
    auto repo = make_repo(t.tmp / "ws-repo");
    auto git_project = project_open_folder(t.db, {repo.string(), std::string("isolated"), std::nullopt});
    t.db.projects().set_project_default_branch(git_project.id, "main");
    t.db.projects().set_project_mode_scope(git_project.id, "code");
    auto folder_project = project_open_folder(t.db, {repo.string(), std::nullopt, std::nullopt});

    EXPECT_EQ(error_of([&] { workspace_create(t.db, {git_project.id, "", "video", {}}, kSignedOut); }), "unknown app mode: video");
    auto a = workspace_create(t.db, {git_project.id, "  Named  ", "code", std::string("  ")}, kSignedOut);
    EXPECT_EQ(a["workspace"]["name"], "Named");
    EXPECT_EQ(a["workspace"]["userSetWorkspaceName"], true);
    EXPECT_EQ(a["workspace"]["intendedTargetBranch"], "main");
    EXPECT_EQ(a["workspace"]["modeScope"], nullptr);
    EXPECT_TRUE(a["workspace"]["directoryName"].is_string());
    EXPECT_TRUE(a.contains("rarity"));
    auto b = workspace_create(t.db, {git_project.id, "", "klavora", {}}, kSignedOut);
    EXPECT_EQ(b["workspace"]["modeScope"], "both");
    EXPECT_EQ(b["workspace"]["userSetWorkspaceName"], false);
    EXPECT_EQ(b["workspace"]["name"], cities::display_name(b["workspace"]["directoryName"].get<std::string>()));
    EXPECT_NE(a["workspace"]["directoryName"], b["workspace"]["directoryName"]);
    auto f = workspace_create(t.db, {folder_project.id, " ", "code", {}}, kSignedOut);
    EXPECT_EQ(f["workspace"]["name"], "Workspace");
    EXPECT_EQ(f["workspace"]["directoryName"], nullptr);
    EXPECT_EQ(f["rarity"], nullptr);

    auto id = a["workspace"]["id"].get<std::string>();
    EXPECT_FALSE(workspace_rename(t.db, id, "Auto", false));
    EXPECT_TRUE(workspace_rename(t.db, id, "Mine", true));
    EXPECT_EQ(error_of([&] { workspace_rename(t.db, id, "  ", true); }), "workspace name is empty");
    EXPECT_TRUE(workspace_update_derived_status(t.db, {id, " done "}));
    EXPECT_FALSE(workspace_update_derived_status(t.db, {id, "done"}));
    workspace_set_manual_status(t.db, {id, std::string("  ")});
    workspace_set_pr_metadata(t.db, {id, std::string("  Title "), std::string("  body")});
    auto w = t.db.workspaces().find_workspace(id);
    EXPECT_EQ(w.manual_status, std::nullopt);
    EXPECT_EQ(w.pr_title, "Title");
    EXPECT_EQ(w.pr_description, "  body");
    // Deleting removes the workspace's worktree and the branch it was given, and nothing else.
    worktree::PrepareInputs in{repo, git_project.slug, id, "local_git", a["workspace"]["directoryName"].get<std::string>(),
                               a["workspace"]["branch"].get<std::string>(), false, std::nullopt, std::nullopt, kSignedOut};
    auto info = worktree::prepare(t.db, in);
    ASSERT_TRUE(info.created);
    workspace_delete(t.db, id, kSignedOut);
    EXPECT_FALSE(stdfs::exists(info.path));
    EXPECT_FALSE(worktree::branch_exists(repo, *info.branch));
    EXPECT_TRUE(worktree::branch_exists(repo, "main"));
    EXPECT_EQ(error_of([&] { workspace_delete(t.db, "no-such-workspace", kSignedOut); }), "Workspace no longer exists");
    EXPECT_EQ(t.count("SELECT count(*) FROM workspaces"), 2);
}

TEST_F(ProjectCommands, DeletingAnArchivedWorkspacePurgesItsArchive) {
    auto repo = make_repo(t.tmp / "arch-repo");
    auto project = project_open_folder(t.db, {repo.string(), std::string("isolated"), std::nullopt});
    auto id = workspace_create(t.db, {project.id, "", "code", {}}, kSignedOut)["workspace"]["id"].get<std::string>();
    git(repo, {"branch", "archived-branch"});
    git(repo, {"update-ref", "refs/klavora-archive-heads/" + id, "HEAD"});
    t.db.workspaces().set_workspace_branch(id, "archived-branch");
    t.db.workspaces().archive_workspace(id, std::string("HEAD"), std::string("archived-branch"), std::nullopt,
                                        std::nullopt);
    auto media = t.tmp / "data" / "archived-media" / id;
    stdfs::create_directories(media);
    workspace_delete(t.db, id, kSignedOut);
    EXPECT_FALSE(stdfs::exists(media));
    EXPECT_FALSE(worktree::branch_exists(repo, "archived-branch"));
    EXPECT_EQ(worktree::git_in(repo, {"for-each-ref", "refs/klavora-archive-heads"}), "");
}

}  // namespace
}  // namespace klavora::chat_commands
