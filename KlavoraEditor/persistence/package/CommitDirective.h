#pragma once
// One step of publishing staged members, and the `.commit` journal made of them.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace klavora::editor {

struct CommitDirective {
    enum class Kind { replace, removeCover, retire };
    Kind kind = Kind::replace;
    std::string name;

    bool operator==(const CommitDirective&) const = default;

    std::string line() const;
    static std::optional<CommitDirective> parseLine(std::string_view line);

    // Lines joined by LF, no LF after the last.
    static std::string encodeJournal(const std::vector<CommitDirective>& directives);
    // The directives in line order, or none when a line does not parse or names conflict.
    static std::optional<std::vector<CommitDirective>> parseCommitDirectives(const std::vector<std::string>& lines);
    // At least one directive replaces document.json or project.json.
    static bool publishesDocument(const std::vector<CommitDirective>& directives);
};

}  // namespace klavora::editor
