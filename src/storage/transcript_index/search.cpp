#include "src/storage/transcript_index/search.h"

#include "src/base/error/error.h"
#include "src/storage/transcript_index/digest_terms.h"
#include "src/storage/transcript_index/digests.h"
#include "src/storage/transcript_index/rows.h"
#include "src/base/text/utf8.h"

#include <algorithm>
#include <fmt/format.h>
#include <map>
#include <nlohmann/json.hpp>
#include <pthread.h>
#include <set>
#include <thread>

namespace klavora::transcript_index {
namespace {

using ordered_json = nlohmann::ordered_json;

std::vector<std::string_view> split_words(std::string_view s) {
    std::vector<std::string_view> words;
    std::size_t i = 0;
    std::size_t word_start = std::string_view::npos;
    char32_t cp;
    while (i < s.size()) {
        std::size_t len = utf8::decode(s, i, cp);
        if (utf8::is_white_space(cp)) {
            if (word_start != std::string_view::npos) words.push_back(s.substr(word_start, i - word_start));
            word_start = std::string_view::npos;
        } else if (word_start == std::string_view::npos) {
            word_start = i;
        }
        i += len;
    }
    if (word_start != std::string_view::npos) words.push_back(s.substr(word_start));
    return words;
}

std::size_t count_occurrences(std::string_view hay, std::string_view needle) {
    if (needle.empty()) return 0;
    std::size_t n = 0;
    for (std::size_t pos = hay.find(needle); pos != std::string_view::npos; pos = hay.find(needle, pos + needle.size()))
        ++n;
    return n;
}

std::optional<std::int64_t> non_negative_integer(const nlohmann::json& args, const char* key) {
    auto it = args.find(key);
    if (it == args.end()) return std::nullopt;
    if (it->is_number_unsigned()) {
        auto v = it->get<std::uint64_t>();
        return static_cast<std::int64_t>(std::min<std::uint64_t>(v, INT64_MAX));
    }
    if (it->is_number_integer() && it->get<std::int64_t>() >= 0) return it->get<std::int64_t>();
    return std::nullopt;
}

std::optional<std::string> string_arg(const nlohmann::json& args, const char* key) {
    auto it = args.find(key);
    if (it == args.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The nearest turn marker "[t<digits> <10 date chars>]" that starts a line before byte `limit`.
std::optional<std::uint64_t> turn_index_before(std::string_view s, std::size_t limit) {
    for (std::size_t p = limit; p-- > 0;) {
        if (s[p] != '[' || p + 1 >= s.size() || s[p + 1] != 't') continue;
        if (p != 0 && s[p - 1] != '\n') continue;
        std::size_t q = p + 2;
        std::size_t digits_start = q;
        while (q < s.size() && is_digit(s[q])) ++q;
        if (q == digits_start || q >= s.size() || s[q] != ' ') continue;
        std::size_t date = q + 1;
        if (date + 11 > s.size()) continue;
        bool ok = true;
        for (std::size_t k = 0; k < 10 && ok; ++k) ok = is_digit(s[date + k]) || s[date + k] == '-';
        if (!ok || s[date + 10] != ']') continue;
        if (date + 11 >= limit) continue;  // something must follow the marker before the match
        std::uint64_t value = 0;
        bool fits = true;
        for (std::size_t k = digits_start; k < q; ++k) {
            auto d = static_cast<std::uint64_t>(s[k] - '0');
            if (value > (UINT64_MAX - d) / 10) {
                fits = false;
                break;
            }
            value = value * 10 + d;
        }
        if (!fits) return std::nullopt;
        return value;
    }
    return std::nullopt;
}

bool all_ascii(std::string_view s) { return utf8::ascii_prefix(s) == s.size(); }

template <class F>
auto labelled_sql_in(std::string_view label, F&& f) {
    try {
        return f();
    } catch (const sqlite::SqlError& e) {
        throw labelled(label, e.what());
    }
}

}  // namespace

std::vector<std::string> search_terms(std::string_view query) {
    std::vector<std::string> terms;
    std::set<std::string> seen;
    for (auto word : split_words(query)) {
        std::string lowered = utf8::lower(word);
        if (utf8::count_chars(lowered) < 2) continue;
        if (!seen.insert(lowered).second) continue;
        terms.push_back(std::move(lowered));
        if (terms.size() == kMaxSearchTerms) break;
    }
    return terms;
}

bool search_terms_overflow(std::string_view query) {
    std::set<std::string> distinct;
    for (auto word : split_words(query)) {
        distinct.insert(utf8::lower(word));
        if (distinct.size() > kMaxSearchTerms) return true;
    }
    return false;
}

std::string escape_like(std::string_view term) {
    std::string out;
    out.reserve(term.size());
    for (char c : term) {
        if (c == '%' || c == '_' || c == '\\') out.push_back('\\');
        out.push_back(c);
    }
    return out;
}

namespace {

void mask_labels_in_place(std::string& out) {
    std::size_t line = 0;
    while (line < out.size()) {
        std::size_t end = out.find('\n', line);
        std::size_t next = end == std::string::npos ? out.size() : end + 1;
        std::string_view l(out.data() + line, next - line);
        if (l.substr(0, 10) == "assistant:") {
            std::fill_n(out.begin() + static_cast<std::ptrdiff_t>(line), 10, ' ');
        } else if (l.substr(0, 2) == "[t") {
            std::size_t at = l.find("] user:");
            if (at != std::string_view::npos)
                std::fill_n(out.begin() + static_cast<std::ptrdiff_t>(line + at + 1), 6, ' ');
        }
        line = next;
    }
}

}  // namespace

std::string mask_labels(std::string_view text) {
    std::string out(text);
    mask_labels_in_place(out);
    return out;
}

namespace {

Snippet snippet_at(std::string_view text, std::size_t match_byte, std::string_view term, std::size_t window) {
    std::size_t term_chars = utf8::count_chars(term);
    // Walk back `window` characters and forward term + window characters from the match.
    std::size_t start = match_byte;
    for (std::size_t k = 0; k < window && start > 0; ++k) start = utf8::floor_boundary(text, start - 1);
    std::size_t end = match_byte + utf8::prefix_bytes(text.substr(match_byte), term_chars + window);
    std::string snippet;
    snippet.reserve(end - start + 6);
    if (start > 0) snippet += "\xE2\x80\xA6";
    for (std::size_t i = start; i < end; ++i) snippet.push_back(text[i] == '\n' ? ' ' : text[i]);
    if (end < text.size()) snippet += "\xE2\x80\xA6";
    return Snippet{std::move(snippet), turn_index_before(text, match_byte)};
}

// `lowered` is the lower-cased form of an all-ASCII `text`, so byte positions agree.
std::optional<Snippet> snippet_in_ascii(std::string_view text, std::string_view lowered, std::string_view term,
                                        std::size_t window) {
    std::size_t pos = lowered.find(term);
    if (pos == std::string_view::npos) return std::nullopt;
    return snippet_at(text, pos, term, window);
}

}  // namespace

std::optional<Snippet> snippet_around(std::string_view text, std::string_view term, std::size_t window) {
    if (all_ascii(text)) return snippet_in_ascii(text, utf8::lower(text), term, window);
    // Lower each character on its own and remember where every lowered byte came from.
    std::string lowered;
    std::vector<std::size_t> origin;
    lowered.reserve(text.size());
    origin.reserve(text.size());
    char32_t cp;
    for (std::size_t i = 0; i < text.size();) {
        std::size_t len = utf8::decode(text, i, cp);
        std::size_t before = lowered.size();
        utf8::append_lower(lowered, cp);
        origin.insert(origin.end(), lowered.size() - before, i);
        i += len;
    }
    std::size_t pos = lowered.find(term);
    if (pos == std::string::npos) return std::nullopt;
    return snippet_at(text, origin[pos], term, window);
}

std::vector<ordered_json> search_with(sqlite::Conn& index, const std::vector<Candidate>& candidates,
                                      const std::vector<std::string>& terms, std::size_t limit) {
    struct Result {
        std::int64_t score;
        std::size_t candidate;
        std::optional<std::string> masked;  // the digest with labels blanked; none for metadata hits
        bool from_index = false;            // found through the index: the digest is read for snippets
    };
    // Only the best `limit` results keep their digest text for snippets; the heap's front is the worst.
    auto better = [&](const Result& a, const Result& b) {
        if (a.score != b.score) return a.score > b.score;
        return candidates[a.candidate].updated_at > candidates[b.candidate].updated_at;
    };
    std::vector<Result> best;
    auto offer = [&](Result r) {
        if (best.size() == limit && !better(r, best.front())) return;
        best.push_back(std::move(r));
        std::push_heap(best.begin(), best.end(), better);
        if (best.size() > limit) {
            std::pop_heap(best.begin(), best.end(), better);
            best.pop_back();
        }
    };

    std::vector<std::int64_t> metadata_hits(candidates.size(), 0);
    std::map<std::vector<std::size_t>, std::vector<std::size_t>> groups;
    std::map<std::string, std::size_t> by_id;
    for (std::size_t c = 0; c < candidates.size(); ++c) {
        std::string meta = utf8::lower(candidates[c].title + " " + candidates[c].workspace_name);
        std::vector<std::size_t> missing;
        for (std::size_t t = 0; t < terms.size(); ++t) {
            if (meta.find(terms[t]) != std::string::npos) ++metadata_hits[c];
            else missing.push_back(t);
        }
        groups[missing].push_back(c);
        by_id.emplace(candidates[c].id, c);
    }

    // Terms the index answers are looked up there: only the few best chats' digests are read, for
    // their snippets. Any other term scans the digests that may hold it.
    const bool indexed = std::all_of(terms.begin(), terms.end(), [](const std::string& t) { return term_is_indexed(t); });
    std::vector<std::map<std::string, std::int64_t>> term_counts;
    if (indexed)
        for (const auto& term : terms)
            term_counts.push_back(labelled_sql_in("search lookup", [&] { return term_occurrences(index, term); }));
    auto count_in_index = [&](std::size_t t, const std::string& id) -> std::int64_t {
        auto found = term_counts[t].find(id);
        return found == term_counts[t].end() ? 0 : found->second;
    };

    for (const auto& [missing, members] : groups) {
        if (missing.empty()) {
            for (std::size_t c : members) offer({static_cast<std::int64_t>(terms.size()), c, std::nullopt});
            continue;
        }
        if (indexed) {
            for (std::size_t c : members) {
                const std::string& id = candidates[c].id;
                if (!std::all_of(missing.begin(), missing.end(), [&](std::size_t t) { return count_in_index(t, id) > 0; }))
                    continue;
                std::int64_t score = metadata_hits[c];
                for (std::size_t t = 0; t < terms.size(); ++t) score += count_in_index(t, id);
                offer({score, c, std::nullopt, true});
            }
            continue;
        }
        std::string condition;
        for (std::size_t k = 1; k <= missing.size(); ++k)
            condition += fmt::format("{}text_lower LIKE ?{} ESCAPE '\\'", k > 1 ? " AND " : "", k);
        for (std::size_t start = 0; start < members.size(); start += kIdBatch) {
            std::size_t end = std::min(members.size(), start + kIdBatch);
            std::string marks;
            for (std::size_t i = start; i < end; ++i)
                marks += fmt::format("{}?{}", i > start ? "," : "", missing.size() + (i - start) + 1);
            each_readable_row(
                index,
                fmt::format("SELECT chat_id, text FROM chat_digests WHERE {} AND chat_id IN ({})", condition, marks),
                "search scan",
                [&](sqlite::Stmt& st) {
                    int n = 1;
                    for (std::size_t t : missing) st.bind(n++, "%" + escape_like(terms[t]) + "%");
                    for (std::size_t i = start; i < end; ++i) st.bind(n++, candidates[members[i]].id);
                },
                [&](sqlite::Stmt& st) {
                    std::string id = st.text(0);
                    std::string text = st.text(1);
                    auto found = by_id.find(id);
                    if (found == by_id.end()) return;
                    std::size_t c = found->second;
                    mask_labels_in_place(text);
                    std::string lowered = utf8::lower(text);
                    std::int64_t occurrences = 0;
                    for (const auto& term : terms)
                        occurrences += static_cast<std::int64_t>(count_occurrences(lowered, term));
                    offer({occurrences + metadata_hits[c], c, std::move(text)});
                });
        }
    }
    std::sort_heap(best.begin(), best.end(), better);
    for (auto& r : best) {
        if (!r.from_index) continue;
        auto st = index.prepare("SELECT text FROM chat_digests WHERE chat_id = ?1");
        st.bind(1, candidates[r.candidate].id);
        r.masked = st.step() ? st.text(0) : std::string();
        mask_labels_in_place(*r.masked);
    }
    std::vector<ordered_json> hits;
    hits.reserve(best.size());
    for (auto& r : best) {
        const Candidate& c = candidates[r.candidate];
        ordered_json snippets = ordered_json::array();
        if (!r.masked) {
            snippets.push_back({{"turnIndex", nullptr}, {"snippet", c.title}});
        } else {
            bool ascii = all_ascii(*r.masked);
            std::string lowered = ascii ? utf8::lower(*r.masked) : std::string();
            for (const auto& term : terms) {
                if (snippets.size() >= 2) break;
                auto s = ascii ? snippet_in_ascii(*r.masked, lowered, term, kSnippetWindow)
                               : snippet_around(*r.masked, term, kSnippetWindow);
                if (!s) continue;
                ordered_json turn = s->turn_index ? ordered_json(*s->turn_index) : ordered_json(nullptr);
                snippets.push_back({{"turnIndex", std::move(turn)}, {"snippet", std::move(s->text)}});
            }
        }
        hits.push_back({{"chatId", c.id},
                        {"chatTitle", c.title},
                        {"workspaceName", c.workspace_name},
                        {"updatedAt", c.updated_at},
                        {"score", r.score},
                        {"snippets", std::move(snippets)}});
    }
    return hits;
}

ordered_json search(Index& index, const Sources& sources, const ChatConn& chat, const nlohmann::json& args) {
    std::string query = string_arg(args, "query").value_or("");
    if (search_terms_overflow(query))
        throw AppError::other(fmt::format("too many search terms: use at most {} distinct words", kMaxSearchTerms));
    auto terms = search_terms(query);
    if (terms.empty()) throw AppError::other("query needs at least one word of 2+ characters");
    std::int64_t limit = non_negative_integer(args, "limit").value_or(10);
    limit = std::clamp<std::int64_t>(limit, 1, 20);
    if (!index.available()) return ordered_json{{"indexState", "unavailable"}, {"hits", ordered_json::array()}};

    auto project_id = string_arg(args, "projectId");
    auto workspace_id = string_arg(args, "workspaceId");
    std::optional<std::string> age;
    if (auto days = non_negative_integer(args, "sinceDays")) age = fmt::format("-{} days", *days);
    std::optional<std::set<std::string>> only;
    if (auto it = args.find("chatIds"); it != args.end() && it->is_array()) {
        only.emplace();
        for (const auto& v : *it)
            if (v.is_string()) only->insert(v.get<std::string>());
    }

    auto& conn = chat_sql(chat);
    std::vector<Candidate> candidates;
    each_readable_row(
        conn,
        "SELECT c.id, c.title, w.name, c.updated_at FROM chats c JOIN workspaces w ON w.id = c.workspace_id"
        " WHERE c.message_count > 0"
        " AND (?1 IS NULL OR w.project_id = ?1)"
        " AND (?2 IS NULL OR c.workspace_id = ?2)"
        " AND (?3 IS NULL OR c.updated_at >= datetime('now', ?3))"
        " ORDER BY c.updated_at DESC",
        "search candidates", [&](sqlite::Stmt& st) { st.bind(1, project_id).bind(2, workspace_id).bind(3, age); },
        [&](sqlite::Stmt& st) {
            Candidate c{st.text(0), st.text(1), st.text(2), st.text(3)};
            if (!only || only->count(c.id)) candidates.push_back(std::move(c));
        });

    std::vector<std::string> ids;
    ids.reserve(candidates.size());
    for (const auto& c : candidates) ids.push_back(c.id);

    // The staleness check reads chat.db while the scan reads the index. When the refresh that
    // follows writes no digest, the scan saw exactly what a scan after it would see.
    std::map<std::string, std::string> built;
    {
        auto guard = index.lock();
        built = built_from_map(*guard, ids);
    }
    std::vector<std::string> stale;
    std::exception_ptr stale_error;
    std::thread checker;
    if (!ids.empty()) {
        checker = std::thread([&] {
            pthread_setname_np(pthread_self(), "transcript-stale");
            try {
                stale = stale_from_built(chat, ids, built, false);
            } catch (...) {
                stale_error = std::current_exception();
            }
        });
    }
    std::vector<ordered_json> hits;
    bool scanned = false;
    try {
        auto guard = index.lock();
        hits = search_with(*guard, candidates, terms, static_cast<std::size_t>(limit));
        scanned = true;
    } catch (...) {
        // A scan failure counts only after the refresh, whose errors come first; it is scanned again below.
    }
    if (checker.joinable()) checker.join();
    if (stale_error) std::rethrow_exception(stale_error);
    InlineRefresh refreshed = refresh_stale_inline(index, sources, chat, stale);
    if (refreshed.wrote || !scanned) {
        auto guard = index.lock();
        hits = search_with(*guard, candidates, terms, static_cast<std::size_t>(limit));
    }
    return ordered_json{{"indexState", refreshed.state}, {"hits", std::move(hits)}};
}

ordered_json search(const ChatConn& chat, const nlohmann::json& args) {
    return search(global_index(), global_index().sources(), chat, args);
}

}  // namespace klavora::transcript_index
