#include "KlavoraEditor/agent/router/AgentShortIdentifiers.h"

#include "KlavoraEditor/engine/session/EditorSession.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <functional>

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

bool isHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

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

namespace {

template <class Visit>
void visitKnownIdentifiers(const EditorSession& session, Visit&& visit) {
    for (const auto& timeline : session.timelines) visit(timeline.id);
    if (!session.timelines.empty()) {
        for (const auto& track : session.activeTimeline().tracks) {
            visit(track.id);
            for (const auto& clip : track.clips) {
                visit(clip.id);
                if (clip.captionGroupId) visit(*clip.captionGroupId);
                if (clip.linkGroupId) visit(*clip.linkGroupId);
            }
        }
    }
    for (const auto& asset : session.libraryAssets())
        if (asset) visit(asset->id);
}

// The short identifier as its twelve 5-bit groups in one number: the alphabet ascends, so numbers
// order like the texts, and texts share as many leading characters as numbers share leading groups.
std::uint64_t shortCode(std::string_view text) {
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    for (unsigned char byte : text) {
        hash ^= byte;
        hash *= 0x100000001b3ULL;
    }
    std::uint64_t z = (hash ^ (hash >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    z = z ^ (z >> 31);
    return z >> 4;
}

constexpr int kShortLength = 12;

std::size_t sharedGroups(std::uint64_t a, std::uint64_t b) {
    const std::uint64_t differ = a ^ b;
    if (differ == 0) return kShortLength;
    return static_cast<std::size_t>(__builtin_clzll(differ) - 4) / 5;
}

void appendShortText(std::string& out, std::uint64_t code, std::size_t length) {
    for (std::size_t i = 0; i < length; ++i) out.push_back(kAlphabet[(code >> (55 - 5 * i)) & 31]);
}

// Display forms over one identifier set: the short identifiers of all of them, sorted, decide
// how long each shown form must be.
class DisplayForms {
public:
    explicit DisplayForms(const std::vector<std::string_view>& identifiers) {
        entries_.reserve(identifiers.size());
        for (auto id : identifiers) entries_.emplace_back(shortCode(id), id);
        std::sort(entries_.begin(), entries_.end());
        entries_.erase(std::unique(entries_.begin(), entries_.end()), entries_.end());  // named twice
    }

    // Appends the display form of a member and says true; false for any other text.
    bool append(std::string& out, std::string_view id) const {
        const std::uint64_t code = shortCode(id);
        auto first = std::lower_bound(entries_.begin(), entries_.end(), code,
                                      [](const Entry& e, std::uint64_t c) { return e.first < c; });
        auto last = first;
        bool member = false;
        for (; last != entries_.end() && last->first == code; ++last) member = member || last->second == id;
        if (!member) return false;
        if (last - first >= 2) {  // two identifiers share all 12 characters
            out += id;
            return true;
        }
        std::size_t shared = 0;
        if (first != entries_.begin()) shared = std::max(shared, sharedGroups(code, (first - 1)->first));
        if (last != entries_.end()) shared = std::max(shared, sharedGroups(code, last->first));
        appendShortText(out, code, std::max<std::size_t>(shared + 1, 7));
        return true;
    }

private:
    using Entry = std::pair<std::uint64_t, std::string_view>;
    std::vector<Entry> entries_;
};

// The text with each UUID-shaped member of the identifiers shown in its display form; none when
// nothing in it changes.
std::optional<std::string> rewrittenText(const std::string& text, std::optional<DisplayForms>& forms,
                                         const std::function<std::vector<std::string_view>()>& identifiers) {
    std::string rewritten;
    std::string form;
    std::size_t copied = 0;
    std::size_t at = 0;
    // Every UUID has a '-' after its first eight digits: jump from one '-' to the next.
    while (at + 36 <= text.size()) {
        const void* dash = std::memchr(text.data() + at + 8, '-', text.size() - at - 8);
        if (!dash) break;
        const std::size_t start = static_cast<std::size_t>(static_cast<const char*>(dash) - text.data()) - 8;
        if (start + 36 > text.size()) break;
        if (!uuidShapeAt(text, start)) {
            at = start + 1;
            continue;
        }
        if (!forms) forms.emplace(identifiers());
        form.clear();
        if (forms->append(form, std::string_view(text.data() + start, 36))) {
            if (rewritten.empty()) rewritten.reserve(text.size());
            rewritten.append(text, copied, start - copied);
            rewritten += form;
            copied = start + 36;
        }
        at = start + 36;
    }
    if (copied == 0) return std::nullopt;
    rewritten.append(text, copied, std::string::npos);
    return rewritten;
}

std::vector<ToolReplyBlock> rewriteWith(const std::vector<ToolReplyBlock>& content,
                                        const std::function<std::vector<std::string_view>()>& identifiers) {
    std::optional<DisplayForms> forms;
    std::vector<ToolReplyBlock> out;
    out.reserve(content.size());
    for (const auto& block : content) {
        std::optional<std::string> text;
        if (block.kind == ToolReplyBlock::Kind::text) text = rewrittenText(block.text, forms, identifiers);
        if (!text) {
            out.push_back(block);
            continue;
        }
        out.push_back(ToolReplyBlock{block.kind, std::move(*text), block.base64, block.mediaType, block.writtenJsonObject});
    }
    return out;
}

}  // namespace

std::set<std::string> knownIdentifiers(const EditorSession& session) {
    std::set<std::string> known;
    visitKnownIdentifiers(session, [&](const std::string& id) { known.insert(id); });
    return known;
}

IdentifierList::IdentifierList(const EditorSession& session) {
    std::size_t bytes = 0, count = 0;
    visitKnownIdentifiers(session, [&](const std::string& id) {
        bytes += id.size();
        ++count;
    });
    storage_.reserve(bytes);
    std::vector<std::pair<std::size_t, std::size_t>> spans;
    spans.reserve(count);
    visitKnownIdentifiers(session, [&](const std::string& id) {
        spans.emplace_back(storage_.size(), id.size());
        storage_ += id;
    });
    views_.reserve(count);
    for (auto [at, size] : spans) views_.emplace_back(storage_.data() + at, size);
}

std::string resolveOutsideRecipe(const std::string& given, const EditorSession& session) {
    if (!given.empty() && given.front() == '@')
        throw ToolRefusal("No earlier action is named '" + given + "'.", ToolRefusal::Kind::notFound);
    const auto known = knownIdentifiers(session);
    return resolveIdentifier(given, known, shortIdentifierPairs(known));
}

std::string shortIdentifier(std::string_view text) {
    std::string out;
    out.reserve(kShortLength);
    appendShortText(out, shortCode(text), kShortLength);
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

namespace {

// Whether any identifier position holds a text, at any depth.
bool hasIdentifierPositions(const nlohmann::json& value) {
    if (value.is_array()) return std::any_of(value.begin(), value.end(), hasIdentifierPositions);
    if (!value.is_object()) return false;
    for (const auto& [key, member] : value.items()) {
        if (member.is_string() && kIdentifierKeys.contains(key)) return true;
        if (member.is_array() && kIdentifierListKeys.contains(key) &&
            std::any_of(member.begin(), member.end(), [](const auto& e) { return e.is_string(); }))
            return true;
        if (hasIdentifierPositions(member)) return true;
    }
    return false;
}

}  // namespace

nlohmann::json resolveArgumentIds(const nlohmann::json& arguments, const EditorSession& session, const ResultNames* names) {
    if (!hasIdentifierPositions(arguments)) return arguments;
    const auto known = knownIdentifiers(session);
    auto resolved = LazyResolver(known, nullptr, names).walk(arguments);
    return resolved.is_object() ? resolved : arguments;
}

std::vector<ToolReplyBlock> rewriteIdentifiers(const std::vector<ToolReplyBlock>& content,
                                               const std::set<std::string>& identifiers) {
    if (identifiers.empty()) return content;
    return rewriteWith(content, [&] { return std::vector<std::string_view>(identifiers.begin(), identifiers.end()); });
}

ToolReply replyWithShortIds(const ToolReply& reply, const EditorSession& session,
                            const IdentifierList* earlierIdentifiers) {
    ToolReply out = reply;
    out.content = rewriteWith(reply.content, [&] {
        std::vector<std::string_view> all;
        visitKnownIdentifiers(session, [&](const std::string& id) { all.emplace_back(id); });
        if (earlierIdentifiers) all.insert(all.end(), earlierIdentifiers->views().begin(), earlierIdentifiers->views().end());
        return all;
    });
    return out;
}

}  // namespace klavora::editor::AgentShortIdentifiers
