#include "src/workspaces/checkpointer/excludes.h"

#include "src/workspaces/checkpointer/layout.h"
#include "src/workspaces/checkpointer/parsers.h"
#include "src/workspaces/checkpointer/record.h"
#include "src/base/logging/logging.h"
#include "src/base/text/text.h"
#include "src/base/text/utf8.h"

#include <algorithm>
#include <fmt/format.h>
#include <fstream>
#include <sys/stat.h>

namespace klavora::checkpointer::snapshot {

namespace {

constexpr std::string_view kLogTarget = "klavora::checkpointer";
constexpr std::size_t kExcludeFileLimit = 262144;

bool has_control_character(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto u = static_cast<unsigned char>(text[i]);
        if ((u < 32 && u != '\t') || u == 127) return true;
        // U+0080..U+009F are encoded as C2 80..C2 9F.
        if (u == 0xC2 && i + 1 < text.size()) {
            const auto next = static_cast<unsigned char>(text[i + 1]);
            if (next >= 0x80 && next <= 0x9F) return true;
        }
    }
    return false;
}

}  // namespace

NormalizedRule normalize_rule(std::string_view line, bool comments) {
    using Kind = NormalizedRule::Kind;
    if (comments) {
        const auto hash = line.find('#');
        if (hash == 0) return {};
        if (hash != std::string_view::npos) line = line.substr(0, hash);
    } else if (line.empty()) {
        return {};
    }
    while (!line.empty() && std::string_view(" \t\r\n").find(line.back()) != std::string_view::npos) line.remove_suffix(1);
    if (text::trim_ascii(line).empty()) return {};
    const std::string_view trimmed = line;
    for (;;) {
        if (line.starts_with("./")) line.remove_prefix(2);
        else if (line.starts_with('/')) line.remove_prefix(1);
        else break;
    }
    if (line.starts_with(':')) return {Kind::Refused, "pathspec magic"};
    if (line.starts_with('!')) return {Kind::Refused, "negation"};
    if (has_control_character(line)) return {Kind::Refused, "control character"};
    std::string rule;
    for (const auto& part : split_on(line, '/')) {
        if (part.empty() || part == ".") continue;
        if (part == "..") return {Kind::Refused, "parent directory"};
        if (!rule.empty()) rule += '/';
        rule += part;
    }
    if (!rule.empty()) return {Kind::Rule, rule};
    if (trimmed.find('.') != std::string_view::npos) return {Kind::Rule, "."};
    return {};
}

void push_rule(std::vector<std::string>& rules, std::string_view raw, const NormalizedRule& result) {
    switch (result.kind) {
    case NormalizedRule::Kind::Nothing: return;
    case NormalizedRule::Kind::Refused:
        logging::warn(kLogTarget,
                      fmt::format("checkpointer: ignoring unsafe exclude pattern {} ({})", text::quoted(raw), result.value));
        return;
    case NormalizedRule::Kind::Rule:
        if (std::find(rules.begin(), rules.end(), result.value) == rules.end()) rules.push_back(result.value);
        return;
    }
}

std::vector<std::string> configured_excludes(const std::filesystem::path& workspace) {
    std::vector<std::string> rules = {"media"};
    std::ifstream in(workspace / kExcludeFile, std::ios::binary);
    if (!in) return rules;
    std::string bytes(kExcludeFileLimit, '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (in.bad()) return rules;
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    for (const auto& line : split_on(utf8::lossy(bytes), '\n')) push_rule(rules, line, normalize_rule(line, true));
    if (rules.size() > kMaxRules) {
        logging::warn(kLogTarget,
                      fmt::format("checkpointer: {} exclude patterns; using the first {}", rules.size(), kMaxRules));
        rules.resize(kMaxRules);
    }
    return rules;
}

std::vector<std::string> with_kept_dir(std::vector<std::string> rules) {
    if (std::find(rules.begin(), rules.end(), kKeptDirRule) == rules.end()) rules.emplace_back(kKeptDirRule);
    return rules;
}

std::string untracked_files(const runner::Git& git, const std::vector<std::string>& rules, bool with_patterns) {
    std::vector<std::string> args = {"ls-files", "-z", "--others", "--exclude-standard"};
    if (with_patterns) {
        const auto patterns = exclude_arguments(rules);
        args.insert(args.end(), patterns.begin(), patterns.end());
    }
    args.push_back("--");
    args.push_back(".");
    for (const auto& rule : rules) args.push_back(":(exclude)" + rule);
    std::vector<std::string> paths;
    for (auto& path : split_nul(git.output(args)))
        if (!path.ends_with('/')) paths.push_back(std::move(path));  // "x/" is an untracked nested repository
    return join_nul(paths);
}

std::optional<std::vector<std::string>> add_untracked_files(const std::filesystem::path& workspace,
                                                            const runner::Git& git, std::string_view untracked,
                                                            std::vector<std::string>& records) {
    const std::vector<std::string> args = {"update-index", "--add", "--remove", "--replace", "-z", "--stdin"};
    try {
        git.output_with_stdin(args, std::string(untracked));
        return std::nullopt;
    } catch (const runner::GitError& first) {
        if (first.is_timed_out()) throw;
        std::vector<std::string> kept;
        bool left_out = false;
        for (const auto& path : split_nul(untracked)) {
            const auto full = workspace / path;
            struct stat st {};
            if (::lstat(full.c_str(), &st) == 0 && S_ISREG(st.st_mode) && !readable(full)) {
                left_out = true;
                if (auto record = large_record(path)) records.push_back(std::move(*record));
                continue;
            }
            kept.push_back(path);
        }
        if (!left_out) throw;
        if (kept.empty()) return kept;
        git.output_with_stdin(args, join_nul(kept));
        return kept;
    }
}

}  // namespace klavora::checkpointer::snapshot
