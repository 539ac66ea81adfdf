#include "src/agents/agents_scan/scan.h"

#include "platform/fs/fs.h"

#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>

namespace klavora::agents_scan {
namespace {

namespace stdfs = std::filesystem;
using OJson = nlohmann::ordered_json;

std::string trim(std::string_view s) {
    auto a = s.find_first_not_of(" \t\r\n\f\v");
    if (a == std::string_view::npos) return {};
    return std::string(s.substr(a, s.find_last_not_of(" \t\r\n\f\v") - a + 1));
}

std::string clean(std::string_view value) {
    auto t = trim(value);
    std::string_view v = t;
    while (!v.empty() && v.front() == '"') v.remove_prefix(1);
    while (!v.empty() && v.back() == '"') v.remove_suffix(1);
    while (!v.empty() && v.front() == '\'') v.remove_prefix(1);
    while (!v.empty() && v.back() == '\'') v.remove_suffix(1);
    return collapse_value(trim(v));
}

std::string read_text(const stdfs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return in ? std::string((std::istreambuf_iterator<char>(in)), {}) : std::string();
}

bool lies_in(const stdfs::path& root, const stdfs::path& candidate) {
    auto c = candidate.begin();
    for (auto r = root.begin(); r != root.end(); ++r, ++c)
        if (c == candidate.end() || *c != *r) return false;
    return true;
}

bool valid_project_skill_name(const std::string& name) {
    if (name.empty() || name.size() > 64 || !std::isalnum(static_cast<unsigned char>(name[0]))) return false;
    for (unsigned char c : name)
        if (!std::isalnum(c) && c != '_' && c != '-') return false;
    return true;
}

void scan_agents_dir(const stdfs::path& folder, const std::string& source, OJson& out) {
    std::error_code ec;
    for (auto it = stdfs::directory_iterator(folder, ec); !ec && it != stdfs::directory_iterator(); it.increment(ec)) {
        if (it->path().extension() != ".md") continue;
        auto fm = parse_frontmatter(read_text(it->path()));
        OJson agent;
        agent["name"] = fm.name ? *fm.name : it->path().stem().string();
        agent["description"] = fm.description ? OJson(*fm.description) : OJson();
        agent["source"] = source;
        out.push_back(agent);
    }
}

void scan_skills_dir(const stdfs::path& root, const std::string& source, OJson& out) {
    std::error_code ec;
    auto canonical_root = stdfs::canonical(root, ec);
    if (ec) return;
    std::optional<stdfs::path> project;
    if (source == "project") {
        auto grand = root.parent_path().parent_path();
        if (grand.empty()) return;
        auto resolved = stdfs::canonical(grand, ec);
        if (ec || !lies_in(resolved, canonical_root)) return;
        project = resolved;
    }
    for (auto it = stdfs::directory_iterator(root, ec); !ec && it != stdfs::directory_iterator(); it.increment(ec)) {
        std::error_code e;
        auto skill = stdfs::canonical(it->path() / "SKILL.md", e);
        if (e || !stdfs::is_regular_file(skill, e) || (project && !lies_in(*project, skill))) continue;
        auto fm = parse_frontmatter(read_text(skill));
        auto name = fm.name ? *fm.name : it->path().filename().string();
        if (project && !valid_project_skill_name(name)) continue;
        OJson entry;
        entry["name"] = name;
        entry["description"] = fm.description ? OJson(*fm.description) : OJson();
        entry["path"] = project ? skill.string() : (root / it->path().filename() / "SKILL.md").string();
        entry["source"] = source;
        out.push_back(entry);
    }
}

OJson first_of_each_name(const OJson& all) {
    OJson out = OJson::array();
    std::set<std::string> seen;
    for (const auto& e : all)
        if (seen.insert(e["name"].get<std::string>()).second) out.push_back(e);
    return out;
}

}  // namespace

std::string collapse_value(const std::string& text) {
    std::istringstream in(text);
    std::string out;
    for (std::string word; in >> word;) out += (out.empty() ? "" : " ") + word;
    return out;
}

Frontmatter parse_frontmatter(const std::string& text) {
    std::vector<std::string> lines;
    std::stringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    Frontmatter fm;
    if (lines.empty() || trim(lines[0]) != "---") return fm;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        auto line = trim(lines[i]);
        if (line == "---") break;
        if (line.starts_with("name:")) {
            fm.name = clean(line.substr(5));
        } else if (line.starts_with("description:")) {
            auto rest = trim(line.substr(12));
            if (rest.starts_with("|") || rest.starts_with(">")) {
                std::vector<std::string> block;
                while (i + 1 < lines.size()) {
                    const auto& next = lines[i + 1];
                    bool continues = next.empty() || trim(next).empty() || std::isspace(static_cast<unsigned char>(next[0]));
                    if (!continues || trim(next) == "---") break;
                    block.push_back(trim(next));
                    ++i;
                }
                std::string joined;
                for (const auto& b : block) joined += (joined.empty() ? "" : " ") + b;
                fm.description = collapse_value(joined);
            } else {
                fm.description = clean(rest);
            }
        }
    }
    if (fm.name && fm.name->empty()) fm.name.reset();
    if (fm.description && fm.description->empty()) fm.description.reset();
    return fm;
}

std::vector<std::pair<stdfs::path, std::string>> skill_roots(const std::optional<std::string>& cwd, const std::optional<std::string>& home,
                                                             const std::optional<std::string>& provider) {
    bool grok = !provider || *provider == "grok";
    bool opencode = provider != std::optional<std::string>("claude");
    std::vector<std::pair<stdfs::path, std::string>> roots;
    if (cwd) {
        stdfs::path c(*cwd);
        if (grok) roots.emplace_back(c / ".grok/skills", "project");
        if (opencode) roots.emplace_back(c / ".opencode/skills", "project");
        roots.emplace_back(c / ".claude/skills", "project");
        roots.emplace_back(c / ".agents/skills", "project");
    }
    if (home) {
        stdfs::path h(*home);
        if (grok) roots.emplace_back(h / ".grok/skills", "user");
        if (opencode) roots.emplace_back(h / ".config/opencode/skills", "user");
        roots.emplace_back(h / ".claude/skills", "user");
        roots.emplace_back(h / ".agents/skills", "user");
    }
    return roots;
}

OJson list_local_agents(const std::optional<std::string>& cwd) {
    OJson all = OJson::array();
    if (cwd && !trim(*cwd).empty()) scan_agents_dir(stdfs::path(*cwd) / ".claude/agents", "project", all);
    if (const char* home = std::getenv("HOME")) scan_agents_dir(stdfs::path(home) / ".claude/agents", "user", all);
    return first_of_each_name(all);
}

OJson list_local_skills(const std::optional<std::string>& cwd, const std::optional<std::string>& provider) {
    std::optional<std::string> dir;
    if (cwd && !trim(*cwd).empty()) dir = *cwd;
    const char* home = std::getenv("HOME");
    OJson all = OJson::array();
    for (const auto& [root, source] : skill_roots(dir, home ? std::optional<std::string>(home) : std::nullopt, provider))
        scan_skills_dir(root, source, all);
    return first_of_each_name(all);
}

}  // namespace klavora::agents_scan
