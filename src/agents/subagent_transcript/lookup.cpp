#include "src/agents/subagent_transcript/lookup.h"

#include "src/agents/subagent_transcript/location.h"
#include "src/base/text/utf8.h"

#include <algorithm>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace klavora::subagent_transcript {
namespace {

struct Entry {
    bool is_dir = false;
    std::string name;
    stdfs::path path;
};

std::vector<Entry> read_entries(const stdfs::path& dir, bool& ok) {
    std::vector<Entry> out;
    std::error_code ec;
    stdfs::directory_iterator it(dir, ec);
    ok = !ec;
    if (ec) return out;
    for (; it != stdfs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        std::error_code type_ec;
        bool is_dir = it->is_directory(type_ec);  // links followed
        out.push_back({is_dir && !type_ec, utf8::lossy(it->path().filename().string()), it->path()});
    }
    return out;
}

std::optional<std::string> read_first_line(const stdfs::path& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::string buf(kRolloutFirstLineMax, '\0');
    std::size_t got = 0;
    bool failed = false;
    while (got < buf.size()) {
        ssize_t n = ::read(fd, buf.data() + got, buf.size() - got);
        if (n < 0) {
            failed = true;
            break;
        }
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
        if (std::find(buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(got), '\n') !=
            buf.begin() + static_cast<std::ptrdiff_t>(got))
            break;
    }
    ::close(fd);
    if (failed || got == 0) return std::nullopt;
    buf.resize(got);
    auto nl = buf.find('\n');
    if (nl != std::string::npos) return buf.substr(0, nl);
    if (got < kRolloutFirstLineMax) return std::nullopt;  // the first line is not complete yet
    return buf;
}

const Json* step(const Json* v, const char* key) {
    if (!v || !v->is_object()) return nullptr;
    auto it = v->find(key);
    return it == v->end() ? nullptr : &*it;
}

std::optional<std::string> str(const Json* v) {
    if (!v || !v->is_string()) return std::nullopt;
    return v->get<std::string>();
}

std::int64_t entry_mtime_seconds(const stdfs::path& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || st.st_mtim.tv_sec < 0) return 0;
    return st.st_mtim.tv_sec;
}

}  // namespace

std::optional<stdfs::path> find_rollout(const stdfs::path& root, const stdfs::path& dir, std::string_view suffix,
                                        int depth, std::size_t& count) {
    if (depth > kRolloutMaxDepth) return std::nullopt;
    if (count >= kRolloutMaxFolders) return std::nullopt;
    ++count;
    bool ok;
    auto entries = read_entries(dir, ok);
    if (!ok) return std::nullopt;
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        if (a.is_dir != b.is_dir) return !a.is_dir;
        return a.name > b.name;
    });
    for (const auto& e : entries) {
        if (e.is_dir) {
            if (!resolves_within(root, e.path)) continue;
            if (auto hit = find_rollout(root, e.path, suffix, depth + 1, count)) return hit;
            continue;
        }
        const std::string& n = e.name;
        if (n.rfind("rollout-", 0) == 0 && n.size() >= suffix.size() && n.size() >= 6 &&
            n.compare(n.size() - 6, 6, ".jsonl") == 0 && n.compare(n.size() - suffix.size(), suffix.size(), suffix) == 0 &&
            resolves_within(root, e.path))
            return e.path;
    }
    return std::nullopt;
}

std::optional<SubagentSummary> codex_subagent_locate_blocking(const Sources& sources, const std::string& thread_id) {
    if (!is_thread_id(thread_id)) return std::nullopt;
    std::string suffix = "-" + thread_id + ".jsonl";
    std::optional<stdfs::path> hit;
    for (const auto& root : codex_session_roots(sources)) {
        std::size_t count = 0;
        if ((hit = find_rollout(root, root, suffix, 0, count))) break;
    }
    if (!hit) return std::nullopt;
    auto facts = file_facts(*hit);
    if (!facts) return std::nullopt;
    auto line = read_first_line(*hit);
    if (!line) return std::nullopt;
    Json first = Json::parse(*line, nullptr, false);
    if (first.is_discarded()) first = nullptr;

    const Json* payload = step(&first, "payload");
    const Json* spawn = step(step(step(payload, "source"), "subagent"), "thread_spawn");
    auto field = [&](const char* key) {
        if (auto v = str(step(payload, key))) return v;
        return str(step(spawn, key));
    };
    auto nickname = field("agent_nickname");
    auto role = field("agent_role");
    auto agent_path = field("agent_path");
    auto parent = field("parent_thread_id");

    SubagentSummary s;
    s.format = "codex";
    s.agent_id = thread_id;
    s.path = path_text(*hit);
    s.agent_type = nickname ? nickname : role;
    if (role && agent_path) s.description = *role + " \xC2\xB7 " + *agent_path;
    else s.description = role ? role : agent_path;
    s.parent_agent_id = parent;
    if (const Json* depth = step(spawn, "depth"); depth && depth->is_number_unsigned())
        s.spawn_depth = static_cast<std::uint32_t>(depth->get<std::uint64_t>());
    if (const Json* ordinal = step(payload, "subagent_history_start_ordinal"); ordinal && ordinal->is_number_unsigned())
        s.model_start_ordinal = ordinal->get<std::uint64_t>();
    s.size_bytes = facts->size;
    s.modified_at_ms = facts->modified_at_ms;
    return s;
}

