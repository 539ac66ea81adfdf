#pragma once
// The product's own agent skills, copied at every start into the agents' user-level skills folders
// (~/.claude/skills, ~/.codex/skills and, for some, ~/.agents/skills), after removing untouched
// copies of retired skills the product once installed. Best effort: problems are only logged.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace klavora::agent_skills {

struct BuiltinSkill {
    std::string name;
    std::vector<std::string> files;
    bool shared = false;  // also into ~/.agents/skills
};
const std::vector<BuiltinSkill>& builtin_skills();

struct SkillFrontmatter {
    std::string name, description;
};
std::optional<SkillFrontmatter> frontmatter(const std::string& text);

std::vector<std::filesystem::path> install_targets(const std::filesystem::path& home, const BuiltinSkill& skill);
// Empty on success, else the error text.
std::optional<std::string> install_into(const std::filesystem::path& source, const std::filesystem::path& target,
                                        const BuiltinSkill& skill);
bool is_retired_creative_copy(const std::filesystem::path& folder, const std::string& name);
std::vector<std::filesystem::path> remove_retired_creative_skills(const std::filesystem::path& home);
void install_bundled_skills(const std::optional<std::filesystem::path>& resource_dir);

}  // namespace klavora::agent_skills
