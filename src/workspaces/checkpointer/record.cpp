#include "src/workspaces/checkpointer/record.h"

#include "src/workspaces/checkpointer/parsers.h"
#include "src/base/text/utf8.h"

#include <cstdint>
#include <fmt/format.h>

namespace klavora::checkpointer::snapshot {

namespace {

// Code points of valid UTF-8 (the caller checked validity).
std::vector<std::uint32_t> code_points(std::string_view s) {
    std::vector<std::uint32_t> out;
    for (std::size_t i = 0; i < s.size();) {
        const auto b0 = static_cast<unsigned char>(s[i]);
        std::size_t len = b0 < 0x80 ? 1 : (b0 & 0xE0) == 0xC0 ? 2 : (b0 & 0xF0) == 0xE0 ? 3 : 4;
        std::uint32_t cp = len == 1 ? b0 : len == 2 ? (b0 & 0x1F) : len == 3 ? (b0 & 0x0F) : (b0 & 0x07);
        for (std::size_t k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
        out.push_back(cp);
        i += len;
    }
    return out;
}

bool has_dotdot_component(std::string_view p) {
    return p == ".." || p.starts_with("../") || p.ends_with("/..") || p.find("/../") != std::string_view::npos;
}

}  // namespace

bool is_valid_id(std::string_view id) {
    if (id.empty() || id.size() > 1024 || id == "@") return false;
    if (id.front() == '/' || id.back() == '.' || id.back() == '/') return false;
    if (id.find("..") != std::string_view::npos || id.find("//") != std::string_view::npos ||
        id.find("@{") != std::string_view::npos)
        return false;
    for (const char c : id) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 32 || u == 127) return false;
        if (std::string_view(" *:?[\\^~").find(c) != std::string_view::npos) return false;
    }
    for (const auto& part : split_on(id, '/')) {
        if (part.empty() || part.front() == '.' || part.ends_with(".lock")) return false;
    }
    return true;
}

std::string render_message(std::string_view id, const std::optional<std::string>& head, std::string_view index_tree,
                           std::string_view worktree_tree, std::string_view created,
                           const std::vector<std::string>& rules, const std::vector<std::string>& records) {
    std::string message = fmt::format("{}: {}\nId: {}\nHead: {}\nIndex-Tree: {}\nWorktree-Tree: {}\nCreated: {}\n",
                                      "Klavora-Checkpoint", 1, id, head.value_or("none"), index_tree, worktree_tree,
                                      created);
    for (const auto& rule : rules) message += "Exclude: " + rule + "\n";
    for (const auto& record : records) message += "Exclude: " + record + "\n";
    return message;
}

std::optional<std::string> large_record(std::string_view path) {
    if (!utf8::valid(path)) return std::nullopt;
    for (const std::uint32_t cp : code_points(path)) {
        if ((cp < 32 && cp != '\t') || (cp >= 127 && cp <= 159)) return std::nullopt;
        if ((cp >= 0xFDD0 && cp <= 0xFDEF) || (cp & 0xFFFE) == 0xFFFE) return std::nullopt;
    }
    std::string record = "/";
    for (std::size_t i = 0; i < path.size(); ++i) {
        const char c = path[i];
        if (std::string_view(" *?[\\]").find(c) != std::string_view::npos || (i == 0 && (c == '!' || c == '#')))
            record += '\\';
        record += c;
    }
    const auto back = large_record_path(record);
    if (!back || *back != path) return std::nullopt;
    return record;
}

std::optional<std::string> large_record_path(std::string_view record) {
    if (!record.starts_with('/')) return std::nullopt;
    const std::string_view rest = record.substr(1);
    if (rest.empty() || rest.starts_with('/') || rest.starts_with("./") || rest.starts_with('!') ||
        rest.starts_with(':') || has_dotdot_component(rest))
        return std::nullopt;
    std::string path;
    for (std::size_t i = 0; i < rest.size(); ++i) {
        if (rest[i] == '\\') {
            if (++i == rest.size()) break;
        }
        path += rest[i];
    }
    return path;
}

void record_exclude(std::string_view value, std::vector<std::string>& rules, std::vector<std::string>& large) {
    if (auto path = large_record_path(value)) large.push_back(std::move(*path));
    else rules.emplace_back(value);
}

runner::GitError unexpected(std::string_view command) {
    return runner::GitError::failed(std::string(command), "unexpected output", std::nullopt);
}

std::string write_tree(const runner::Git& git) {
    const auto oid = parse_oid(utf8::lossy(git.output({"write-tree"})));
    if (!oid) throw unexpected("write-tree");
    return *oid;
}

}  // namespace klavora::checkpointer::snapshot
