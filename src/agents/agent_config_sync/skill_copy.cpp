#include "src/agents/agent_config_sync/skill_copy.h"

#include <fmt/format.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <fstream>
#include <sstream>

namespace klavora::agent_config_sync {
namespace {

namespace stdfs = std::filesystem;

// Symbolic links to folders are followed; a chain deeper than this is taken for a cycle.
constexpr int kMaxDepth = 32;

bool valid_utf8(const std::string& text) {
    std::int32_t i = 0, n = static_cast<std::int32_t>(text.size());
    while (i < n) {
        UChar32 c;
        U8_NEXT(text.data(), i, n, c);
        if (c < 0) return false;
    }
    return true;
}

std::string io_text(const std::string& message) { return "io: " + message; }

void copy_tree(const stdfs::path& source, const stdfs::path& destination, const std::optional<std::string>& name, int depth) {
    if (depth > kMaxDepth) throw stdfs::filesystem_error("folder nesting too deep (a link cycle?)", source, std::make_error_code(std::errc::too_many_symbolic_link_levels));
    stdfs::create_directories(destination);
    for (const auto& entry : stdfs::directory_iterator(source)) {
        auto entry_name = entry.path().filename().string();
        if (entry_name == ".git" || entry_name == "node_modules" || entry_name == ".DS_Store") continue;
        auto target = destination / entry.path().filename();
        std::error_code ec;
        if (stdfs::is_directory(entry.path(), ec)) {
            copy_tree(entry.path(), target, name, depth + 1);
        } else if (stdfs::is_regular_file(entry.path(), ec)) {
            if (entry_name == "SKILL.md") {
                std::ifstream in(entry.path(), std::ios::binary);
                if (!in) throw stdfs::filesystem_error("read", entry.path(), std::make_error_code(std::errc::io_error));
                std::string text((std::istreambuf_iterator<char>(in)), {});
                if (!valid_utf8(text))
                    throw stdfs::filesystem_error("stream did not contain valid UTF-8", entry.path(),
                                                  std::make_error_code(std::errc::illegal_byte_sequence));
                std::string_view rest = text;
                while (rest.starts_with("\xEF\xBB\xBF")) rest.remove_prefix(3);
                rest.remove_prefix(std::min(rest.size(), rest.find_first_not_of(" \t\r\n\f\v")));
                if (name && !rest.starts_with("---")) {
                    std::string quoted;
                    for (char c : *name) quoted += c == '\'' ? std::string("''") : std::string(1, c);
                    std::ofstream out(target, std::ios::binary | std::ios::trunc);
                    out << "---\nname: '" << quoted << "'\ndescription: Imported from Claude Code\n---\n\n" << text;
                    if (!out) throw stdfs::filesystem_error("write", target, std::make_error_code(std::errc::io_error));
                    continue;
                }
            }
            stdfs::copy_file(entry.path(), target, stdfs::copy_options::overwrite_existing);
        }
    }
}

}  // namespace

nlohmann::ordered_json SyncResult::to_json() const {
    nlohmann::ordered_json j;
    j["successes"] = successes;
    j["failures"] = nlohmann::ordered_json::array();
    for (const auto& f : failures) j["failures"].push_back({{"category", f.category}, {"name", f.name}, {"reason", f.reason}});
    j["unsupportedMcp"] = unsupported_mcp;
    return j;
}

std::vector<std::string> list_skill_names(const stdfs::path& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (auto it = stdfs::directory_iterator(folder, ec); !ec && it != stdfs::directory_iterator(); it.increment(ec)) {
        auto name = it->path().filename().string();
        std::error_code e;
        if (name.starts_with(".") || !valid_utf8(name) || !stdfs::is_directory(it->path(), e)) continue;
        if (stdfs::is_regular_file(it->path() / "SKILL.md", e)) names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

void copy_skill_dir(const stdfs::path& source, const stdfs::path& destination, const std::optional<std::string>& name,
                    SyncResult& result) {
    auto label = source.filename().string();
    if (label.empty() || !valid_utf8(label)) label = "skill";
    std::error_code ec;
    if (stdfs::exists(stdfs::symlink_status(destination, ec))) {
        result.failures.push_back({"skills", label, "Destination already exists"});
        return;
    }
    try {
        copy_tree(source, destination, name, 0);
        ++result.successes;
    } catch (const std::exception& e) {
        stdfs::remove_all(destination, ec);
        result.failures.push_back({"skills", label, io_text(e.what())});
    }
}

void collect_markdown_stems(const stdfs::path& root, const stdfs::path& folder, std::vector<std::string>& out) {
    std::vector<stdfs::path> pending{folder};
    // Links to folders are followed; the walk is bounded so a cycle ends.
    for (std::size_t visited = 0; !pending.empty() && visited < 10000; ++visited) {
        auto current = pending.back();
        pending.pop_back();
        std::error_code ec;
        for (auto it = stdfs::directory_iterator(current, ec); !ec && it != stdfs::directory_iterator(); it.increment(ec)) {
            auto name = it->path().filename().string();
            if (name.starts_with(".") || !valid_utf8(name)) continue;
            std::error_code e;
            if (stdfs::is_directory(it->path(), e)) {
                if (std::distance(root.begin(), root.end()) + kMaxDepth > std::distance(it->path().begin(), it->path().end()))
                    pending.push_back(it->path());
            } else if (it->path().extension() == ".md") {
                auto stem = it->path().lexically_relative(root);
                stem.replace_extension();
                out.push_back(stem.generic_string());
            }
        }
    }
}

void copy_named_markdown(const stdfs::path& source_root, const stdfs::path& destination_root, const std::string& stem,
                         SyncResult& result) {
    auto source = source_root / (stem + ".md");
    auto destination = destination_root / (stem + ".md");
    try {
        stdfs::create_directories(destination.parent_path());
        stdfs::copy_file(source, destination, stdfs::copy_options::overwrite_existing);
        ++result.successes;
    } catch (const std::exception& e) {
        result.failures.push_back({"slashCommands", stem, io_text(e.what())});
    }
}

}  // namespace klavora::agent_config_sync
