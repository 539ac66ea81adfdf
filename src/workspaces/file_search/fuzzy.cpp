#include "src/workspaces/file_search/fuzzy.h"

#include "src/base/text/utf8.h"

#include <nlohmann/json.hpp>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>

#include <algorithm>
#include <limits>
#include <unordered_map>

namespace klavora::file_search {
namespace {


// Scores in the manner of well-known fuzzy finders: a match earns 16, a gap costs 3 then 1 per
// character, and a character after "/" (or at the start), a word boundary or a case change earns
// a bonus; the first character's bonus counts twice.
constexpr int kScoreMatch = 16;
constexpr int kGapStart = -3;
constexpr int kGapExtension = -1;
constexpr int kBonusBoundary = 8;
constexpr int kBonusNonWord = 8;
constexpr int kBonusCamel = 7;
constexpr int kBonusConsecutive = 4;
constexpr int kBonusDelimiter = 9;
constexpr int kBonusWhite = 10;
constexpr int kFirstCharMultiplier = 2;
constexpr int kNone = std::numeric_limits<int>::min() / 2;

enum class CharClass { White, NonWord, Delimiter, Lower, Upper, Letter, Number };

CharClass class_of(char32_t c) {
    if (c < 0x80) {
        if (c == '/') return CharClass::Delimiter;
        if (c >= 'a' && c <= 'z') return CharClass::Lower;
        if (c >= 'A' && c <= 'Z') return CharClass::Upper;
        if (c >= '0' && c <= '9') return CharClass::Number;
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r') return CharClass::White;
        return CharClass::NonWord;
    }
    auto u = static_cast<UChar32>(c);
    if (u_isUWhiteSpace(u)) return CharClass::White;
    if (u_islower(u)) return CharClass::Lower;
    if (u_isupper(u)) return CharClass::Upper;
    if (u_isdigit(u)) return CharClass::Number;
    if (u_isalpha(u)) return CharClass::Letter;
    return CharClass::NonWord;
}

bool is_word(CharClass c) { return c == CharClass::Lower || c == CharClass::Upper || c == CharClass::Letter || c == CharClass::Number; }

int bonus_for(CharClass prev, CharClass cur) {
    if (is_word(cur)) {
        if (prev == CharClass::White) return kBonusWhite;
        if (prev == CharClass::Delimiter) return kBonusDelimiter;
        if (prev == CharClass::NonWord) return kBonusBoundary;
    }
    if ((prev == CharClass::Lower && cur == CharClass::Upper) || (prev != CharClass::Number && cur == CharClass::Number))
        return kBonusCamel;
    if (cur == CharClass::NonWord || cur == CharClass::Delimiter) return kBonusNonWord;
    if (cur == CharClass::White) return kBonusWhite;
    return 0;
}

char32_t lower(char32_t c) {
    if (c < 0x80) return (c >= 'A' && c <= 'Z') ? c + 32 : c;
    return static_cast<char32_t>(u_tolower(static_cast<UChar32>(c)));
}

// The letter without its accents: the first character of the canonical decomposition.
char32_t base_letter(char32_t c) {
    if (c < 0xC0) return c;
    static thread_local std::unordered_map<char32_t, char32_t> cache;
    if (auto it = cache.find(c); it != cache.end()) return it->second;
    char32_t out = c;
    UErrorCode status = U_ZERO_ERROR;
    const auto* nfd = icu::Normalizer2::getNFDInstance(status);
    icu::UnicodeString decomposed;
    if (U_SUCCESS(status) && nfd->getDecomposition(static_cast<UChar32>(c), decomposed) && decomposed.length() > 0)
        out = static_cast<char32_t>(decomposed.char32At(0));
    cache.emplace(c, out);
    return out;
}

bool is_accented(char32_t c) { return c >= 0xC0 && base_letter(c) != c; }

void decode_into(std::string_view text, std::u32string& out) {
    out.clear();
    for (std::size_t i = 0; i < text.size();) {
        auto b = static_cast<unsigned char>(text[i]);
        if (b < 0x80) {
            out.push_back(b);
            ++i;
            continue;
        }
        char32_t cp = 0;
        i += utf8::decode(text, i, cp);
        out.push_back(cp);
    }
}

std::u32string decode(std::string_view text) {
    std::u32string out;
    decode_into(text, out);
    return out;
}

char32_t fold(char32_t c, const Pattern::Term& t) {
    if (!t.case_sensitive) c = lower(c);
    if (!t.accent_sensitive) c = base_letter(c);
    return c;
}

// Best placement of a fuzzy term: a table over (term character, text position) whose rows keep,
// for each position, the best score of a match ending there. Positions come from a walk back.
std::optional<int> fuzzy_score(const std::u32string& text, const std::vector<int>& bonus, const Pattern::Term& t,
                               std::vector<std::uint32_t>* positions) {
    const std::size_t n = text.size(), m = t.chars.size();
    if (m == 0) return 0;
    if (m > n) return std::nullopt;
    // Cheap subsequence check first.
    thread_local std::vector<char32_t> folded;
    folded.resize(n);
    std::size_t k = 0;
    for (std::size_t j = 0; j < n; ++j) {
        folded[j] = fold(text[j], t);
        if (k < m && folded[j] == t.chars[k]) ++k;
    }
    if (k < m) return std::nullopt;

    thread_local std::vector<int> best, from, prev_row;
    best.assign(m * n, kNone);
    from.assign(positions ? m * n : 0, -1);  // previous match position
    prev_row.assign(n, kNone);
    for (std::size_t i = 0; i < m; ++i) {
        int gap_best = kNone, gap_arg = -1;
        for (std::size_t j = 0; j < n; ++j) {
            // The best earlier match of the previous character at least one position back, gap included.
            if (i > 0 && j >= 2) {
                int extended = gap_best == kNone ? kNone : gap_best + kGapExtension;
                int opened = prev_row[j - 2] == kNone ? kNone : prev_row[j - 2] + kGapStart;
                if (opened >= extended && opened != kNone) {
                    gap_best = opened;
                    gap_arg = static_cast<int>(j - 2);
                } else {
                    gap_best = extended;
                }
            }
            if (folded[j] != t.chars[i]) continue;
            int b = bonus[j];
            int score = kNone, arg = -1;
            if (i == 0) {
                score = kScoreMatch + b * kFirstCharMultiplier;
            } else {
                if (j >= 1 && prev_row[j - 1] != kNone) {
                    score = prev_row[j - 1] + kScoreMatch + std::max({b, kBonusConsecutive});
                    arg = static_cast<int>(j - 1);
                }
                if (gap_best != kNone && gap_best + kScoreMatch + b > score) {
                    score = gap_best + kScoreMatch + b;
                    arg = gap_arg;
                }
            }
            best[i * n + j] = score;
            if (positions) from[i * n + j] = arg;
        }
        std::copy(best.begin() + static_cast<std::ptrdiff_t>(i * n), best.begin() + static_cast<std::ptrdiff_t>((i + 1) * n),
                  prev_row.begin());
    }
    int top = kNone, at = -1;
    for (std::size_t j = 0; j < n; ++j)
        if (best[(m - 1) * n + j] > top) {
            top = best[(m - 1) * n + j];
            at = static_cast<int>(j);
        }
    if (top == kNone) return std::nullopt;
    if (positions)
        for (int i = static_cast<int>(m) - 1; i >= 0 && at >= 0; --i) {
            positions->push_back(static_cast<std::uint32_t>(at));
            at = from[static_cast<std::size_t>(i) * n + static_cast<std::size_t>(at)];
        }
    return std::max(top, 0);
}

// An exact run of the term at `start`, scored like a fuzzy match without gaps.
int run_score(const std::vector<int>& bonus, std::size_t start, std::size_t len) {
    int score = 0;
    for (std::size_t k = 0; k < len; ++k) {
        int b = bonus[start + k];
        score += kScoreMatch + (k == 0 ? b * kFirstCharMultiplier : std::max(b, kBonusConsecutive));
    }
    return score;
}

std::optional<int> exact_score(const std::u32string& text, const std::vector<int>& bonus, const Pattern::Term& t,
                               std::vector<std::uint32_t>* positions) {
    const std::size_t n = text.size(), m = t.chars.size();
    if (m > n) return std::nullopt;
    auto at = [&](std::size_t start) {
        for (std::size_t k = 0; k < m; ++k)
            if (fold(text[start + k], t) != t.chars[k]) return false;
        return true;
    };
    std::optional<int> top;
    std::size_t top_start = 0;
    auto consider = [&](std::size_t start) {
        if (!at(start)) return;
        int s = run_score(bonus, start, m);
        if (!top || s > *top) {
            top = s;
            top_start = start;
        }
    };
    using Kind = Pattern::Term::Kind;
    switch (t.kind) {
    case Kind::Prefix: consider(0); break;
    case Kind::Postfix: consider(n - m); break;
    case Kind::Exact:
        if (m == n) consider(0);
        break;
    default:
        for (std::size_t s = 0; s + m <= n; ++s) consider(s);
        break;
    }
    if (top && positions)
        for (std::size_t k = 0; k < m; ++k) positions->push_back(static_cast<std::uint32_t>(top_start + k));
    return top;
}

// Code point positions to grapheme cluster positions.
std::vector<std::uint32_t> to_clusters(const std::u32string& text, std::vector<std::uint32_t> positions) {
    std::vector<std::uint32_t> cluster(text.size(), 0);
    std::uint32_t current = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (i > 0) {
            auto gcb = u_getIntPropertyValue(static_cast<UChar32>(text[i]), UCHAR_GRAPHEME_CLUSTER_BREAK);
            bool joins = gcb == U_GCB_EXTEND || gcb == U_GCB_ZWJ || gcb == U_GCB_SPACING_MARK ||
                         text[i - 1] == 0x200D;
            if (!joins) ++current;
        }
        cluster[i] = current;
    }
    for (auto& p : positions) p = cluster[p];
    std::sort(positions.begin(), positions.end());
    positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
    return positions;
}

void bonuses_into(const std::u32string& text, std::vector<int>& bonus) {
    bonus.resize(text.size());
    CharClass prev = CharClass::Delimiter;  // the start of a path is a segment start
    for (std::size_t j = 0; j < text.size(); ++j) {
        auto cur = class_of(text[j]);
        bonus[j] = bonus_for(prev, cur);
        prev = cur;
    }
}

bool plain_ascii(std::string_view s) { return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }); }

