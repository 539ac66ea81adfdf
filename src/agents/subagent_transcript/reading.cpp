#include "src/agents/subagent_transcript/reading.h"

#include "src/base/error/error.h"
#include "src/agents/subagent_transcript/location.h"
#include "src/agents/subagent_transcript/lookup.h"
#include "src/base/text/utf8.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

namespace klavora::subagent_transcript {
namespace {

constexpr std::size_t lit(std::string_view s) { return s.size(); }

std::size_t digits(std::uint64_t v) {
    std::size_t n = 1;
    while (v >= 10) {
        v /= 10;
        ++n;
    }
    return n;
}

std::size_t string_size(std::string_view s) { return 2 + escaped_size(s); }

template <class T>
Json json_array(const std::vector<T>& items) {
    Json out = Json::array();
    for (const auto& item : items) out.push_back(to_json(item));
    return out;
}

[[noreturn]] void throw_io(int err) { throw AppError::io(fmt::format("{} (os error {})", std::strerror(err), err)); }

class File {
public:
    explicit File(const stdfs::path& path) {
        fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd_ < 0) throw_io(errno);
    }
    ~File() { ::close(fd_); }
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    int fd() const { return fd_; }
    std::uint64_t length() const {
        struct stat st {};
        if (::fstat(fd_, &st) != 0) throw_io(errno);
        return static_cast<std::uint64_t>(st.st_size);
    }
    // Reads up to `n` bytes at `offset`, fewer only at the end of the file.
    std::string read_at(std::uint64_t offset, std::size_t n) const {
        std::string buf(n, '\0');
        std::size_t got = 0;
        while (got < n) {
            ssize_t r = ::pread(fd_, buf.data() + got, n - got, static_cast<off_t>(offset + got));
            if (r < 0) {
                if (errno == EINTR) continue;
                throw_io(errno);
            }
            if (r == 0) break;
            got += static_cast<std::size_t>(r);
        }
        buf.resize(got);
        return buf;
    }

private:
    int fd_;
};

bool is_blank(std::string_view line) {
    for (char c : line)
        if (c != ' ' && c != '\t' && c != '\f' && c != '\r') return false;
    return true;
}

std::size_t window_size(std::uint64_t file_len, std::uint64_t start) {
    return static_cast<std::size_t>(std::min<std::uint64_t>(file_len - start, kWindowBytes));
}

// The first step of a page that alone exceeds the budget: its blocks are cut evenly, then blocks
// that still do not fit are dropped.
void shrink_oversized(SubagentStep& step, std::uint64_t budget) {
    std::size_t limit = budget > 0 ? static_cast<std::size_t>(budget - 1) : 0;
    std::size_t texts = 0;
    for (const auto& b : step.blocks) texts += escaped_size(b.text);
    std::size_t fixed = serialized_size(step) - texts;
    std::size_t share = (limit > fixed ? limit - fixed : 0) / std::max<std::size_t>(1, step.blocks.size());
    for (auto& b : step.blocks) {
        if (escaped_size(b.text) > share) {
            b.text.resize(escaped_prefix_len(b.text, share));
            b.clipped = true;
        }
    }
    std::vector<SubagentBlock> blocks = std::move(step.blocks);
    step.blocks.clear();
    std::size_t running = serialized_size(step);
    for (auto& b : blocks) {
        std::size_t add = serialized_size(b) + (step.blocks.empty() ? 0 : 1);
        if (running + add > limit) {
            if (!step.blocks.empty()) step.blocks.back().clipped = true;
            break;
        }
        running += add;
        step.blocks.push_back(std::move(b));
    }
}

void read_json_lines(SubagentReadResult& res, std::string_view window, std::uint64_t start, bool codex,
                     std::uint64_t budget, std::optional<std::uint64_t> ordinal) {
    std::uint64_t used = 0;
    if (window.empty()) {
        res.at_end = true;
        res.next_offset = start;
        return;
    }
    std::size_t pos = 0;
    while (true) {
        std::size_t nl = window.find('\n', pos);
        if (nl == std::string_view::npos) {
            res.at_end = true;
            res.partial_tail = true;
            res.next_offset = start + pos;
            return;
        }
        std::string_view line = window.substr(pos, nl - pos);
        if (!is_blank(line)) {
            Json parsed = Json::parse(line, nullptr, false);
            if (parsed.is_discarded()) {
                ++res.hidden_records;
            } else {
                if (auto record = full_record(parsed, codex)) {
                    SubagentStep step = step_from_record(*record, start + pos, res.next_seq);
                    std::uint64_t cost = serialized_size(step) + 1;
                    if (!res.steps.empty() && used + cost > budget) {
                        res.at_end = false;
                        res.partial_tail = false;
                        res.next_offset = start + pos;
                        return;
                    }
                    if (cost > budget) {
                        shrink_oversized(step, budget);
                        cost = serialized_size(step) + 1;
                    }
                    res.steps.push_back(std::move(step));
                    ++res.next_seq;
                    used += cost;
                } else {
                    ++res.hidden_records;
                }
                if (auto model = record_model(parsed, codex, ordinal); model && model != res.model) res.model = model;
            }
        }
        pos = nl + 1;
        if (pos == window.size()) {
            res.at_end = true;
            res.partial_tail = false;
            res.next_offset = start + pos;
            return;
        }
    }
}

SubagentStep plain_step(std::string_view window, std::size_t s, std::size_t e, std::uint64_t start, std::uint32_t seq) {
    SubagentBlock block;
    block.kind = "tool_result";
    block.text = scrub_data_urls(utf8::lossy(window.substr(s, e - s)));
    block.full_length = static_cast<std::uint32_t>(e - s);
    SubagentStep step;
    step.seq = seq;
    step.offset = start + s;
    step.role = "user";
    step.blocks.push_back(std::move(block));
    return step;
}

void read_plain_text(SubagentReadResult& res, std::string_view window, std::uint64_t start, bool window_reaches_eof,
                     std::uint64_t budget) {
    std::uint64_t used = 0;
    std::size_t s = 0;
    auto finish = [&](bool at_end, bool partial, std::size_t next) {
        res.at_end = at_end;
        res.partial_tail = partial;
        res.next_offset = start + next;
    };
    if (window.empty()) return finish(true, false, 0);
    const std::size_t end = window.size();
    while (true) {
        // Whole lines up to the chunk limit; a long first line is cut on a character boundary.
        std::size_t e = s;
        std::size_t pos = s;
        while (true) {
            std::size_t nl = window.find('\n', pos);
            if (nl == std::string_view::npos) {
                if (pos > s) {
                    e = pos;
                } else if (!window_reaches_eof && end - s <= kPlainChunkBytes) {
                    return finish(true, true, s);
                } else {
                    e = utf8::floor_boundary(window, std::min(end, s + kPlainChunkBytes));
                }
                break;
            }
            std::size_t line_end = nl + 1;
            if (line_end - s > kPlainChunkBytes) {
                e = pos > s ? pos : utf8::floor_boundary(window, std::min(end, s + kPlainChunkBytes));
                break;
            }
            pos = e = line_end;
            if (line_end - s == kPlainChunkBytes || pos == end) break;
        }
        if (e == s) return finish(true, false, s);
        while (true) {
            // A data URL that starts inside the chunk is never split.
            for (std::size_t p = s; p < e;) {
                if (auto url_end = data_url_end(window, p)) {
                    e = std::max(e, *url_end);
                    p = *url_end;
                } else {
                    ++p;
                }
            }
            SubagentStep step = plain_step(window, s, e, start, res.next_seq);
            std::uint64_t cost = serialized_size(step) + 1;
            if (res.steps.empty() && cost > budget && e - s > 1) {
                std::size_t half = utf8::floor_boundary(window, s + (e - s) / 2);
                e = half > s ? half : s + 1;
                continue;
            }
            if (!res.steps.empty() && used + cost > budget) return finish(false, false, s);
            res.steps.push_back(std::move(step));
            ++res.next_seq;
            used += cost;
            break;
        }
        s = e;
        if (s >= end) return finish(true, false, end);
    }
}

}  // namespace

