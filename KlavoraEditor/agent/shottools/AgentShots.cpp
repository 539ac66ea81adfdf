#include "KlavoraEditor/agent/shottools/AgentShots.h"

#include "KlavoraEditor/agent/router/AgentCommandRouter.h"
#include "KlavoraEditor/agent/catalogue/SchemaBuilders.h"
#include "KlavoraEditor/agent/router/AgentShortIdentifiers.h"
#include "KlavoraEditor/core/foundation/Utf8.h"
#include "KlavoraEditor/engine/session/EditorSession.h"
#include "KlavoraEditor/persistence/store/ToolRefusal.h"
#include "platform/foundation/undo_manager.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>

namespace klavora::editor::AgentShots {

namespace {


constexpr std::int64_t kPage = 20;
constexpr std::size_t kPromptLimit = 2000;

const std::map<std::string, std::set<std::string>>& actionKeys() {
    static const std::map<std::string, std::set<std::string>> keys = {
        {"list", {"action", "offset"}},
        {"get", {"action", "id"}},
        {"delete", {"action", "id"}},
        {"create", {"action", "name", "intent", "clipId"}},
        {"update", {"action", "id", "name", "intent"}},
        {"add_take", {"action", "id", "assetId"}},
        {"remove_take", {"action", "id", "assetId"}}};
    return keys;
}

nlohmann::json describedText(const std::string& description) {
    return {{"type", "string"}, {"description", description}};
}

const ShotCatalog::Shot* findShot(const ShotCatalog& catalog, const std::string& id) {
    auto it = std::find_if(catalog.shots.begin(), catalog.shots.end(), [&](const auto& shot) { return shot.id == id; });
    return it == catalog.shots.end() ? nullptr : &*it;
}

std::vector<std::string> stringList(const nlohmann::json& object, const char* key) {
    std::vector<std::string> out;
    if (auto it = object.find(key); it != object.end() && it->is_array())
        for (const auto& item : *it)
            if (item.is_string()) out.push_back(item.get<std::string>());
    return out;
}

nlohmann::json generationReply(const nlohmann::json& spec) {
    const std::string full = spec.value("prompt", std::string());
    const auto [prompt, truncated] = Utf8::leadingScalars(full, kPromptLimit);
    std::vector<std::string> references = stringList(spec, "imageURLAssetIds");
    for (const char* key : {"referenceImageAssetIds", "referenceVideoAssetIds", "referenceAudioAssetIds"}) {
        auto more = stringList(spec, key);
        references.insert(references.end(), more.begin(), more.end());
    }
    std::string jobId;
    if (auto job = spec.find("backendJobId"); job != spec.end() && job->is_string()) jobId = job->get<std::string>();
    return {{"model", spec.value("model", std::string())},
            {"prompt", std::string(prompt)},
            {"promptTruncated", truncated},
            {"jobId", jobId},
            {"referenceAssetIds", references}};
}

}  // namespace

nlohmann::json operationSchema() {
    nlohmann::json parameters = {
        {"type", "object"},
        {"properties",
         {{"action", {{"type", "string"},
                      {"enum", {"list", "get", "create", "update", "add_take", "remove_take", "delete"}}}},
          {"id", describedText("Shot UUID.")},
          {"name", {{"type", "string"}, {"maxLength", 80}}},
          {"intent", {{"type", "string"}, {"maxLength", 4096}}},
          {"clipId", describedText("create: active timeline media clip.")},
          {"assetId", describedText("Take from the library. Audition using inspect edit_preview with a replace recipe.")},
          {"offset", {{"type", "integer"}, {"minimum", 0}}}}},
        {"required", {"action"}},
        {"additionalProperties", false}};
    return serviceOperationEntry("shots", std::move(parameters));
}

bool admit(const EditorSession& session, const ToolArgs& parameters) {
    const std::string action = toolArgumentString("action", parameters);
    auto keys = actionKeys().find(action);
    if (keys == actionKeys().end()) throw ToolRefusal("Choose a shots action from the schema.");
    rejectUnknownToolArguments(parameters, keys->second, "shots");
    if (session.shotCatalogLoadError) throw ToolRefusal(*session.shotCatalogLoadError);
    return action != "list" && action != "get";
}

nlohmann::json run(EditorSession& session, const ToolArgs& parameters) {
    const std::string action = toolArgumentString("action", parameters);
    const bool changes = action != "list" && action != "get";
    std::optional<std::string> id;
    if (auto given = parameters.find("id"); given != parameters.end() && given->is_string()) id = given->get<std::string>();

    const auto manager = session.undoManager.lock();
    const auto revisionBefore = session.projectRevision;
    if (changes && manager) manager->beginUndoGrouping();
    auto closeGroup = [&] {
        if (!changes || !manager) return;
        if (session.projectRevision != revisionBefore)
            manager->setActionName(AgentCommandRouter::agentActionName(session.nextAgentEditActionName()));
        manager->endUndoGrouping();
    };
    try {
        if (action == "create") {
            const std::string clipId = AgentShortIdentifiers::resolveOutsideRecipe(toolArgumentString("clipId", parameters), session);
            const std::string name = toolArgumentString("name", parameters);
            const std::string intent = toolArgumentString("intent", parameters);
            id = session.createShot(name, intent, clipId);
        } else if (action == "update") {
            const std::string shotId = toolArgumentString("id", parameters);
            const std::string name = toolArgumentString("name", parameters);
            const std::string intent = toolArgumentString("intent", parameters);
            session.updateShotNotes(shotId, name, intent, std::nullopt);
        } else if (action == "add_take") {
            const std::string assetId = AgentShortIdentifiers::resolveOutsideRecipe(toolArgumentString("assetId", parameters), session);
            session.addTake(toolArgumentString("id", parameters), assetId);
        } else if (action == "remove_take") {
            std::string assetId = toolArgumentString("assetId", parameters);
            const auto catalog = session.currentShotCatalog().value_or(ShotCatalog{});
            // A take whose asset left the library is still removable by its recorded id.
            if (!catalog.sources.contains(assetId)) assetId = AgentShortIdentifiers::resolveOutsideRecipe(assetId, session);
            session.removeTake(toolArgumentString("id", parameters), assetId);
        } else if (action == "delete") {
            session.deleteShot(toolArgumentString("id", parameters));
        }
    } catch (...) {
        closeGroup();
        throw;
    }
    closeGroup();

    const ShotCatalog catalog = session.currentShotCatalog().value_or(ShotCatalog{});
    if (action == "list") {
        const auto offset = toolArgumentOptionalInt("offset", parameters, "shots.offset").value_or(0);
        if (offset < 0) throw ToolRefusal("offset must be zero or greater.");
        const auto total = static_cast<std::int64_t>(catalog.shots.size());
        const auto start = std::min(offset, total);
        nlohmann::json shots = nlohmann::json::array();
        for (auto i = start; i < total && i < start + kPage; ++i)
            shots.push_back(shotSummary(session, catalog.shots[static_cast<std::size_t>(i)]));
        nlohmann::json reply = {{"shots", std::move(shots)}, {"total", total}};
        if (start + kPage < total) reply["nextOffset"] = start + kPage;
        return reply;
    }
    if (action == "delete") return {{"deletedId", id.value_or("")}};
    if (!id) return nlohmann::json::object();
    const auto* shot = findShot(catalog, *id);
    if (!shot) throw ToolRefusal("That shot is unavailable.");
    return shotReply(session, catalog, *shot);
}

nlohmann::json shotSummary(const EditorSession& session, const ShotCatalog::Shot& shot) {
    return {{"id", shot.id},
            {"name", shot.name},
            {"timelineId", shot.timelineId},
            {"clipId", shot.clipId},
            {"available", session.shotClip(shot).has_value()},
            {"takes", shot.takeAssetIds.size()}};
}

nlohmann::json shotReply(const EditorSession& session, const ShotCatalog& catalog, const ShotCatalog::Shot& shot) {
    const auto clip = session.shotClip(shot);
    nlohmann::json takes = nlohmann::json::array();
    for (const std::string& assetId : shot.takeAssetIds)
        if (auto source = catalog.sources.find(assetId); source != catalog.sources.end())
            takes.push_back(takeReply(session, assetId, source->second));
    nlohmann::json reply = {{"id", shot.id},
                            {"name", shot.name},
                            {"intent", shot.intent},
                            {"timelineId", shot.timelineId},
                            {"clipId", shot.clipId},
                            {"available", clip.has_value()},
                            {"takes", std::move(takes)}};
    if (clip) reply["selectedAssetId"] = clip->mediaRef;
    return reply;
}

nlohmann::json takeReply(const EditorSession& session, const std::string& assetId, const ShotCatalog::Source& source) {
    const auto& assets = session.mediaAssetsById();
    auto asset = assets.find(assetId);
    std::error_code error;
    const bool available = asset != assets.end() && asset->second && !asset->second->url.empty() &&
                           std::filesystem::is_regular_file(asset->second->url, error);
    nlohmann::json origin = nlohmann::json::object();
    if (auto it = source.asset.find("source"); it != source.asset.end() && it->is_object()) origin = *it;
    nlohmann::json reply = {{"assetId", assetId},
                            {"name", source.asset.value("name", std::string())},
                            {"available", available},
                            {"source", origin}};
    if (source.projectPath) reply["sourceProjectPath"] = *source.projectPath;
    if (auto spec = source.asset.find("generationInput"); spec != source.asset.end() && spec->is_object())
        reply["generation"] = generationReply(*spec);
    return reply;
}

}  // namespace klavora::editor::AgentShots
