#include "src/agents/agent_skills/skills.h"

#include "src/base/logging/logging.h"

#include <fmt/format.h>
#include <unicode/utf8.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace klavora::agent_skills {
namespace {

namespace stdfs = std::filesystem;
constexpr std::string_view kLogTarget = "klavora::agent_skills";
const std::vector<std::string> kRetired = {"klavora-after-effects", "klavora-blender", "klavora-remotion", "klavora-hyperframes",
                                           "klavora-sollmark", "klavora-creative-apps", "klavora-creative-workflows"};

std::optional<std::string> read_bytes(const stdfs::path& p) {
    std::ifstream in(p, std::ios::binary);
    if (!in) return std::nullopt;
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

std::string rtrim(std::string s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.pop_back();
    return s;
}

std::string trim(const std::string& s) {
    auto a = s.find_first_not_of(" \t\r\n\f\v");
    return a == std::string::npos ? std::string() : rtrim(s.substr(a));
}

bool valid_utf8(const std::string& text) {
    std::int32_t i = 0, n = static_cast<std::int32_t>(text.size());
    while (i < n) {
        UChar32 c;
        U8_NEXT(text.data(), i, n, c);
        if (c < 0) return false;
    }
    return true;
}

std::optional<stdfs::path> source_of(const std::optional<stdfs::path>& resource_dir, const std::string& skill) {
    std::error_code ec;
    if (resource_dir && stdfs::exists(stdfs::symlink_status(*resource_dir / "skills" / skill / "SKILL.md", ec)))
        return *resource_dir / "skills" / skill;
    stdfs::path fallback = stdfs::path(KLAVORA_SKILLS_SOURCE_DIR) / skill;
    if (stdfs::exists(fallback / "SKILL.md", ec)) return fallback;
    return std::nullopt;
}

}  // namespace

const std::vector<BuiltinSkill>& builtin_skills() {
    static const std::vector<BuiltinSkill> skills = {
        {"klavora",
         {"SKILL.md", "references/3d.md", "references/cloud-render.md", "references/cloud-sessions.md", "references/editor.md",
          "references/examples.md", "references/models.md", "references/pipeline.md"},
         false},
        {"klavora-zem", {"SKILL.md", "references/tools.md", "references/handoff.md"}, true},
    };
    return skills;
}

std::optional<SkillFrontmatter> frontmatter(const std::string& text) {
    std::vector<std::string> lines;
    std::stringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    if (lines.empty() || rtrim(lines[0]) != "---") return std::nullopt;
    std::optional<std::string> name, description;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        if (rtrim(lines[i]) == "---") {
            if (!name || !description) return std::nullopt;
            return SkillFrontmatter{*name, *description};
        }
        if (!name && lines[i].starts_with("name:")) name = trim(lines[i].substr(5));
        if (!description && lines[i].starts_with("description:")) description = trim(lines[i].substr(12));
    }
    return std::nullopt;
}

std::vector<stdfs::path> install_targets(const stdfs::path& home, const BuiltinSkill& skill) {
    std::vector<stdfs::path> targets{home / ".claude/skills", home / ".codex/skills"};
    if (skill.shared) targets.push_back(home / ".agents/skills");
    return targets;
}

std::optional<std::string> install_into(const stdfs::path& source, const stdfs::path& target, const BuiltinSkill& skill) {
    auto folder = target / skill.name;
    for (const auto& file : skill.files) {
        auto from = source / file;
        std::error_code ec;
        if (!stdfs::exists(from, ec)) continue;
        auto to = folder / file;
        stdfs::create_directories(to.parent_path(), ec);
        if (ec) return fmt::format("create {}: {}", to.parent_path().string(), ec.message());
        auto bytes = read_bytes(from);
        if (!bytes) return fmt::format("read {}: {}", from.string(), std::strerror(errno));
        if (read_bytes(to) == bytes) continue;
        std::ofstream out(to, std::ios::binary | std::ios::trunc);
        out << *bytes;
        out.close();
        if (!out) return fmt::format("write {}: {}", to.string(), std::strerror(errno));
    }
    return std::nullopt;
}

bool is_retired_creative_copy(const stdfs::path& folder, const std::string& name) {
    if (std::find(kRetired.begin(), kRetired.end(), name) == kRetired.end()) return false;
    std::error_code ec;
    auto st = stdfs::symlink_status(folder, ec);
    if (ec || !stdfs::is_directory(st)) return false;
    for (auto it = stdfs::directory_iterator(folder, ec); it != stdfs::directory_iterator(); it.increment(ec)) {
        if (ec) return false;
        auto entry = it->path().filename().string();
        auto est = stdfs::symlink_status(it->path(), ec);
        if (ec || !stdfs::is_regular_file(est) || (entry != "SKILL.md" && entry != ".DS_Store")) return false;
    }
    if (ec) return false;
    auto skill = folder / "SKILL.md";
    auto st_skill = stdfs::symlink_status(skill, ec);
    if (ec || !stdfs::is_regular_file(st_skill) || stdfs::file_size(skill, ec) > 65536 || ec) return false;
    auto text = read_bytes(skill);
    if (!text || !valid_utf8(*text)) return false;
    auto fm = frontmatter(*text);
    return fm && fm->name == name &&
           (fm->description.starts_with("For Klavora ZEM chats") || fm->description.starts_with("For Klavora-mode chats in Klavora ZEM"));
}

std::vector<stdfs::path> remove_retired_creative_skills(const stdfs::path& home) {
    std::vector<stdfs::path> removed;
    for (const auto& root : {home / ".claude/skills", home / ".codex/skills", home / ".agents/skills"}) {
        for (const auto& name : kRetired) {
            auto candidate = root / name;
            std::error_code ec;
            if (!stdfs::exists(stdfs::symlink_status(candidate, ec))) continue;
            if (!is_retired_creative_copy(candidate, name)) {
                logging::info(kLogTarget, fmt::format("left {}: not a creative skill copy Klavora installed", candidate.string()));
                continue;
            }
            auto warn = [&](const std::error_code& e) {
                logging::warn(kLogTarget, fmt::format("retired creative skill {}: {}", candidate.string(), e.message()));
            };
            if (!stdfs::remove(candidate / "SKILL.md", ec) || ec) {
                warn(ec);
                continue;
            }
            stdfs::remove(candidate / ".DS_Store", ec);
            if (ec) {
                warn(ec);
                continue;
            }
            stdfs::remove(candidate, ec);
            if (ec) {
                warn(ec);
                continue;
            }
            logging::info(kLogTarget, fmt::format("removed retired creative skill {}", candidate.string()));
            removed.push_back(candidate);
        }
    }
    return removed;
}

void install_bundled_skills(const std::optional<stdfs::path>& resource_dir) {
    const char* home = std::getenv("HOME");
    if (home == nullptr || *home == '\0') {
        logging::warn(kLogTarget, "bundled skill install: HOME is not set");
        return;
    }
    remove_retired_creative_skills(home);
    for (const auto& skill : builtin_skills()) {
        auto source = source_of(resource_dir, skill.name);
        if (!source) {
            logging::debug(kLogTarget, fmt::format("{} skill: no bundled source found, skipping install", skill.name));
            continue;
        }
        for (const auto& target : install_targets(home, skill)) {
            if (auto error = install_into(*source, target, skill))
                logging::warn(kLogTarget, fmt::format("{} skill install into {}: {}", skill.name, target.string(), *error));
            else
                logging::debug(kLogTarget, fmt::format("installed {} skill into {}", skill.name, target.string()));
        }
    }
}

}  // namespace klavora::agent_skills