std::size_t serialized_size(const SubagentBlock& b) {
    std::size_t n = 2;  // braces
    n += lit("\"kind\":") + string_size(b.kind) + 1;
    n += lit("\"text\":") + string_size(b.text) + 1;
    n += lit("\"clipped\":") + (b.clipped ? 4 : 5) + 1;
    n += lit("\"fullLength\":") + digits(b.full_length);
    if (b.tool_use_id) n += 1 + lit("\"toolUseId\":") + string_size(*b.tool_use_id);
    if (b.tool_name) n += 1 + lit("\"toolName\":") + string_size(*b.tool_name);
    if (b.is_error) n += 1 + lit("\"isError\":") + (*b.is_error ? 4 : 5);
    return n;
}

std::size_t serialized_size(const SubagentStep& s) {
    std::size_t n = 2;
    n += lit("\"seq\":") + digits(s.seq) + 1;
    n += lit("\"offset\":") + digits(s.offset) + 1;
    n += lit("\"role\":") + string_size(s.role) + 1;
    if (s.timestamp) n += lit("\"timestamp\":") + string_size(*s.timestamp) + 1;
    n += lit("\"blocks\":") + 2;
    for (std::size_t i = 0; i < s.blocks.size(); ++i) n += serialized_size(s.blocks[i]) + (i ? 1 : 0);
    return n;
}

