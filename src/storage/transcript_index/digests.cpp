#include "src/storage/transcript_index/digests.h"

#include "src/base/error/error.h"
#include "src/base/logging/logging.h"
#include "src/storage/transcript_index/rows.h"
#include "src/base/text/utf8.h"

#include <chrono>
#include <fmt/format.h>
#include <set>
#include <thread>

namespace klavora::transcript_index {
namespace {

constexpr std::string_view kLogTarget = "klavora::transcript_index";
constexpr auto kPauseBetweenChats = std::chrono::milliseconds(20);
constexpr auto kInlineBudget = std::chrono::seconds(6);

void replace_all(std::string& s, std::string_view from, std::string_view to) {
    std::size_t pos = 0;
    while ((pos = s.find(from, pos)) != std::string::npos) {
        s.replace(pos, from.size(), to);
        pos += to.size();
    }
}

std::string placeholders(std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += i ? ",?" : "?";
    return out;
}

template <class F>
void for_batches(const std::vector<std::string>& ids, F&& f) {
    for (std::size_t start = 0; start < ids.size(); start += kIdBatch) {
        std::size_t end = std::min(ids.size(), start + kIdBatch);
        f(start, end);
    }
}

void bind_ids(sqlite::Stmt& st, const std::vector<std::string>& ids, std::size_t start, std::size_t end) {
    for (std::size_t i = start; i < end; ++i) st.bind(static_cast<int>(i - start + 1), ids[i]);
}

ChatConn take_chat_conn(const Sources& sources) {
    if (!sources.read_conn) throw AppError::other("chat database unavailable");
    return sources.read_conn();
}

// Durations as "1.534s", "12.5ms", "250µs", "80ns".
std::string format_duration(std::chrono::nanoseconds d) {
    auto ns = static_cast<std::uint64_t>(std::max<std::int64_t>(0, d.count()));
    auto fmt_unit = [](std::uint64_t whole, std::uint64_t frac, int digits, std::string_view unit) {
        std::string f = fmt::format("{:0{}}", frac, digits);
        while (!f.empty() && f.back() == '0') f.pop_back();
        return f.empty() ? fmt::format("{}{}", whole, unit) : fmt::format("{}.{}{}", whole, f, unit);
    };
    if (ns >= 1'000'000'000) return fmt_unit(ns / 1'000'000'000, ns % 1'000'000'000, 9, "s");
    if (ns >= 1'000'000) return fmt_unit(ns / 1'000'000, ns % 1'000'000, 6, "ms");
    if (ns >= 1'000) return fmt_unit(ns / 1'000, ns % 1'000, 3, "\xC2\xB5s");
    return fmt::format("{}ns", ns);
}

bool is_running(std::string_view status) { return status == "working" || status == "cancelling"; }

bool rebuild_one(Index& index, const Sources& sources, const ChatConn& chat, const std::string& id) {
    std::int64_t revision;
    {
        auto guard = index.lock();
        revision = digest_revision(*guard, id);
    }
    PreparedDigest prepared;
    try {
        prepared = prepare_chat_digest(sources, chat, id, revision);
    } catch (const std::exception&) {
        return false;
    }
    auto guard = index.lock();
    try {
        return write_chat_digest_if_current(chat, *guard, id, prepared);
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace

std::string clip_head_tail(std::string_view text, std::size_t max_chars) {
    std::size_t count = utf8::count_chars(text);
    if (count <= max_chars) return std::string(text);
    std::size_t head = max_chars * 5 / 8;
    std::size_t tail = max_chars > head + 3 ? max_chars - head - 3 : 0;
    std::string out(utf8::first_chars(text, head));
    out += " \xE2\x80\xA6 ";
    out += utf8::last_chars(text, tail);
    return out;
}

std::string neutralize_markers(std::string_view text) {
    std::string out(text);
    if (out.find("\n[t") == std::string::npos && out.find("\nassistant:") == std::string::npos) return out;
    replace_all(out, "\n[t", "\n [t");
    replace_all(out, "\nassistant:", "\n assistant:");
    return out;
}

RenderedDigest render_digest_with_payload(const std::vector<TranscriptTurn>& turns) {
    std::vector<std::string> blocks;
    std::vector<std::string> payloads;
    blocks.reserve(turns.size());
    payloads.reserve(turns.size());
    for (std::size_t i = 0; i < turns.size(); ++i) {
        const TranscriptTurn& turn = turns[i];
        std::string user = neutralize_markers(clip_head_tail(turn.user.value_or(""), kUserTextLimit));
        std::string joined;
        for (std::size_t k = 0; k < turn.assistant.size(); ++k) {
            if (k) joined += "\n\n";
            joined += turn.assistant[k];
        }
        std::string assistant = neutralize_markers(clip_head_tail(joined, kAssistantTextLimit));
        if (turn.interrupted) {
            assistant = fmt::format("[unfinished reply: {}] {}", "interrupted", utf8::trim(assistant));
        } else if (turn.outcome) {
            assistant = fmt::format("[unfinished reply: {}] {}", *turn.outcome, utf8::trim(assistant));
        }
        std::string_view user_trimmed = utf8::trim(user);
        std::string_view assistant_trimmed = utf8::trim(assistant);
        std::string shown_user = turn.origin && *turn.origin == "agent"
                                     ? fmt::format("[from another agent] {}", user_trimmed)
                                     : std::string(user_trimmed);
        std::string_view date = utf8::first_chars(turn.created_at, 10);
        blocks.push_back(fmt::format("[t{} {}] user: {}\nassistant: {}\n\n", i, date, shown_user, assistant_trimmed));
        payloads.push_back(fmt::format("{}\n{}\n\n", user_trimmed, assistant_trimmed));
    }
    RenderedDigest out;
    if (blocks.empty()) return out;
    std::size_t first = blocks.size() - 1;
    std::size_t total = blocks.back().size();
    while (first > 0 && total + blocks[first - 1].size() <= kDigestByteLimit) {
        total += blocks[first - 1].size();
        --first;
    }
    out.text.reserve(total);
    for (std::size_t i = first; i < blocks.size(); ++i) {
        out.text += blocks[i];
        out.payload += payloads[i];
    }
    out.turn_count = static_cast<std::int64_t>(blocks.size() - first);
    return out;
}

PreparedDigest prepare_chat_digest(const Sources& sources, const ChatConn& chat, std::string_view chat_id,
                                   std::int64_t revision) {
    auto key = chat_stale_key(chat, chat_id);
    if (!key) return PreparedDigest{std::nullopt, revision};
    if (!sources.load_turns) throw AppError::other("transcript turns unavailable");
    auto turns = sources.load_turns(chat, std::string(chat_id));
    RenderedDigest rendered = render_digest_with_payload(turns);
    DigestContent content{*key, std::move(rendered.text), utf8::lower(rendered.payload), rendered.turn_count};
    return PreparedDigest{std::move(content), revision};
}

std::map<std::string, std::string> built_from_map(sqlite::Conn& index, const std::vector<std::string>& ids) {
    std::map<std::string, std::string> out;
    for_batches(ids, [&](std::size_t start, std::size_t end) {
        each_readable_row(
            index,
            fmt::format("SELECT chat_id, built_from FROM chat_digests WHERE chat_id IN ({})", placeholders(end - start)),
            "stale lookup", [&](sqlite::Stmt& st) { bind_ids(st, ids, start, end); },
            [&](sqlite::Stmt& st) { out[st.text(0)] = st.text(1); });
    });
    return out;
}

std::vector<std::string> stale_from_built(const ChatConn& chat, const std::vector<std::string>& ids,
                                          const std::map<std::string, std::string>& built, bool include_running) {
    auto& conn = chat_sql(chat);
    std::vector<std::string> stale;
    for_batches(ids, [&](std::size_t start, std::size_t end) {
        each_readable_row(
            conn,
            fmt::format("SELECT id, updated_at, run_status, messages_version FROM chats WHERE id IN ({})",
                        placeholders(end - start)),
            "stale chats", [&](sqlite::Stmt& st) { bind_ids(st, ids, start, end); }, [&](sqlite::Stmt& st) {
                std::string id = st.text(0);
                if (is_running(st.text(2))) {
                    if (include_running) stale.push_back(id);
                    return;
                }
                auto it = built.find(id);
                if (it == built.end() || it->second != format_stale_key(st.text(1), st.i64(3))) stale.push_back(id);
            });
    });
    return stale;
}

std::vector<std::string> stale_candidates_with_mode(const ChatConn& chat, sqlite::Conn& index,
                                                    const std::vector<std::string>& ids, bool include_running) {
    if (ids.empty()) return {};
    auto built = built_from_map(index, ids);
    return stale_from_built(chat, ids, built, include_running);
}

bool fits_inline_rebuild(const ChatConn& chat, std::string_view chat_id) {
    try {
        auto& conn = chat_sql(chat);
        auto count = conn.prepare("SELECT COUNT(*) FROM chat_messages WHERE chat_id = ?1");
        count.bind(1, chat_id);
        if (!count.step() || count.i64(0) > kInlineMaxRows) return false;
        auto rows = conn.prepare(
            "SELECT LENGTH(CAST(content AS BLOB)), (role = 'assistant' AND step_kind IS NULL)\n"
            "         FROM chat_messages WHERE chat_id = ?1");
        rows.bind(1, chat_id);
        std::int64_t total = 0;
        while (rows.step()) {
            if (rows.i64(1) != 0) return false;
            total += rows.is_null(0) ? 0 : rows.i64(0);
            if (total > kInlineMaxBytes) return false;
        }
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

void build_chat_digest(Index& index, const Sources& sources, std::string_view chat_id) {
    std::int64_t revision;
    {
        auto guard = index.lock();
        revision = invalidate_chat_digest(*guard, chat_id);
    }
    ChatConn chat = take_chat_conn(sources);
    PreparedDigest prepared = prepare_chat_digest(sources, chat, chat_id, revision);
    auto guard = index.lock();
    write_chat_digest_if_current(chat, *guard, chat_id, prepared);
}

void build_chat_digest(std::string_view chat_id) {
    build_chat_digest(global_index(), global_index().sources(), chat_id);
}

void refresh_all_stale_mode(Index& index, const Sources& sources, bool include_running) {
    if (!index.available()) return;
    if (index.building.exchange(true)) return;
    auto started = std::chrono::steady_clock::now();
    std::size_t built = 0;
    std::size_t pruned = 0;
    try {
        ChatConn chat = take_chat_conn(sources);
        auto& conn = chat_sql(chat);
        std::vector<std::string> ids;
        each_readable_row(
            conn, "SELECT id FROM chats WHERE message_count > 0 ORDER BY updated_at DESC", "boot digest list",
            [](sqlite::Stmt&) {}, [&](sqlite::Stmt& st) { ids.push_back(st.text(0)); });
        std::map<std::string, std::string> built_map;
        {
            auto guard = index.lock();
            built_map = built_from_map(*guard, ids);
        }
        auto stale = stale_from_built(chat, ids, built_map, include_running);
        if (include_running && sources.chats_running_at_open) {
            if (auto running = sources.chats_running_at_open()) {
                std::set<std::string> in_stale(stale.begin(), stale.end());
                std::set<std::string> listed(ids.begin(), ids.end());
                for (const auto& id : *running) {
                    if (!in_stale.count(id) && listed.count(id)) {
                        stale.push_back(id);
                        in_stale.insert(id);
                    }
                }
            }
        }
        for (const auto& id : stale) {
            if (index.stop_requested()) break;
            std::int64_t revision;
            {
                auto guard = index.lock();
                revision = digest_revision(*guard, id);
            }
            try {
                PreparedDigest prepared = prepare_chat_digest(sources, chat, id, revision);
                auto guard = index.lock();
                if (write_chat_digest_if_current(chat, *guard, id, prepared)) ++built;
            } catch (const AppError& e) {
                if (e.text() == "transcript index unavailable") throw;
            } catch (const std::exception&) {
                // One chat that cannot be digested now is tried again at the next refresh.
            }
            std::this_thread::sleep_for(kPauseBetweenChats);
        }
        std::vector<DigestPruneCandidate> candidates;
        {
            auto guard = index.lock();
            candidates = digest_prune_candidates(*guard);
        }
        std::set<std::string> existing;
        each_readable_row(
            conn, "SELECT id FROM chats", "boot digest prune", [](sqlite::Stmt&) {},
            [&](sqlite::Stmt& st) { existing.insert(st.text(0)); });
        for (const auto& candidate : candidates) {
            if (existing.count(candidate.chat_id)) continue;
            try {
                auto guard = index.lock();
                if (prune_chat_digest_if_unchanged(chat, *guard, candidate)) ++pruned;
            } catch (const std::exception&) {
                // A digest that cannot be pruned now is pruned at the next refresh.
            }
        }
    } catch (const std::exception& e) {
        index.building.store(false);
        logging::warn(kLogTarget, fmt::format("transcript index boot refresh failed: {}", e.what()));
        return;
    }
    index.building.store(false);
    logging::info(kLogTarget,
                  fmt::format("transcript index: built {} stale digest(s), pruned {}, in {}", built, pruned,
                              format_duration(std::chrono::steady_clock::now() - started)));
}

void refresh_all_stale_mode(bool include_running) {
    refresh_all_stale_mode(global_index(), global_index().sources(), include_running);
}

void refresh_all_stale() { refresh_all_stale_mode(true); }

void refresh_stale_background() { refresh_all_stale_mode(false); }

void start_stale_refresh(bool include_running) {
    global_index().start_background([include_running] { refresh_all_stale_mode(include_running); });
}

InlineRefresh refresh_stale_inline(Index& index, const Sources& sources, const ChatConn& chat,
                                   const std::vector<std::string>& stale) {
    InlineRefresh out;
    if (stale.empty()) return out;
    auto start_background = [&] {
        index.start_background([&index, sources] { refresh_all_stale_mode(index, sources, false); });
        out.state = "building";
    };
    if (stale.size() > kInlineMaxChats || index.building.load()) {
        start_background();
        return out;
    }
    auto started = std::chrono::steady_clock::now();
    bool left = false;
    for (const auto& id : stale) {
        if (std::chrono::steady_clock::now() - started > kInlineBudget) {
            left = true;
            break;
        }
        if (!fits_inline_rebuild(chat, id)) {
            left = true;
            continue;
        }
        if (!index.available()) throw AppError::other("transcript index unavailable");
        if (rebuild_one(index, sources, chat, id)) out.wrote = true;
        else left = true;
    }
    if (left) start_background();
    return out;
}

std::string refresh_before_search(Index& index, const Sources& sources, const ChatConn& chat,
                                  const std::vector<std::string>& ids) {
    std::vector<std::string> stale;
    {
        auto guard = index.lock();
        stale = stale_candidates_with_mode(chat, *guard, ids, false);
    }
    return refresh_stale_inline(index, sources, chat, stale).state;
}

}  // namespace klavora::transcript_index
