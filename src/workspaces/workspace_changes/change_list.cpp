#include "src/workspaces/workspace_changes/change_list.h"

#include "platform/process/process.h"
#include "src/base/logging/logging.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

namespace klavora::workspace_changes {
namespace {

constexpr std::string_view kLogTarget = "klavora::workspace_changes";

template <class J>
void write_change(J& j, const FileChange& c) {
    j = J::object();
    j["path"] = c.path;
    j["status"] = c.status;
    j["linesAdded"] = c.lines_added;
    j["linesRemoved"] = c.lines_removed;
    j["isBinary"] = c.is_binary;
}

std::string status_word(std::string_view letter) {
    if (letter.size() != 1) return "modified";
    switch (letter.front()) {
        case 'A': return "added";
        case 'C': return "copied";
        case 'D': return "deleted";
        case 'R': return "renamed";
        default: return "modified";
    }
}

std::vector<std::string_view> split_tabs(std::string_view text) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    while (true) {
        auto tab = text.find('\t', start);
        out.push_back(text.substr(start, tab == std::string_view::npos ? std::string_view::npos : tab - start));
        if (tab == std::string_view::npos) return out;
        start = tab + 1;
    }
}

// Reads the untracked listing up to the limit; true when there was more.
bool list_untracked(const stdfs::path& folder, std::vector<std::string>& paths) {
    platform::process::SpawnOptions options;
    options.argv = {"git", "-C", folder.string(), "-c", "core.quotePath=false", "ls-files", "--others",
                    "--exclude-standard"};
    options.stdin_mode = platform::process::Stdio::Null;
    options.stdout_mode = platform::process::Stdio::Pipe;
    options.stderr_mode = platform::process::Stdio::Null;
    platform::process::Child child;
    try {
        child = platform::process::spawn(options);
    } catch (const std::system_error&) {
        return false;
    }
    bool cut = false;
    std::string pending;
    char buffer[65536];
    while (!cut) {
        ssize_t n = ::read(child.stdout_fd(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        pending.append(buffer, static_cast<std::size_t>(n));
        std::size_t start = 0;
        for (auto end = pending.find('\n'); end != std::string::npos; end = pending.find('\n', start)) {
            std::string_view line(pending.data() + start, end - start);
            start = end + 1;
            if (line.ends_with('\r')) line.remove_suffix(1);
            if (line.empty()) continue;
            if (paths.size() == kUntrackedLimit) {
                cut = true;
                break;
            }
            paths.emplace_back(line);
        }
        pending.erase(0, start);
    }
    if (!cut && !pending.empty()) {
        std::string_view line(pending);
        if (line.ends_with('\r')) line.remove_suffix(1);
        if (!line.empty()) {
            if (paths.size() == kUntrackedLimit) cut = true;
            else paths.emplace_back(line);
        }
    }
    child.signal(SIGKILL);
    try {
        child.wait();
    } catch (const std::system_error&) {
        // Already reaped: nothing is left to wait for.
    }
    return cut;
}

}  // namespace

void to_json(nlohmann::ordered_json& j, const FileChange& change) { write_change(j, change); }
void to_json(nlohmann::json& j, const FileChange& change) { write_change(j, change); }

std::optional<std::string> run_diff(const stdfs::path& folder, const std::string& mode,
                                    const std::vector<std::string>& args) {
    std::vector<std::string> argv{"-c", "core.quotePath=false", "diff", mode, "--relative"};
    argv.insert(argv.end(), args.begin(), args.end());
    return git_output(folder, argv);
}

std::string numstat_path(std::string_view printed) {
    auto open = printed.find('{');
    if (open != std::string_view::npos) {
        auto close = printed.find('}', open + 1);
        if (close != std::string_view::npos) {
            auto inside = printed.substr(open + 1, close - open - 1);
            auto arrow = inside.find(" => ");
            if (arrow != std::string_view::npos)
                return std::string(printed.substr(0, open)) + std::string(inside.substr(arrow + 4)) +
                       std::string(printed.substr(close + 1));
        }
    }
    auto arrow = printed.find(" => ");
    if (arrow != std::string_view::npos) return std::string(printed.substr(arrow + 4));
    return std::string(printed);
}

std::vector<FileChange> join_diff_outputs(std::string_view numstat, std::string_view name_status) {
    std::vector<std::pair<std::string, std::string>> statuses;
    for (auto line : non_empty_lines(name_status)) {
        auto tab = line.find('\t');
        if (tab == std::string_view::npos) continue;
        std::string_view status = tab == 0 ? std::string_view{} : line.substr(0, 1);
        auto fields = split_tabs(line.substr(tab + 1));
        if (fields.size() == 1) statuses.emplace_back(std::string(fields[0]), std::string(status));
        else if ((status == "R" || status == "C") && fields.size() <= 3)
            statuses.emplace_back(std::string(fields.back()), std::string(status));
    }
    std::vector<FileChange> out;
    for (auto line : non_empty_lines(numstat)) {
        auto first = line.find('\t');
        if (first == std::string_view::npos) continue;
        auto second = line.find('\t', first + 1);
        if (second == std::string_view::npos || second + 1 >= line.size()) continue;
        auto added = line.substr(0, first);
        auto removed = line.substr(first + 1, second - first - 1);
        FileChange change;
        change.path = numstat_path(line.substr(second + 1));
        if (added == "-" || removed == "-") {
            change.is_binary = true;
        } else {
            change.lines_added = parse_count(added).value_or(0);
            change.lines_removed = parse_count(removed).value_or(0);
        }
        auto match = std::find_if(statuses.begin(), statuses.end(), [&](const auto& s) { return s.first == change.path; });
        change.status = status_word(match == statuses.end() ? std::string_view("M") : std::string_view(match->second));
        out.push_back(std::move(change));
    }
    return out;
}

std::vector<FileChange> collect_changes(const stdfs::path& folder, const std::vector<std::string>& args) {
    auto numstat = run_diff(folder, "--numstat", args);
    if (!numstat) return {};
    auto name_status = run_diff(folder, "--name-status", args);
    return join_diff_outputs(*numstat, name_status.value_or(""));
}

std::pair<std::uint64_t, bool> untracked_counts(const stdfs::path& file) {
    std::error_code ec;
    auto status = stdfs::status(file, ec);
    if (ec || !stdfs::is_regular_file(status)) return {0, false};
    auto size = stdfs::file_size(file, ec);
    if (ec) return {0, false};
    if (size > kUntrackedCountLimit) return {0, true};
    std::ifstream in(file, std::ios::binary);
    if (!in) return {0, false};
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return {0, false};
    std::string_view head(bytes.data(), std::min(bytes.size(), kBinaryProbe));
    if (head.find('\0') != std::string_view::npos) return {0, true};
    std::uint64_t lines = static_cast<std::uint64_t>(std::count(bytes.begin(), bytes.end(), '\n'));
    if (!bytes.empty() && bytes.back() != '\n') ++lines;
    return {lines, false};
}

std::vector<FileChange> workspace_changes_against(const stdfs::path& folder, const std::string& base) {
    auto changes = collect_changes(folder, {base});
    std::vector<std::string> untracked;
    if (list_untracked(folder, untracked))
        logging::warn(kLogTarget, fmt::format("workspace_changes: untracked files exceed {0}; showing first {0} "
                                              "(missing .gitignore?)",
                                              kUntrackedLimit));
    for (auto& path : untracked) {
        auto [lines, binary] = untracked_counts(folder / path);
        changes.push_back(FileChange{std::move(path), "added", lines, 0, binary});
    }
    auto conflicts = conflicted_files(folder);
    for (auto& change : changes)
        if (std::find(conflicts.begin(), conflicts.end(), change.path) != conflicts.end()) change.status = "conflicted";
    std::stable_sort(changes.begin(), changes.end(), [](const FileChange& a, const FileChange& b) {
        return std::string_view(a.path) < std::string_view(b.path);
    });
    changes.erase(std::unique(changes.begin(), changes.end(),
                              [](const FileChange& a, const FileChange& b) { return a.path == b.path; }),
                  changes.end());
    return changes;
}

}  // namespace klavora::workspace_changes