Json to_json(const SubagentBlock& b) {
    Json j;
    j["kind"] = b.kind;
    j["text"] = b.text;
    j["clipped"] = b.clipped;
    j["fullLength"] = b.full_length;
    if (b.tool_use_id) j["toolUseId"] = *b.tool_use_id;
    if (b.tool_name) j["toolName"] = *b.tool_name;
    if (b.is_error) j["isError"] = *b.is_error;
    return j;
}

Json to_json(const SubagentStep& s) {
    Json j;
    j["seq"] = s.seq;
    j["offset"] = s.offset;
    j["role"] = s.role;
    if (s.timestamp) j["timestamp"] = *s.timestamp;
    j["blocks"] = json_array(s.blocks);
    return j;
}

Json to_json(const SubagentReadResult& r) {
    Json j;
    j["steps"] = json_array(r.steps);
    if (r.model) j["model"] = *r.model;
    j["nextOffset"] = r.next_offset;
    j["nextSeq"] = r.next_seq;
    j["fileLen"] = r.file_len;
    j["hiddenRecords"] = r.hidden_records;
    j["atEnd"] = r.at_end;
    j["partialTail"] = r.partial_tail;
    return j;
}

std::uint64_t page_content_budget(std::optional<std::uint32_t> max_output_bytes, bool with_model) {
    std::uint64_t budget = max_output_bytes ? std::max<std::uint64_t>(*max_output_bytes, kMinOutputBudget)
                                            : kDefaultOutputBudget;
    std::uint64_t envelope = with_model ? kJsonLinesEnvelope : kPlainTextEnvelope;
    return budget > envelope ? budget - envelope : 0;
}

SubagentStep step_from_record(const FullRecord& record, std::uint64_t offset, std::uint32_t seq) {
    SubagentStep step;
    step.seq = seq;
    step.offset = offset;
    step.role = record.role;
    step.timestamp = clip_meta(record.timestamp);
    for (const auto& full : record.blocks) {
        SubagentBlock b;
        b.kind = full.kind;
        auto clipped = clip(full.text, full.kind == "tool_result" ? kToolResultClipChars : kBlockClipChars);
        b.text = std::move(clipped.text);
        b.clipped = clipped.cut;
        b.full_length = clipped.count;
        b.tool_use_id = clip_meta(full.tool_use_id);
        b.tool_name = clip_meta(full.tool_name);
        b.is_error = full.is_error;
        step.blocks.push_back(std::move(b));
    }
    return step;
}

