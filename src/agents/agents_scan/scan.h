#pragma once
// The sub-agents (Claude Code agent definitions) and skills the agents will find for a project
// folder and for the user; read-only, unreadable files are passed over.

#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace klavora::agents_scan {

struct Frontmatter {
    std::optional<std::string> name, description;
};
Frontmatter parse_frontmatter(const std::string& text);
std::string collapse_value(const std::string& text);

std::vector<std::pair<std::filesystem::path, std::string>> skill_roots(const std::optional<std::string>& cwd,
                                                                        const std::optional<std::string>& home,
                                                                        const std::optional<std::string>& provider);
nlohmann::ordered_json list_local_agents(const std::optional<std::string>& cwd);
nlohmann::ordered_json list_local_skills(const std::optional<std::string>& cwd, const std::optional<std::string>& provider);

}  // namespace klavora::agents_scan
