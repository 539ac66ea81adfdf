#include "src/agents/subagent_transcript/summary.h"

#include "src/agents/subagent_transcript/location.h"
#include "src/base/text/utf8.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <set>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace klavora::subagent_transcript {
namespace {

constexpr std::size_t kMetaReadLimit = 65537;

Json opt(const std::optional<std::string>& v) { return v ? Json(*v) : Json(nullptr); }

std::optional<std::string> read_prefix(const stdfs::path& path, std::size_t limit) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::string buf(limit, '\0');
    std::size_t got = 0;
    while (got < limit) {
        ssize_t n = ::read(fd, buf.data() + got, limit - got);
        if (n < 0) {
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    buf.resize(got);
    return buf;
}

std::optional<std::string> valid_name(const stdfs::path& p) {
    std::string s = p.filename().string();
    if (!utf8::valid(s)) return std::nullopt;
    return s;
}

}  // namespace

Json to_json(const SubagentSummary& s) {
    Json j;
    j["format"] = s.format;
    j["sessionId"] = opt(s.session_id);
    j["agentId"] = s.agent_id;
    j["agentType"] = opt(s.agent_type);
    j["description"] = opt(s.description);
    j["toolUseId"] = opt(s.tool_use_id);
    j["parentAgentId"] = opt(s.parent_agent_id);
    j["spawnDepth"] = s.spawn_depth ? Json(*s.spawn_depth) : Json(nullptr);
    if (s.model_start_ordinal) j["modelStartOrdinal"] = *s.model_start_ordinal;
    j["workflowId"] = opt(s.workflow_id);
    j["stoppedByUser"] = s.stopped_by_user;
    j["path"] = s.path;
    j["sizeBytes"] = s.size_bytes;
    j["modifiedAtMs"] = s.modified_at_ms;
    return j;
}

std::optional<MetaFile> parse_meta_file(std::string_view text) {
    bool duplicate = false;
    std::vector<std::set<std::string>> keys;
    Json::parser_callback_t watch = [&](int depth, Json::parse_event_t event, Json& parsed) {
        if (event == Json::parse_event_t::object_start) keys.emplace_back();
        else if (event == Json::parse_event_t::object_end) keys.pop_back();
        else if (event == Json::parse_event_t::key && depth == 1 && !keys.empty())
            duplicate = duplicate || !keys.back().insert(parsed.get<std::string>()).second;
        return true;
    };
    Json value = Json::parse(text, watch, false);
    if (value.is_discarded() || duplicate || !value.is_object()) return std::nullopt;
    MetaFile meta;
    auto text_field = [&](const char* key, std::optional<std::string>& out) {
        auto it = value.find(key);
        if (it == value.end() || it->is_null()) return true;
        if (!it->is_string()) return false;
        out = it->get<std::string>();
        return true;
    };
    if (!text_field("agentType", meta.agent_type) || !text_field("description", meta.description) ||
        !text_field("toolUseId", meta.tool_use_id) || !text_field("parentAgentId", meta.parent_agent_id))
        return std::nullopt;
    if (auto it = value.find("spawnDepth"); it != value.end() && !it->is_null()) {
        if (!it->is_number_unsigned() || it->get<std::uint64_t>() > UINT32_MAX) return std::nullopt;
        meta.spawn_depth = static_cast<std::uint32_t>(it->get<std::uint64_t>());
    }
    if (auto it = value.find("stoppedByUser"); it != value.end() && !it->is_null()) {
        if (!it->is_boolean()) return std::nullopt;
        meta.stopped_by_user = it->get<bool>();
    }
    return meta;
}

std::optional<FileFacts> file_facts(const stdfs::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    FileFacts f;
    f.regular = S_ISREG(st.st_mode);
    f.size = static_cast<std::uint64_t>(st.st_size);
    if (st.st_mtim.tv_sec >= 0)
        f.modified_at_ms = static_cast<std::uint64_t>(st.st_mtim.tv_sec) * 1000 +
                           static_cast<std::uint64_t>(st.st_mtim.tv_nsec) / 1000000;
    return f;
}

std::string path_text(const stdfs::path& path) { return utf8::lossy(path.string()); }

std::optional<SubagentSummary> summarize(const stdfs::path& transcript, const std::optional<std::string>& workflow_id,
                                         const std::optional<stdfs::path>& allowed_root) {
    auto name = valid_name(transcript);
    if (!name) return std::nullopt;
    auto agent_id = agent_id_from_file_name(*name);
    if (!agent_id) return std::nullopt;
    if (allowed_root && !resolves_within(*allowed_root, transcript)) return std::nullopt;

    std::optional<MetaFile> meta;
    stdfs::path meta_path = transcript.parent_path() / fmt::format("agent-{}.meta.json", *agent_id);
    if (!allowed_root || resolves_within(*allowed_root, meta_path)) {
        auto text = read_prefix(meta_path, kMetaReadLimit);
        if (text && text->size() < kMetaReadLimit && utf8::valid(*text)) meta = parse_meta_file(*text);
    }
    auto facts = file_facts(transcript);
    if (!facts) return std::nullopt;

    SubagentSummary s;
    s.format = "claude";
    s.agent_id = *agent_id;
    if (meta) {
        s.agent_type = clip_meta_string(meta->agent_type, 512);
        s.description = clip_meta_string(meta->description, 2000);
        s.tool_use_id = clip_meta_string(meta->tool_use_id, 512);
        s.parent_agent_id = clip_meta_string(meta->parent_agent_id, 512);
        s.spawn_depth = meta->spawn_depth;
        s.stopped_by_user = meta->stopped_by_user.value_or(false);
    }
    s.size_bytes = facts->size;
    s.modified_at_ms = facts->modified_at_ms;
    for (stdfs::path p = transcript; !p.empty() && p.has_filename(); p = p.parent_path()) {
        if (p.filename() == "subagents") {
            s.session_id = valid_name(p.parent_path());
            break;
        }
        if (p == p.parent_path()) break;
    }
    s.path = path_text(transcript);
    s.workflow_id = workflow_id;
    return s;
}

std::optional<SubagentSummary> task_output_summary(const stdfs::path& session_dir, const std::string& id) {
    std::vector<stdfs::path> candidates{session_dir / "tool-results" / (id + ".txt")};
    auto session_name = valid_name(session_dir);
    auto parent_name = valid_name(session_dir.parent_path());
    if (session_name && parent_name) {
        if (auto tmp = trusted_claude_tmp_dir())
            candidates.push_back(*tmp / *parent_name / *session_name / "tasks" / (id + ".output"));
    }
    for (const auto& candidate : candidates) {
        auto facts = file_facts(candidate);
        if (!facts || !facts->regular) continue;
        SubagentSummary s;
        s.format = "text";
        s.agent_id = id;
        s.agent_type = "Command";
        s.session_id = session_name;
        s.path = path_text(candidate);
        s.size_bytes = facts->size;
        s.modified_at_ms = facts->modified_at_ms;
        return s;
    }
    return std::nullopt;
}

const SubagentSummary* find_summary(const std::vector<SubagentSummary>& summaries,
                                    const std::optional<std::string>& agent_id,
                                    const std::optional<std::string>& tool_use_id) {
    for (const auto& s : summaries) {
        if (agent_id && s.agent_id == *agent_id) return &s;
        if (tool_use_id && s.tool_use_id && *s.tool_use_id == *tool_use_id) return &s;
    }
    return nullptr;
}

}  // namespace klavora::subagent_transcript