// Whether the term's characters appear in order in ASCII text (only ASCII terms are checked).
bool ascii_subsequence(std::string_view text, const Pattern::Term& t) {
    std::size_t k = 0;
    for (char c : text) {
        if (k == t.chars.size()) return true;
        char32_t want = t.chars[k];
        if (want >= 0x80) return true;  // decided after decoding
        char32_t have = static_cast<unsigned char>(c);
        if (!t.case_sensitive && have >= 'A' && have <= 'Z') have += 32;
        if (have == want) ++k;
    }
    return k == t.chars.size();
}

}  // namespace

void to_json(nlohmann::ordered_json& j, const FileHit& h) {
    j = nlohmann::ordered_json{{"name", h.name},   {"relPath", h.rel_path}, {"absPath", h.abs_path},
                               {"isDir", h.is_dir}, {"score", h.score},      {"matchIndices", h.match_indices}};
}

Pattern::Pattern(std::string_view query) {
    auto text = decode(query);
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && u_isUWhiteSpace(static_cast<UChar32>(text[i]))) ++i;
        std::size_t start = i;
        while (i < text.size() && !u_isUWhiteSpace(static_cast<UChar32>(text[i]))) ++i;
        if (start == i) break;
        std::u32string word = text.substr(start, i - start);
        Term t;
        if (word.front() == U'!') {
            t.negated = true;
            word.erase(0, 1);
            t.kind = Term::Kind::Substring;
        }
        if (!word.empty() && word.front() == U'\'') {
            t.kind = Term::Kind::Substring;
            word.erase(0, 1);
        } else if (!word.empty() && word.front() == U'^') {
            t.kind = Term::Kind::Prefix;
            word.erase(0, 1);
        }
        if (!word.empty() && word.back() == U'$' && t.kind != Term::Kind::Substring) {
            t.kind = t.kind == Term::Kind::Prefix ? Term::Kind::Exact : Term::Kind::Postfix;
            word.pop_back();
        } else if (!word.empty() && word.back() == U'$' && t.negated) {
            t.kind = Term::Kind::Postfix;
            word.pop_back();
        }
        if (word.empty()) continue;
        for (char32_t c : word) {
            t.case_sensitive = t.case_sensitive || u_isupper(static_cast<UChar32>(c));
            t.accent_sensitive = t.accent_sensitive || is_accented(c);
        }
        for (char32_t c : word) t.chars.push_back(fold(c, t));
        terms_.push_back(std::move(t));
    }
}