std::vector<SubagentSummary> list_session_dir(const stdfs::path& session_dir,
                                              const std::optional<stdfs::path>& allowed_root) {
    std::vector<SubagentSummary> out;
    bool ok;
    auto entries = read_entries(session_dir / "subagents", ok);
    for (const auto& e : entries) {
        std::error_code ec;
        if (!e.is_dir) {
            if (stdfs::is_regular_file(e.path, ec))
                if (auto s = summarize(e.path, std::nullopt, allowed_root)) out.push_back(std::move(*s));
            continue;
        }
        if (e.path.filename() != "workflows") continue;
        if (allowed_root && !resolves_within(*allowed_root, e.path)) continue;
        bool workflows_ok;
        for (const auto& w : read_entries(e.path, workflows_ok)) {
            if (!w.is_dir) continue;
            std::optional<std::string> workflow;
            std::string raw = w.path.filename().string();
            if (utf8::valid(raw)) workflow = raw;
            bool files_ok;
            for (const auto& f : read_entries(w.path, files_ok)) {
                if (f.is_dir || !stdfs::is_regular_file(f.path, ec)) continue;
                if (auto s = summarize(f.path, workflow, allowed_root)) out.push_back(std::move(*s));
            }
        }
    }
    std::stable_sort(out.begin(), out.end(), [](const SubagentSummary& a, const SubagentSummary& b) {
        if (a.modified_at_ms != b.modified_at_ms) return a.modified_at_ms < b.modified_at_ms;
        return a.agent_id < b.agent_id;
    });
    return out;
}

std::optional<SubagentSummary> subagent_locate_blocking(const Sources& sources, const std::string& cwd,
                                                        const std::optional<std::string>& session_id,
                                                        const std::optional<std::string>& tool_use_id,
                                                        const std::optional<std::string>& agent_id, bool shallow) {
    if (!tool_use_id && !agent_id) return std::nullopt;
    if (agent_id && !is_safe_id(*agent_id)) return std::nullopt;
    std::string key = project_key(cwd);
    auto roots = claude_projects_roots(sources);
    auto first_match = [&](const stdfs::path& session, const stdfs::path& root) -> std::optional<SubagentSummary> {
        auto listing = list_session_dir(session, root);
        if (const SubagentSummary* s = find_summary(listing, agent_id, tool_use_id)) return *s;
        return std::nullopt;
    };
    for (const auto& root : roots) {
        stdfs::path project = root / key;
        std::size_t scanned = 0;
        if (session_id && is_safe_id(*session_id)) {
            stdfs::path session = project / *session_id;
            if (auto s = first_match(session, root)) return s;
            if (agent_id) {
                if (auto s = task_output_summary(session, *agent_id)) return s;
            }
            scanned = 1;
        }
        if (shallow) continue;
        bool ok;
        auto entries = read_entries(project, ok);
        if (!ok) continue;
        struct Candidate {
            std::int64_t mtime;
            stdfs::path path;
        };
        std::vector<Candidate> candidates;
        for (const auto& e : entries) {
            if (!e.is_dir) continue;
            if (session_id && e.path == project / *session_id) continue;
            candidates.push_back({entry_mtime_seconds(e.path), e.path});
        }
        std::stable_sort(candidates.begin(), candidates.end(),
                         [](const Candidate& a, const Candidate& b) { return a.mtime > b.mtime; });
        for (const auto& c : candidates) {
            if (scanned == kClaudeMaxSessionScan) break;
            if (agent_id) {
                if (auto s = task_output_summary(c.path, *agent_id)) return s;
            }
            std::error_code ec;
            if (stdfs::is_directory(c.path / "subagents", ec)) {
                if (auto s = first_match(c.path, root)) return s;
            }
            ++scanned;
        }
    }
    return std::nullopt;
}

}  // namespace klavora::subagent_transcript
