#pragma once
// Short identifiers: every full identifier (as a rule a 36-character UUID) has a fixed
// 12-character short identifier; replies show its shortest prefix that is unique among what the
// session knows (at least 7 characters), and arguments accept that form back, as well as long
// enough prefixes of full identifiers and, where a caller supports it, "@name" of an earlier result.

#include "KlavoraEditor/agent/catalogue/ToolReply.h"

#include <nlohmann/json.hpp>

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace klavora::editor {

class EditorSession;

namespace AgentShortIdentifiers {

using IdentifierTable = std::vector<std::pair<std::string, std::string>>;  // (full, short)
using ResultNames = std::map<std::string, std::string>;                   // name (without "@") -> full id

// Timelines, the active timeline's tracks and their clips (with caption and link groups), the library.
std::set<std::string> knownIdentifiers(const EditorSession& session);

// The same identifiers kept compactly (one buffer), for a reply that may name things a call removed.
class IdentifierList {
public:
    IdentifierList() = default;
    explicit IdentifierList(const EditorSession& session);
    IdentifierList(const IdentifierList&) = delete;
    IdentifierList& operator=(const IdentifierList&) = delete;
    IdentifierList(IdentifierList&&) = default;
    IdentifierList& operator=(IdentifierList&&) = default;
    const std::vector<std::string_view>& views() const { return views_; }

private:
    std::string storage_;
    std::vector<std::string_view> views_;
};
// FNV-1a 64, SplitMix64 finalizer, twelve 5-bit groups in "0123456789abcdefghjkmnpqrstvwxyz".
std::string shortIdentifier(std::string_view text);
IdentifierTable shortIdentifierPairs(const std::set<std::string>& identifiers);
// Short identifier -> the length of its display form (13 means it is shown in full).
std::map<std::string, std::size_t> uniquePrefixLengths(std::vector<std::string> shortIdentifiers);
// Full identifier -> what replies show for it.
std::map<std::string, std::string> displayIdentifiers(const std::set<std::string>& identifiers);

// The full identifier a given text stands for, or the text unchanged; throws an ambiguity refusal.
std::string resolveIdentifier(const std::string& given, const std::set<std::string>& known,
                              const IdentifierTable& table, const ResultNames* names = nullptr);
// Every identifier position of a JSON value expanded (keys and list keys of the identifier vocabulary).
nlohmann::json resolveIdentifiers(const nlohmann::json& value, const std::set<std::string>& known,
                                  const IdentifierTable& table, const ResultNames* names = nullptr);
nlohmann::json resolveArgumentIds(const nlohmann::json& arguments, const EditorSession& session,
                                  const ResultNames* names = nullptr);
// One identifier an agent sent to an operation that runs outside a recipe: "@name" names an earlier
// recipe action, which such an operation never has (refused, kind notFound); short forms expand.
std::string resolveOutsideRecipe(const std::string& given, const EditorSession& session);

// Each UUID-shaped identifier of the set in the text blocks replaced by its display form.
std::vector<ToolReplyBlock> rewriteIdentifiers(const std::vector<ToolReplyBlock>& content,
                                               const std::set<std::string>& identifiers);
// The reply with the session's known identifiers (and the earlier ones) shortened.
ToolReply replyWithShortIds(const ToolReply& reply, const EditorSession& session,
                            const IdentifierList* earlierIdentifiers = nullptr);

}  // namespace AgentShortIdentifiers
}  // namespace klavora::editor
