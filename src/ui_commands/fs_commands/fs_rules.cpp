#include "src/ui_commands/fs_commands/fs_rules.h"

#include "src/agents/agent_turns/text.h"
#include "src/base/error/error.h"
#include "src/base/text/utf8.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>

namespace klavora::fs_commands {
namespace {

std::string lower(const std::string& name) {
    auto text = icu::UnicodeString::fromUTF8(name);
    text.toLower(icu::Locale::getRoot());
    std::string out;
    text.toUTF8String(out);
    return out;
}

// Byte order, as unsigned bytes; a prefix sorts first.
bool bytes_less(std::string_view a, std::string_view b) { return a.compare(b) < 0; }

bool is_control(unsigned char c) { return c < 0x20; }

}  // namespace

void to_json(nlohmann::ordered_json& j, const FsEntry& e) {
    j = nlohmann::ordered_json::object();
    j["name"] = e.name;
    j["path"] = e.path;
    j["kind"] = e.kind == FsKind::Dir ? "dir" : "file";
    j["hidden"] = e.hidden;
}

void sort_dir_entries(std::vector<FsEntry>& entries) {
    struct Keyed {
        bool file;
        std::string key;
        FsEntry entry;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(entries.size());
    for (auto& e : entries) keyed.push_back({e.kind == FsKind::File, lower(e.name), std::move(e)});
    std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
        if (a.file != b.file) return !a.file;
        return bytes_less(a.key, b.key);
    });
    for (std::size_t i = 0; i < keyed.size(); ++i) entries[i] = std::move(keyed[i].entry);
}

void sort_siblings(std::vector<std::filesystem::path>& siblings, const std::optional<std::string>& reference_stem) {
    struct Keyed {
        bool differs;
        std::string text;
        std::filesystem::path path;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(siblings.size());
    for (auto& p : siblings) {
        auto stem = p.stem().string();
        bool same = reference_stem && !stem.empty() && stem == *reference_stem && path_text(stem) == stem;
        keyed.push_back({!same, path_text(p), std::move(p)});
    }
    std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
        if (a.differs != b.differs) return !a.differs;
        return bytes_less(a.text, b.text);
    });
    for (std::size_t i = 0; i < keyed.size(); ++i) siblings[i] = std::move(keyed[i].path);
}

std::string path_text(const std::filesystem::path& path) {
    std::string out;
    icu::UnicodeString::fromUTF8(path.native()).toUTF8String(out);
    return out;
}

std::optional<std::string> sanitise_filename(std::string_view name, std::string_view extension) {
    auto trimmed = utf8::trim(name);
    if (trimmed.empty()) return std::nullopt;
    std::string mapped;
    for (std::size_t i = 0; i < trimmed.size(); ++i) {
        auto c = static_cast<unsigned char>(trimmed[i]);
        if (is_control(c) || c == '/' || c == '\\') {
            mapped += '_';
        } else if (c == 0xC2 && i + 1 < trimmed.size() && static_cast<unsigned char>(trimmed[i + 1]) == 0xA0) {
            mapped += ' ', ++i;  // U+00A0
        } else if (c == 0xE2 && i + 2 < trimmed.size() && static_cast<unsigned char>(trimmed[i + 1]) == 0x80 &&
                   static_cast<unsigned char>(trimmed[i + 2]) == 0xAF) {
            mapped += ' ', i += 2;  // U+202F
        } else {
            mapped += static_cast<char>(c);
        }
    }
    auto start = mapped.find_first_not_of('.');
    if (start == std::string::npos) return std::nullopt;
    std::string rest = mapped.substr(start);
    auto dot = rest.rfind('.');
    if (dot != std::string::npos && dot > 0) rest.resize(dot);
    return fmt::format("{}.{}", rest, extension);
}

std::string sanitise_path_segment(std::string_view segment) {
    std::string out(segment);
    for (auto& ch : out) {
        auto c = static_cast<unsigned char>(ch);
        if (is_control(c) || c == '/' || c == '\\') ch = '_';
    }
    return out;
}

std::string image_bytes_text(std::string_view text) { return agent_turns::strip_unicode_space(text); }

std::optional<std::string> path_kind(const std::string& path) {
    std::filesystem::path p(path);
    if (p.is_relative()) return std::nullopt;
    std::error_code ec;
    auto status = std::filesystem::status(p, ec);
    if (ec) return std::nullopt;
    if (std::filesystem::is_regular_file(status)) return "file";
    if (std::filesystem::is_directory(status)) return "dir";
    return std::nullopt;
}

nlohmann::ordered_json path_kinds(const std::vector<std::string>& paths) {
    if (paths.size() > kMaxPathKinds)
        throw AppError::other(fmt::format("fs_path_kinds takes at most {} paths, got {}", kMaxPathKinds, paths.size()));
    auto kinds = nlohmann::ordered_json::array();
    for (const auto& path : paths) {
        auto kind = path_kind(path);
        kinds.push_back(kind ? nlohmann::ordered_json(*kind) : nlohmann::ordered_json());
    }
    return kinds;
}

}  // namespace klavora::fs_commands