std::optional<std::uint64_t> skip_past_newline(int fd, std::uint64_t start, std::uint64_t end) {
    std::string buf;
    for (std::uint64_t at = start; at < end;) {
        std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(kSkipReadBytes, end - at));
        buf.resize(n);
        std::size_t got = 0;
        while (got < n) {
            ssize_t r = ::pread(fd, buf.data() + got, n - got, static_cast<off_t>(at + got));
            if (r < 0) {
                if (errno == EINTR) continue;
                throw_io(errno);
            }
            if (r == 0) throw AppError::io("failed to fill whole buffer");
            got += static_cast<std::size_t>(r);
        }
        auto nl = buf.find('\n');
        if (nl != std::string::npos) return at + nl + 1;
        at += n;
    }
    return std::nullopt;
}

std::vector<SubagentSummary> subagent_list_blocking(const Sources& sources, const std::string& cwd,
                                                   const std::string& session_id) {
    if (!is_safe_id(session_id)) throw AppError::other("invalid session id");
    std::string key = project_key(cwd);
    auto roots = claude_projects_roots(sources);
    std::error_code ec;
    for (const auto& root : roots) {
        stdfs::path session = root / key / session_id;
        if (stdfs::is_directory(session, ec)) return list_session_dir(session, root);
    }
    return list_session_dir(roots.front() / key / session_id, roots.front());
}

SubagentReadResult subagent_read_blocking(const Sources& sources, const std::string& path, std::uint64_t from_offset,
                                          std::uint32_t from_seq,
                                          std::optional<std::uint32_t> max_output_bytes,
                                          std::optional<std::uint64_t> model_start_ordinal) {
    ValidatedPath valid = validate_transcript_path(sources, path);
    File file(valid.path);
    std::uint64_t file_len = file.length();
    std::uint64_t start = std::min(from_offset, file_len);
    std::string window = file.read_at(start, window_size(file_len, start));

    SubagentReadResult res;
    res.next_seq = from_seq;
    if (valid.kind == TranscriptKind::ToolOutput) {
        bool reaches_eof = start + window.size() >= file_len;
        read_plain_text(res, window, start, reaches_eof, page_content_budget(max_output_bytes, false));
    } else {
        read_json_lines(res, window, start, valid.kind == TranscriptKind::CodexRollout,
                        page_content_budget(max_output_bytes, true), model_start_ordinal);
    }
    res.file_len = file_len;
    std::uint64_t beyond = file_len - start;
    if (beyond > kWindowBytes) res.at_end = false;
    if (beyond >= kWindowBytes && res.next_offset == start && window.find('\n') == std::string::npos) {
        if (auto next = skip_past_newline(file.fd(), start + kWindowBytes, file_len)) {
            res.next_offset = *next;
            ++res.hidden_records;
            res.at_end = false;
            res.partial_tail = false;
        }
    }
    return res;
}

std::string subagent_expand_blocking(const Sources& sources, const std::string& path, std::uint64_t offset,
                                     std::uint32_t block_index) {
    ValidatedPath valid = validate_transcript_path(sources, path);
    File file(valid.path);
    std::uint64_t file_len = file.length();
    if (offset >= file_len) throw AppError::other("record offset past end of transcript");
    std::string data = file.read_at(offset, window_size(file_len, offset));
    std::string_view line(data);
    if (auto nl = line.find('\n'); nl != std::string_view::npos) line = line.substr(0, nl);

    std::string text;
    if (valid.kind == TranscriptKind::ToolOutput) {
        text = scrub_data_urls(utf8::lossy(line));
    } else {
        Json parsed;
        try {
            parsed = Json::parse(line);
        } catch (const Json::exception& e) {
            throw AppError::json(e.what());
        }
        auto record = full_record(parsed, valid.kind == TranscriptKind::CodexRollout);
        if (!record) throw AppError::other("record has no content");
        if (block_index >= record->blocks.size()) throw AppError::other("block index out of range");
        FullBlock& block = record->blocks[block_index];
        text = std::move(block.text);
        if (block.kind == "tool_use") {
            Json input = Json::parse(text, nullptr, false);
            if (!input.is_discarded()) text = input.dump(2, ' ', false, Json::error_handler_t::replace);
        }
    }
    text.resize(json_prefix_len(text));
    return text;
}

}  // namespace klavora::subagent_transcript
