#include "src/workspaces/workspace_changes/diff_text.h"

#include "src/base/logging/logging.h"
#include "src/base/text/utf8.h"
#include "src/base/text/text.h"

#include <fmt/format.h>

#include <fstream>
#include <iterator>

namespace klavora::workspace_changes {
namespace {

constexpr std::string_view kLogTarget = "klavora::workspace_changes";

// The file's content when it lies inside the folder and is non-empty valid UTF-8.
std::optional<std::string> text_inside(const stdfs::path& folder, const std::string& rel) {
    auto full = folder / rel;
    if (!path_inside_workspace(folder, full)) return std::nullopt;
    std::error_code ec;
    if (!stdfs::is_regular_file(full, ec)) return std::nullopt;
    std::ifstream in(full, std::ios::binary);
    if (!in) return std::nullopt;
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad() || bytes.empty() || !utf8::valid(bytes)) return std::nullopt;
    return bytes;
}

// The agent's file name, or nothing when it is empty or reaches outside the folder.
std::optional<std::string> agent_file(std::string name) {
    if (name.starts_with("./")) name.erase(0, 2);
    std::string file(text::trim_ascii(name));
    if (file.empty() || file.starts_with('/')) return std::nullopt;
    std::size_t start = 0;
    while (start <= file.size()) {
        auto end = file.find('/', start);
        if (file.substr(start, end == std::string::npos ? std::string::npos : end - start) == "..") return std::nullopt;
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return file;
}

std::string one_file_text(const stdfs::path& folder, const std::string& file, const std::string& base) {
    auto diff = run_git(folder, {"-c", "core.quotePath=false", "diff", "--relative", base, "--", file}, true);
    if (diff.success) {
        auto text = utf8::lossy(diff.out);
        if (!text::trim_ascii(text).empty()) return text;
    }
    if (auto content = text_inside(folder, file))
        return fmt::format("New file {} (untracked, not yet committed):\n\n{}", file, *content);
    return "";
}

std::string full_text(const stdfs::path& folder, const std::string& base) {
    std::string text =
        git_output(folder, {"-c", "core.quotePath=false", "diff", "--relative", base}).value_or(std::string());
    auto untracked = git_output(folder, {"-c", "core.quotePath=false", "ls-files", "--others", "--exclude-standard"});
    if (!untracked) return text;
    for (auto line : non_empty_lines(*untracked)) {
        std::string rel(line);
        if (auto content = text_inside(folder, rel))
            text += fmt::format("\n\nNew file {} (untracked, not yet committed):\n\n{}", rel, *content);
        if (text.size() > kDiffTextLimit) break;  // the rest would be cut anyway
    }
    return text;
}

}  // namespace

std::string summary_text(const std::vector<FileChange>& changes) {
    if (changes.empty()) return "";
    std::string out;
    for (const auto& c : changes) {
        out += fmt::format("{:<9} {}", c.status, c.path);
        out += c.is_binary ? std::string("  (binary)") : fmt::format("  +{} -{}", c.lines_added, c.lines_removed);
        out += '\n';
    }
    out += fmt::format("\n{} file(s) changed\n", changes.size());
    return out;
}

std::string bound_diff_text(std::string text, std::size_t limit) {
    if (text.size() <= limit) return text;
    text.resize(utf8::floor_boundary(text, limit));
    return fmt::format("{}\n\n[diff truncated at ~{} bytes — request specific files with `file:`]", text, limit);
}

std::string workspace_diff_text_bounded(const stdfs::path& folder, bool summary, const OptText& file,
                                        const OptText& workspace_id, std::chrono::milliseconds limit,
                                        const db::Db& db) {
    if (!is_git_work_tree(folder)) return "";
    std::string text;
    if (summary) {
        auto base = pr_aware_base_bounded(folder, workspace_id, limit, db);
        try {
            text = summary_text(workspace_changes_against(folder, base));
        } catch (const std::exception& e) {
            logging::debug(kLogTarget, "workspace diff summary failed", {{"error", e.what()}});
            return "";
        }
    } else if (file) {
        auto name = agent_file(*file);
        if (!name) return "";
        text = one_file_text(folder, *name, pr_aware_base_bounded(folder, workspace_id, kRequestPrLimit, db));
    } else {
        text = full_text(folder, pr_aware_base_bounded(folder, workspace_id, kRequestPrLimit, db));
    }
    return bound_diff_text(std::move(text));
}

}  // namespace klavora::workspace_changes
