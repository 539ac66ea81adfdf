#include "src/agents/agents_scan/scan.h"

#include "testsupport/env_guard.h"
#include "testsupport/temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>

namespace klavora::agents_scan {
namespace {

namespace stdfs = std::filesystem;

void write(const stdfs::path& p, const std::string& text) {
    stdfs::create_directories(p.parent_path());
    std::ofstream(p) << text;
}

TEST(AgentsScan, FrontMatter) {
    auto fm = parse_frontmatter("---\nname: \"  my   agent \"\ndescription: >\n  first line\n   second line\nother: x\n---\n");
    EXPECT_EQ(fm.name, "my agent");
    EXPECT_EQ(fm.description, "first line second line");
    EXPECT_EQ(parse_frontmatter("no front matter").name, std::nullopt);
    EXPECT_EQ(parse_frontmatter("---\nname: 'x'\nname: y\n---").name, "y") << "a later line wins";
    EXPECT_EQ(parse_frontmatter("---\nname: \"\"\n---").name, std::nullopt);
}

TEST(AgentsScan, ProjectEntriesHideUserOnesAndStayInsideTheProject) {
    testsupport::TempDir tmp;
    testsupport::EnvGuard env;
    env.set("HOME", (tmp / "home").string());
    auto project = tmp / "project";
    write(project / ".claude/agents/reviewer.md", "---\ndescription: project reviewer\n---\n");
    write(tmp / "home/.claude/agents/reviewer.md", "---\ndescription: user reviewer\n---\n");
    write(tmp / "home/.claude/agents/writer.md", "plain");
    auto agents = list_local_agents(project.string());
    ASSERT_EQ(agents.size(), 2u);
    for (const auto& a : agents) {
        if (a["name"] == "reviewer") EXPECT_EQ(a["source"], "project");
        else EXPECT_EQ(a["description"], nullptr);
    }

    write(project / ".claude/skills/good/SKILL.md", "---\nname: good\ndescription: d\n---");
    write(project / ".claude/skills/bad/SKILL.md", "---\nname: has space\n---");
    write(tmp / "home/.claude/skills/bad/SKILL.md", "---\nname: has space\n---");
    write(project / ".grok/skills/g/SKILL.md", "g");
    write(tmp / "outside/skills/escape/SKILL.md", "e");
    stdfs::create_directories(project / ".agents");
    stdfs::create_directory_symlink(tmp / "outside/skills", project / ".agents/skills");
    auto names = [](const nlohmann::ordered_json& list) {
        std::set<std::string> out;
        for (const auto& s : list) out.insert(s["name"].get<std::string>());
        return out;
    };
    EXPECT_EQ(names(list_local_skills(project.string(), std::string("claude"))), (std::set<std::string>{"good", "has space"}))
        << "the user's skill keeps a name the project may not use; no .grok root for Claude; no escape through a link";
    EXPECT_EQ(names(list_local_skills(project.string(), std::nullopt)), (std::set<std::string>{"good", "has space", "g"}));
    EXPECT_EQ(list_local_agents(std::nullopt).size(), 2u);
}

}  // namespace
}  // namespace klavora::agents_scan
