#include "KlavoraEditor/engine/session/ShotCatalog.h"

#include "KlavoraEditor/core/model/UnicodeText.h"

#include <algorithm>
#include <cctype>
#include <set>

namespace klavora::editor {

namespace {

constexpr const char* kUnsupported = "These shot notes need a compatible editor or exceed the supported size.";
constexpr const char* kInvalidShot = "The shot notes contain an invalid name, clip link or take.";
constexpr const char* kInvalidSources = "The saved take sources are invalid.";

bool isUuid(const std::string& text) {
    if (text.size() != 36) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? text[i] != '-' : !std::isxdigit(static_cast<unsigned char>(text[i]))) return false;
    }
    return true;
}

// Non-empty, at most 256 bytes, letters, digits and a few separators.
bool isIdentifier(const std::string& text) {
    return !text.empty() && text.size() <= 256 && std::all_of(text.begin(), text.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == '.' || c == ':';
    });
}

bool validName(const std::string& name) {
    return !name.empty() && trimWhitespaceAndNewlines(name) == name && userPerceivedLength(name) <= 80 &&
           !containsControlCharacter(name) && !containsLineBreak(name);
}

} // namespace

nlohmann::json ShotCatalog::toJson() const {
    nlohmann::json shotList = nlohmann::json::array();
    for (const Shot& shot : shots) {
        shotList.push_back({{"id", shot.id},
                            {"name", shot.name},
                            {"intent", shot.intent},
                            {"timelineId", shot.timelineId},
                            {"clipId", shot.clipId},
                            {"takeAssetIds", shot.takeAssetIds}});
    }
    nlohmann::json sourceMap = nlohmann::json::object();
    for (const auto& [id, source] : sources) {
        nlohmann::json entry = {{"asset", source.asset}};
        if (source.projectPath) entry["projectPath"] = *source.projectPath;
        sourceMap[id] = std::move(entry);
    }
    return {{"version", version}, {"shots", std::move(shotList)}, {"sources", std::move(sourceMap)}};
}

ShotCatalog ShotCatalog::fromJson(const nlohmann::json& json) {
    try {
        ShotCatalog catalog;
        catalog.version = json.at("version").get<int64_t>();
        for (const auto& item : json.at("shots")) {
            catalog.shots.push_back({item.at("id").get<std::string>(), item.at("name").get<std::string>(),
                                     item.at("intent").get<std::string>(), item.at("timelineId").get<std::string>(),
                                     item.at("clipId").get<std::string>(),
                                     item.at("takeAssetIds").get<std::vector<std::string>>()});
        }
        for (const auto& [id, item] : json.at("sources").items()) {
            Source source{item.at("asset"), std::nullopt};
            if (item.contains("projectPath") && !item["projectPath"].is_null())
                source.projectPath = item["projectPath"].get<std::string>();
            catalog.sources.emplace(id, std::move(source));
        }
        return catalog;
    } catch (const nlohmann::json::exception&) {
        throw ShotCatalogIssue(kUnsupported);
    }
}

void ShotCatalog::pruneSources() {
    std::set<std::string> used;
    for (const Shot& shot : shots) used.insert(shot.takeAssetIds.begin(), shot.takeAssetIds.end());
    std::erase_if(sources, [&](const auto& entry) { return !used.count(entry.first); });
}

std::string ShotCatalog::encoded() const {
    if (version != 1 || shots.size() > kMaxShots || sources.size() > kMaxSources) throw ShotCatalogIssue(kUnsupported);
    std::set<std::string> ids;
    std::set<std::pair<std::string, std::string>> clips;
    for (const Shot& shot : shots) {
        const bool ok = isUuid(shot.id) && ids.insert(shot.id).second && validName(shot.name) &&
                        userPerceivedLength(shot.intent) <= 4096 && shot.intent.find('\0') == std::string::npos &&
                        isIdentifier(shot.timelineId) && isIdentifier(shot.clipId) &&
                        clips.insert({shot.timelineId, shot.clipId}).second && shot.takeAssetIds.size() <= kMaxTakes &&
                        std::set<std::string>(shot.takeAssetIds.begin(), shot.takeAssetIds.end()).size() ==
                            shot.takeAssetIds.size() &&
                        std::all_of(shot.takeAssetIds.begin(), shot.takeAssetIds.end(),
                                    [&](const std::string& id) { return sources.count(id) > 0; });
        if (!ok) throw ShotCatalogIssue(kInvalidShot);
    }
    for (const auto& [id, source] : sources) {
        const bool ok = source.asset.is_object() && source.asset.value("id", std::string()) == id &&
                        !source.asset.contains("folderId") && source.asset.value("name", std::string()).size() <= 8192 &&
                        (!source.projectPath || (source.projectPath->size() <= 16384 && !source.projectPath->empty() &&
                                                 source.projectPath->front() == '/' &&
                                                 source.projectPath->find('\0') == std::string::npos));
        if (!ok) throw ShotCatalogIssue(kInvalidSources);
    }
    std::string bytes = toJson().dump();  // nlohmann::json keeps object keys sorted
    if (bytes.size() > kMaxBytes) throw ShotCatalogIssue("Shot notes exceed the 4 MiB limit.");
    return bytes;
}

} // namespace klavora::editor