std::optional<std::uint32_t> Pattern::match(std::string_view text_bytes, std::vector<std::uint32_t>* positions) const {
    const bool ascii = plain_ascii(text_bytes);
    // Most paths are ASCII: a term that is not even a subsequence of the bytes ends it early.
    if (ascii)
        for (const auto& t : terms_)
            if (!t.negated && !ascii_subsequence(text_bytes, t)) return std::nullopt;
    thread_local std::u32string text;
    thread_local std::vector<int> bonus;
    decode_into(text_bytes, text);
    bonuses_into(text, bonus);
    std::uint64_t total = 0;
    std::vector<std::uint32_t> found;
    for (const auto& t : terms_) {
        auto* sink = (positions && !t.negated) ? &found : nullptr;
        auto score = t.kind == Term::Kind::Fuzzy ? fuzzy_score(text, bonus, t, sink) : exact_score(text, bonus, t, sink);
        if (t.negated) {
            if (score) return std::nullopt;
            continue;
        }
        if (!score) return std::nullopt;
        total += static_cast<std::uint64_t>(*score);
    }
    if (positions) *positions = ascii ? [&] {
        std::sort(found.begin(), found.end());
        found.erase(std::unique(found.begin(), found.end()), found.end());
        return found;
    }() : to_clusters(text, std::move(found));
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(total, std::numeric_limits<std::uint32_t>::max()));
}

