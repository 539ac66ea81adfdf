#include "KlavoraEditor/persistence/package/CommitDirective.h"

#include "KlavoraEditor/persistence/package/ProjectPackageMember.h"

#include <map>
#include <set>

namespace klavora::editor {

std::string CommitDirective::line() const {
    switch (kind) {
    case Kind::replace: return "replace:" + name;
    case Kind::removeCover: return "remove:" + name;
    case Kind::retire: return "retire:" + name;
    }
    return name;
}

std::optional<CommitDirective> CommitDirective::parseLine(std::string_view line) {
    auto take = [&](std::string_view prefix, Kind kind) -> std::optional<CommitDirective> {
        if (line.substr(0, prefix.size()) != prefix) return std::nullopt;
        return CommitDirective{kind, std::string(line.substr(prefix.size()))};
    };
    std::optional<CommitDirective> directive = take("replace:", Kind::replace);
    if (!directive) directive = take("remove:", Kind::removeCover);
    if (!directive) directive = take("retire:", Kind::retire);
    // A bare member name is a replace.
    if (!directive) directive = CommitDirective{Kind::replace, std::string(line)};
    switch (directive->kind) {
    case Kind::replace:
        if (!ProjectPackageMember::isMemberName(directive->name)) return std::nullopt;
        break;
    case Kind::removeCover:
        if (directive->name != "poster.jpg" && directive->name != "thumbnail.jpg") return std::nullopt;
        break;
    case Kind::retire:
        if (!ProjectPackageMember::isRetiredName(directive->name)) return std::nullopt;
        break;
    }
    return directive;
}

std::string CommitDirective::encodeJournal(const std::vector<CommitDirective>& directives) {
    std::string out;
    for (std::size_t i = 0; i < directives.size(); ++i) {
        if (i) out.push_back('\n');
        out += directives[i].line();
    }
    return out;
}

std::optional<std::vector<CommitDirective>> CommitDirective::parseCommitDirectives(const std::vector<std::string>& lines) {
    std::vector<CommitDirective> directives;
    std::set<std::string> names;
    std::map<const ProjectPackageMember*, int> replaces;
    std::set<const ProjectPackageMember*> replacedOrRetired, coverRemoved;
    for (const auto& text : lines) {
        auto directive = parseLine(text);
        if (!directive) return std::nullopt;
        if (!names.insert(directive->name).second) return std::nullopt;
        const auto* member = ProjectPackageMember::lookup(directive->name);
        switch (directive->kind) {
        case Kind::replace:
            // The notice for earlier builds travels as project.json beside document.json.
            if (++replaces[member] > 1 && member != &ProjectPackageMember::document()) return std::nullopt;
            if (coverRemoved.count(member)) return std::nullopt;
            replacedOrRetired.insert(member);
            break;
        case Kind::retire:
            if (coverRemoved.count(member)) return std::nullopt;
            replacedOrRetired.insert(member);
            break;
        case Kind::removeCover:
            if (replacedOrRetired.count(member)) return std::nullopt;
            coverRemoved.insert(member);
            break;
        }
        directives.push_back(std::move(*directive));
    }
    // Only document.json with project.json may share a member.
    if (replaces[&ProjectPackageMember::document()] > 2) return std::nullopt;
    return directives;
}

bool CommitDirective::publishesDocument(const std::vector<CommitDirective>& directives) {
    for (const auto& d : directives)
        if (d.kind == Kind::replace && (d.name == "document.json" || d.name == "project.json")) return true;
    return false;
}

}  // namespace klavora::editor
