#include "src/workspaces/checkpointer/parsers.h"

#include "src/base/text/text.h"
#include "src/base/text/utf8.h"

#include <algorithm>
#include <cctype>

namespace klavora::checkpointer::snapshot {

std::vector<std::string> split_nul(std::string_view bytes) {
    std::vector<std::string> out;
    for (const auto& piece : split_on(bytes, '\0'))
        if (!piece.empty()) out.push_back(piece);
    return out;
}

PathSet split_nul_set(std::string_view bytes) {
    const auto pieces = split_nul(bytes);
    return PathSet(pieces.begin(), pieces.end());
}

std::string join_nul(const std::vector<std::string>& paths) {
    std::string list;
    for (const auto& path : paths) {
        list += path;
        list += '\0';
    }
    return list;
}

std::vector<std::string> output_lines(std::string_view bytes) { return split_on(bytes, '\n'); }

std::vector<std::string> split_on(std::string_view bytes, char sep) {
    std::vector<std::string> out;
    std::size_t start = 0;
    for (;;) {
        const auto at = bytes.find(sep, start);
        if (at == std::string_view::npos) {
            out.emplace_back(bytes.substr(start));
            return out;
        }
        out.emplace_back(bytes.substr(start, at - start));
        start = at + 1;
    }
}

std::optional<std::string> parse_oid(std::string_view text) {
    const std::string_view t = text::trim_ascii(text);
    if (t.size() != 40 && t.size() != 64) return std::nullopt;
    std::string out;
    out.reserve(t.size());
    for (const char c : t) {
        if (!std::isxdigit(static_cast<unsigned char>(c))) return std::nullopt;
        out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return out;
}

namespace {

std::vector<std::string> text_lines(std::string_view text) {
    std::vector<std::string> lines;
    if (text.empty()) return lines;
    lines = split_on(text, '\n');
    if (!lines.empty() && lines.back().empty()) lines.pop_back();
    for (auto& line : lines)
        if (!line.empty() && line.back() == '\r') line.pop_back();
    return lines;
}

}  // namespace

std::vector<std::string> oids_last_first(std::string_view text) {
    auto lines = text_lines(text);
    std::reverse(lines.begin(), lines.end());
    return ids_of_lines(lines);
}

std::vector<std::string> recent_ids_without(std::string_view text, std::string_view id) {
    std::vector<std::string> out;
    for (auto& oid : ids_of_lines(text_lines(text)))
        if (oid != id) out.push_back(std::move(oid));
    return out;
}

std::vector<std::string> ids_of_lines(const std::vector<std::string>& lines) {
    std::vector<std::string> out;
    for (const auto& line : lines)
        if (auto oid = parse_oid(utf8::lossy(line))) out.push_back(std::move(*oid));
    return out;
}

std::optional<std::string> parse_hex(std::string_view text) {
    if (text.size() % 2 != 0) return std::nullopt;
    const auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    std::string out;
    out.reserve(text.size() / 2);
    for (std::size_t i = 0; i < text.size(); i += 2) {
        const int hi = digit(text[i]);
        const int lo = digit(text[i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        out += static_cast<char>(hi * 16 + lo);
    }
    return out;
}

std::vector<std::string> new_paths_only(std::string_view nul_paths, const PathSet& more) {
    std::vector<std::string> out;
    PathSet seen;
    for (auto& path : split_nul(nul_paths))
        if (seen.insert(path).second) out.push_back(std::move(path));
    for (const auto& path : more)
        if (seen.insert(path).second) out.push_back(path);
    return out;
}

std::vector<std::string> pairs_not_in(const std::vector<std::pair<std::string, std::string>>& pairs,
                                      const PathSet& set) {
    std::vector<std::string> out;
    for (const auto& [path, text] : pairs)
        if (!set.count(path)) out.push_back(path);
    return out;
}

std::vector<std::string> paths_not_in(std::string_view nul_paths, const PathSet& set) {
    std::vector<std::string> out;
    for (auto& path : split_nul(nul_paths))
        if (!set.count(path)) out.push_back(std::move(path));
    return out;
}

std::vector<std::string> paths_in_neither(const std::vector<std::string>& paths, const PathSet& a, const PathSet& b) {
    std::vector<std::string> out;
    for (const auto& path : paths)
        if (!a.count(path) && !b.count(path)) out.push_back(path);
    return out;
}

std::vector<std::string> exclude_arguments(const std::vector<std::string>& rules) {
    std::vector<std::string> out;
    out.reserve(rules.size());
    for (const auto& rule : rules) out.push_back("--exclude=" + std::string(rule.starts_with('#') ? "\\" : "") + rule);
    return out;
}

std::vector<std::pair<std::string, std::string>> answered_paths(const std::vector<std::pair<std::string, bool>>& items,
                                                                const std::vector<std::optional<std::string>>& texts) {
    std::vector<std::pair<std::string, std::string>> out;
    for (std::size_t i = 0; i < items.size() && i < texts.size(); ++i)
        if (texts[i]) out.emplace_back(items[i].first, *texts[i]);
    return out;
}

std::vector<std::string> holders_limited(const std::vector<std::string>& first, const std::set<std::string>& set,
                                         const std::vector<std::string>& second, std::size_t limit) {
    std::vector<std::string> out;
    std::set<std::string> seen;
    const auto take = [&](const std::string& text) {
        if (out.size() < limit && seen.insert(text).second) out.push_back(text);
    };
    for (const auto& text : first) {
        if (out.size() >= limit) return out;
        if (set.count(text)) take(text);
    }
    for (const auto& text : second) {
        if (out.size() >= limit) return out;
        take(text);
    }
    return out;
}

std::string parent_of(std::string_view path) {
    const auto slash = path.rfind('/');
    return slash == std::string_view::npos ? std::string() : std::string(path.substr(0, slash));
}

std::vector<std::string> held_at_parents(const std::vector<std::string>& paths,
                                         const std::map<std::string, std::vector<std::string>>& by_folder) {
    std::vector<std::string> out;
    for (const auto& path : paths) {
        const auto it = by_folder.find(parent_of(path));
        if (it != by_folder.end()) out.insert(out.end(), it->second.begin(), it->second.end());
    }
    return out;
}

}  // namespace klavora::checkpointer::snapshot