FileHit to_hit(const IndexEntry& e, std::uint32_t score, std::vector<std::uint32_t> positions) {
    return FileHit{e.name, e.rel_path, e.abs_path, e.is_dir, score, std::move(positions)};
}

std::vector<FileHit> rank(const std::vector<IndexEntry>& entries, std::string_view query, bool include_dirs,
                          std::size_t limit) {
    Pattern pattern(query);
    struct Scored {
        std::uint32_t score;
        std::size_t index;
    };
    std::vector<Scored> matches;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (entries[i].is_dir && !include_dirs) continue;
        if (auto s = pattern.match(entries[i].rel_path)) matches.push_back({*s, i});
    }
    std::stable_sort(matches.begin(), matches.end(), [&](const Scored& a, const Scored& b) {
        if (a.score != b.score) return a.score > b.score;
        const auto& ea = entries[a.index];
        const auto& eb = entries[b.index];
        if (ea.rel_path.size() != eb.rel_path.size()) return ea.rel_path.size() < eb.rel_path.size();
        return ea.name < eb.name;
    });
    if (matches.size() > limit) matches.resize(limit);
    std::vector<FileHit> hits;
    hits.reserve(matches.size());
    for (const auto& m : matches) {
        std::vector<std::uint32_t> positions;
        pattern.match(entries[m.index].rel_path, &positions);
        hits.push_back(to_hit(entries[m.index], m.score, std::move(positions)));
    }
    return hits;
}

std::vector<std::optional<std::string>> unique_files(const std::vector<IndexEntry>& entries,
                                                     const std::vector<std::string>& names) {
    std::unordered_map<std::string_view, std::vector<const IndexEntry*>> by_name;
    for (const auto& e : entries)
        if (!e.is_dir) by_name[e.name].push_back(&e);
    std::vector<std::optional<std::string>> out;
    out.reserve(names.size());
    for (const auto& requested : names) {
        auto resolve = [&]() -> std::optional<std::string> {
            if (requested.empty() || requested.front() == '/' || requested.back() == '/') return std::nullopt;
            std::string_view rest(requested), last;
            while (true) {
                auto slash = rest.find('/');
                auto part = rest.substr(0, slash);
                if (part.empty() || part == "." || part == "..") return std::nullopt;
                last = part;
                if (slash == std::string_view::npos) break;
                rest.remove_prefix(slash + 1);
            }
            auto group = by_name.find(last);
            if (group == by_name.end()) return std::nullopt;
            const IndexEntry* only = nullptr;
            for (const auto* e : group->second) {
                const auto& rel = e->rel_path;
                bool hit = rel == requested ||
                           (rel.size() > requested.size() && rel.ends_with(requested) &&
                            rel[rel.size() - requested.size() - 1] == '/');
                if (!hit) continue;
                if (only) return std::nullopt;
                only = e;
            }
            return only ? std::optional<std::string>(only->abs_path) : std::nullopt;
        };
        out.push_back(resolve());
    }
    return out;
}

}  // namespace klavora::file_search
