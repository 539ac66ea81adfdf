#include "src/agents/agent_skills/skills.h"

#include "testsupport/env_guard.h"
#include "testsupport/temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>

namespace klavora::agent_skills {
namespace {

namespace stdfs = std::filesystem;

void write(const stdfs::path& p, const std::string& text) {
    stdfs::create_directories(p.parent_path());
    std::ofstream(p) << text;
}

std::string read(const stdfs::path& p) {
    std::ifstream in(p);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

TEST(BuiltinSkills, InstallsIntoTheAgentsFoldersAndRewritesOnlyWhatChanged) {
    testsupport::TempDir tmp;
    testsupport::EnvGuard env;
    env.set("HOME", (tmp / "home").string());
    auto res = tmp / "res";
    write(res / "skills/klavora/SKILL.md", "---\nname: klavora\ndescription: d\n---\n");
    write(res / "skills/klavora-zem/SKILL.md", "zem");
    write(res / "skills/klavora-zem/references/tools.md", "tools");
    install_bundled_skills(res);
    auto home = tmp / "home";
    EXPECT_EQ(read(home / ".claude/skills/klavora-zem/references/tools.md"), "tools");
    EXPECT_TRUE(stdfs::exists(home / ".codex/skills/klavora/SKILL.md"));
    EXPECT_TRUE(stdfs::exists(home / ".agents/skills/klavora-zem/SKILL.md"));
    EXPECT_FALSE(stdfs::exists(home / ".agents/skills/klavora"));

    write(home / ".claude/skills/klavora-zem/SKILL.md", "edited by the user");
    write(home / ".claude/skills/klavora-zem/notes.md", "mine");
    auto untouched = stdfs::last_write_time(home / ".codex/skills/klavora-zem/SKILL.md");
    install_bundled_skills(res);
    EXPECT_EQ(read(home / ".claude/skills/klavora-zem/SKILL.md"), "zem");
    EXPECT_EQ(read(home / ".claude/skills/klavora-zem/notes.md"), "mine");
    EXPECT_EQ(stdfs::last_write_time(home / ".codex/skills/klavora-zem/SKILL.md"), untouched);
}

TEST(BuiltinSkills, RemovesOnlyUntouchedRetiredCopies) {
    testsupport::TempDir tmp;
    auto home = tmp.path();
    std::string ours = "---\nname: klavora-blender\ndescription: For Klavora ZEM chats in Blender\n---\nbody";
    write(home / ".codex/skills/klavora-blender/SKILL.md", ours);
    write(home / ".claude/skills/klavora-blender/SKILL.md", ours);
    write(home / ".claude/skills/klavora-blender/notes.md", "user notes");
    write(home / ".agents/skills/klavora-remotion/SKILL.md", "---\nname: other\ndescription: For Klavora ZEM chats\n---");
    write(tmp / "elsewhere/klavora-sollmark/SKILL.md", "---\nname: klavora-sollmark\ndescription: For Klavora ZEM chats\n---");
    stdfs::create_directories(home / ".codex/skills");
    stdfs::create_directory_symlink(tmp / "elsewhere/klavora-sollmark", home / ".codex/skills/klavora-sollmark");
    auto removed = remove_retired_creative_skills(home);
    EXPECT_EQ(removed, (std::vector<stdfs::path>{home / ".codex/skills/klavora-blender"}));
    EXPECT_TRUE(stdfs::exists(home / ".claude/skills/klavora-blender/notes.md"));
    EXPECT_TRUE(stdfs::exists(home / ".agents/skills/klavora-remotion"));
    EXPECT_TRUE(stdfs::exists(home / ".codex/skills/klavora-sollmark"));
}

}  // namespace
}  // namespace klavora::agent_skills
