#include "KlavoraEditor/agent/router/AgentShortIdentifiers.h"

#include "KlavoraEditor/engine/session/EditorSession.h"

#include <algorithm>
#include <cctype>
#include <cstdint>

namespace klavora::editor::AgentShortIdentifiers {
namespace {

constexpr std::string_view kAlphabet = "0123456789abcdefghjkmnpqrstvwxyz";
const std::set<std::string> kIdentifierKeys = {"captionGroupId", "clipId", "from", "item",
                                               "mediaRef", "reference", "timelineId", "trackId"};
const std::set<std::string> kIdentifierListKeys = {"clipIds", "deletes", "ids", "items"};

std::size_t commonPrefix(const std::string& a, const std::string& b) {
    std::size_t n = 0;
    while (n < a.size() && n < b.size() && a[n] == b[n]) ++n;
    return n;
}

bool isHex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

// Whether text[at, at+36) has the shape 8-4-4-4-12 of hexadecimal digits.
bool uuidShapeAt(const std::string& text, std::size_t at) {
    if (at + 36 > text.size()) return false;
    for (std::size_t i = 0; i < 36; ++i) {
        const char c = text[at + i];
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != '-') return false;
        } else if (!isHex(c)) {
            return false;
        }
    }
    return true;
}

std::string lowercase(std::string text) {
    for (auto& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

}  // namespace

std::set<std::string> knownIdentifiers(const EditorSession& session) {
    std::set<std::string> known;
    for (const auto& timeline : session.timelines) known.insert(timeline.id);
    if (!session.timelines.empty()) {
        for (const auto& track : session.activeTimeline().tracks) {
            known.insert(track.id);
            for (const auto& clip : track.clips) {
                known.insert(clip.id);
                if (clip.captionGroupId) known.insert(*clip.captionGroupId);
                if (clip.linkGroupId) known.insert(*clip.linkGroupId);
            }
        }
    }
    for (const auto& asset : session.libraryAssets())
        if (asset) known.insert(asset->id);
    return known;
}

std::string shortIdentifier(std::string_view text) {
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    for (unsigned char byte : text) {
        hash ^= byte;
        hash *= 0x100000001b3ULL;
    }
    std::uint64_t z = (hash ^ (hash >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    z = z ^ (z >> 31);
    std::string out;
    out.reserve(12);
    for (int shift = 59; shift >= 4; shift -= 5) out.push_back(kAlphabet[(z >> shift) & 31]);
    return out;
}

IdentifierTable shortIdentifierPairs(const std::set<std::string>& identifiers) {
    IdentifierTable table;
    table.reserve(identifiers.size());
    for (const auto& id : identifiers) table.emplace_back(id, shortIdentifier(id));
    return table;
}

std::map<std::string, std::size_t> uniquePrefixLengths(std::vector<std::string> shortIdentifiers) {
    std::sort(shortIdentifiers.begin(), shortIdentifiers.end());
    std::map<std::string, std::size_t> lengths;
    for (std::size_t i = 0; i < shortIdentifiers.size(); ++i) {
        std::size_t shared = 0;
        if (i > 0) shared = std::max(shared, commonPrefix(shortIdentifiers[i], shortIdentifiers[i - 1]));
        if (i + 1 < shortIdentifiers.size()) shared = std::max(shared, commonPrefix(shortIdentifiers[i], shortIdentifiers[i + 1]));
        lengths[shortIdentifiers[i]] = std::max<std::size_t>(shared + 1, 7);
    }
    return lengths;
}

std::map<std::string, std::string> displayIdentifiers(const std::set<std::string>& identifiers) {
    const auto table = shortIdentifierPairs(identifiers);
    std::vector<std::string> shorts;
    shorts.reserve(table.size());
    for (const auto& [full, short_] : table) shorts.push_back(short_);
    const auto lengths = uniquePrefixLengths(std::move(shorts));
    std::map<std::string, std::string> out;
    for (const auto& [full, short_] : table) {
        const std::size_t length = lengths.at(short_);
        out.emplace(full, length <= 12 ? short_.substr(0, length) : full);
    }
    return out;
}

std::string resolveIdentifier(const std::string& given, const std::set<std::string>& known,
                              const IdentifierTable& table, const ResultNames* names) {
    if (names && !given.empty() && given.front() == '@') {
        auto it = names->find(given.substr(1));
        if (it != names->end() && known.contains(it->second)) return it->second;
        throw ToolRefusal("No surviving earlier result is named '" + given + "'.", RefusalKind::notFound);
    }
    if (known.contains(given)) return given;
    std::set<std::string> candidates;
    if (given.size() >= 7 && given.size() <= 12) {
        const std::string lowered = lowercase(given);
        for (const auto& [full, short_] : table)
            if (short_.compare(0, lowered.size(), lowered) == 0) candidates.insert(full);
    }
    if (given.size() >= 8) {
        for (auto it = known.lower_bound(given); it != known.end() && it->compare(0, given.size(), given) == 0; ++it)
            candidates.insert(*it);
    }
    if (candidates.empty()) return given;
    if (candidates.size() == 1) return *candidates.begin();
    throw ToolRefusal("Id '" + given + "' is ambiguous: it matches " + std::to_string(candidates.size()) +
                          " items. Re-read timeline_read or media_list for current ids.",
                      RefusalKind::invalidValue);
}

namespace {

// Builds the identifier table only when a text needs more than an exact look-up.
class LazyResolver {
public:
    LazyResolver(const std::set<std::string>& known, const IdentifierTable* table, const ResultNames* names)
        : known_(known), table_(table), names_(names) {}

    std::string resolve(const std::string& given) {
        if (known_.contains(given) && !(names_ && !given.empty() && given.front() == '@')) return given;
        if (!table_) {
            owned_ = shortIdentifierPairs(known_);
            table_ = &owned_;
        }
        return resolveIdentifier(given, known_, *table_, names_);
    }

    nlohmann::json walk(const nlohmann::json& value) {
        if (value.is_array()) {
            nlohmann::json out = nlohmann::json::array();
            for (const auto& element : value) out.push_back(walk(element));
            return out;
        }
        if (!value.is_object()) return value;
        nlohmann::json out = nlohmann::json::object();
        for (const auto& [key, member] : value.items()) {
            if (member.is_string() && kIdentifierKeys.contains(key)) {
                out[key] = resolve(member.get<std::string>());
            } else if (member.is_array() && kIdentifierListKeys.contains(key)) {
                nlohmann::json list = nlohmann::json::array();
                for (const auto& element : member)
                    list.push_back(element.is_string() ? nlohmann::json(resolve(element.get<std::string>())) : element);
                out[key] = std::move(list);
            } else {
                out[key] = walk(member);
            }
        }
        return out;
    }

private:
    const std::set<std::string>& known_;
    const IdentifierTable* table_;
    const ResultNames* names_;
    IdentifierTable owned_;
};

}  // namespace

nlohmann::json resolveIdentifiers(const nlohmann::json& value, const std::set<std::string>& known,
                                  const IdentifierTable& table, const ResultNames* names) {
    return LazyResolver(known, &table, names).walk(value);
}

nlohmann::json resolveArgumentIds(const nlohmann::json& arguments, const EditorSession& session, const ResultNames* names) {
    const auto known = knownIdentifiers(session);
    auto resolved = LazyResolver(known, nullptr, names).walk(arguments);
    return resolved.is_object() ? resolved : arguments;
}

std::vector<ToolReplyBlock> rewriteIdentifiers(const std::vector<ToolReplyBlock>& content,
                                               const std::set<std::string>& identifiers) {
    if (identifiers.empty()) return content;
    // Display forms only for identifiers the reply names; the lengths still come from the whole set.
    std::optional<std::map<std::string, std::string>> display;
    std::vector<ToolReplyBlock> out = content;
    for (auto& block : out) {
        if (block.kind != ToolReplyBlock::Kind::text) continue;
        const std::string& text = block.text;
        std::string rewritten;
        std::size_t copied = 0;
        for (std::size_t i = 0; i + 36 <= text.size();) {
            if (!uuidShapeAt(text, i)) {
                ++i;
                continue;
            }
            const std::string match = text.substr(i, 36);
            if (identifiers.contains(match)) {
                if (!display) display = displayIdentifiers(identifiers);
                rewritten.append(text, copied, i - copied);
                rewritten += display->at(match);
                copied = i + 36;
            }
            i += 36;
        }
        if (copied > 0) {
            rewritten.append(text, copied, std::string::npos);
            block.text = std::move(rewritten);
        }
    }
    return out;
}

ToolReply replyWithShortIds(const ToolReply& reply, const EditorSession& session,
                            const std::set<std::string>& earlierIdentifiers) {
    const bool hasText = std::any_of(reply.content.begin(), reply.content.end(),
                                     [](const auto& block) { return block.kind == ToolReplyBlock::Kind::text; });
    if (!hasText) return reply;
    auto identifiers = knownIdentifiers(session);
    identifiers.insert(earlierIdentifiers.begin(), earlierIdentifiers.end());
    if (identifiers.empty()) return reply;
    ToolReply out = reply;
    out.content = rewriteIdentifiers(reply.content, identifiers);
    return out;
}

}  // namespace klavora::editor::AgentShortIdentifiers
