#include "KlavoraEditor/persistence/package/ProjectPackageMember.h"

#include "KlavoraEditor/core/foundation/Sha256.h"

#include <array>

namespace klavora::editor {

std::vector<std::string> ProjectPackageMember::names() const {
    std::vector<std::string> out{name};
    out.insert(out.end(), retiredNames.begin(), retiredNames.end());
    return out;
}

const std::vector<ProjectPackageMember>& ProjectPackageMember::all() {
    static const std::vector<ProjectPackageMember> table{
        {"document.json", {"project.json"}, 268'435'456},
        {"library.json", {"media.json"}, 268'435'456},
        {"generation-log.json", {}, 268'435'456},
        {"poster.jpg", {"thumbnail.jpg"}, 67'108'864},
        {"shot-takes.json", {}, 4'194'304},
    };
    return table;
}

const ProjectPackageMember& ProjectPackageMember::document() { return all()[0]; }
const ProjectPackageMember& ProjectPackageMember::library() { return all()[1]; }
const ProjectPackageMember& ProjectPackageMember::generationLog() { return all()[2]; }
const ProjectPackageMember& ProjectPackageMember::poster() { return all()[3]; }
const ProjectPackageMember& ProjectPackageMember::shotTakes() { return all()[4]; }

const ProjectPackageMember* ProjectPackageMember::lookup(std::string_view fileName) {
    for (const auto& member : all()) {
        if (member.name == fileName) return &member;
        for (const auto& retired : member.retiredNames)
            if (retired == fileName) return &member;
    }
    return nullptr;
}

bool ProjectPackageMember::isRetiredName(std::string_view fileName) {
    for (const auto& member : all())
        for (const auto& retired : member.retiredNames)
            if (retired == fileName) return true;
    return false;
}

std::optional<std::int64_t> ProjectPackageMember::sizeLimit(std::string_view fileName) {
    if (const auto* member = lookup(fileName)) return member->byteLimit;
    return std::nullopt;
}

bool isSafeEntryName(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

namespace {
constexpr std::string_view kUnreadableInfix = "-unreadable-";
constexpr std::array<std::string_view, 4> kRecoveryStems{"library", "media", "generation-log", "shot-takes"};
}  // namespace

std::string recoveryCopyName(std::string_view fileName, std::string_view digest) {
    auto dot = fileName.rfind('.');
    std::string_view stem = dot == std::string_view::npos || dot == 0 ? fileName : fileName.substr(0, dot);
    return std::string(stem) + std::string(kUnreadableInfix) + std::string(digest) + ".json";
}

std::optional<std::string> recoveryCopyDigest(std::string_view fileName) {
    constexpr std::string_view suffix = ".json";
    for (auto stem : kRecoveryStems) {
        std::string prefix = std::string(stem) + std::string(kUnreadableInfix);
        if (fileName.size() != prefix.size() + 64 + suffix.size()) continue;
        if (fileName.substr(0, prefix.size()) != prefix) continue;
        if (fileName.substr(fileName.size() - suffix.size()) != suffix) continue;
        auto digest = fileName.substr(prefix.size(), 64);
        if (Sha256::isHexDigest(digest)) return std::string(digest);
    }
    return std::nullopt;
}

}  // namespace klavora::editor
