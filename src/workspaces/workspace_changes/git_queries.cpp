#include "src/workspaces/workspace_changes/git_queries.h"

#include "platform/process/process.h"
#include "src/base/text/utf8.h"
#include "src/base/text/text.h"

#include <charconv>
#include <system_error>

namespace klavora::workspace_changes {

GitRun run_git(const stdfs::path& folder, const std::vector<std::string>& args, bool literal_paths) {
    platform::process::SpawnOptions options;
    options.argv = {"git"};
    if (literal_paths) options.argv.emplace_back("--literal-pathspecs");
    options.argv.insert(options.argv.end(), {"-C", folder.string()});
    options.argv.insert(options.argv.end(), args.begin(), args.end());
    GitRun run;
    try {
        auto output = platform::process::run(std::move(options));
        run.started = true;
        run.success = output.status.success();
        run.out = std::move(output.out);
        run.err = std::move(output.err);
    } catch (const std::system_error& e) {
        run.spawn_error = e.code().message();
    }
    return run;
}

std::optional<std::string> git_output(const stdfs::path& folder, const std::vector<std::string>& args) {
    auto run = run_git(folder, args);
    if (!run.success) return std::nullopt;
    return utf8::lossy(run.out);
}

bool ref_exists(const stdfs::path& folder, const std::string& name) {
    return run_git(folder, {"rev-parse", "-q", "--verify", "--end-of-options", name}).success;
}

bool is_git_work_tree(const stdfs::path& folder) {
    auto run = run_git(folder, {"rev-parse", "--is-inside-work-tree"});
    return run.success && text::trim_ascii(run.out) == "true";
}

std::vector<std::string> conflicted_files(const stdfs::path& folder) {
    std::vector<std::string> out;
    auto text = git_output(folder, {"-c", "core.quotePath=false", "diff", "--name-only", "--diff-filter=U", "--relative"});
    if (!text) return out;
    for (auto line : non_empty_lines(*text)) out.emplace_back(line);
    return out;
}

std::string unquote_git_path(std::string_view text) {
    if (text.size() < 2 || text.front() != '"' || text.back() != '"') return std::string(text);
    std::string_view inner = text.substr(1, text.size() - 2);
    auto octal = [](char c) { return c >= '0' && c <= '7'; };
    std::string bytes;
    for (std::size_t i = 0; i < inner.size(); ++i) {
        char c = inner[i];
        if (c != '\\') {
            bytes.push_back(c);
            continue;
        }
        if (++i >= inner.size()) break;  // a trailing backslash is dropped
        char e = inner[i];
        switch (e) {
            case 'a': bytes.push_back('\a'); break;
            case 'b': bytes.push_back('\b'); break;
            case 'f': bytes.push_back('\f'); break;
            case 'n': bytes.push_back('\n'); break;
            case 'r': bytes.push_back('\r'); break;
            case 't': bytes.push_back('\t'); break;
            case 'v': bytes.push_back('\v'); break;
            default:
                if (e >= '0' && e <= '3' && i + 2 < inner.size() && octal(inner[i + 1]) && octal(inner[i + 2])) {
                    bytes.push_back(static_cast<char>((e - '0') * 64 + (inner[i + 1] - '0') * 8 + (inner[i + 2] - '0')));
                    i += 2;
                } else {
                    bytes.push_back(e);
                }
        }
    }
    return utf8::lossy(bytes);
}

bool path_inside_workspace(const stdfs::path& folder, const stdfs::path& path) {
    std::error_code ec;
    auto root = stdfs::canonical(folder, ec);
    if (ec) return false;
    auto target = stdfs::canonical(path, ec);
    if (ec) return false;
    auto r = root.begin();
    auto t = target.begin();
    for (; r != root.end(); ++r, ++t)
        if (t == target.end() || *r != *t) return false;
    return true;
}

namespace {

// Component-wise form without empty components, so "a//b/" equals "a/b".
std::vector<std::string> components(const stdfs::path& p) {
    std::vector<std::string> out;
    for (const auto& part : p)
        if (!part.empty()) out.push_back(part.string());
    return out;
}

}  // namespace

bool paths_equal(const stdfs::path& a, const stdfs::path& b) {
    std::error_code ea, eb;
    auto ca = stdfs::canonical(a, ea);
    auto cb = stdfs::canonical(b, eb);
    if (!ea && !eb) return components(ca) == components(cb);
    return components(a) == components(b);
}

std::vector<std::string_view> non_empty_lines(std::string_view text) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    while (start < text.size()) {
        auto end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        auto line = text.substr(start, end - start);
        if (line.ends_with('\r')) line.remove_suffix(1);
        if (!line.empty()) out.push_back(line);
        start = end + 1;
    }
    return out;
}

std::optional<std::uint64_t> parse_count(std::string_view text) {
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

}  // namespace klavora::workspace_changes
