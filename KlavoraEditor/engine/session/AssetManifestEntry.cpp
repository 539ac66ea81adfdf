#include "KlavoraEditor/engine/session/AssetManifestEntry.h"
#include "KlavoraEditor/engine/session/SessionFiles.h"

#include "KlavoraEditor/persistence/document/LibraryRestore.h"
#include "platform/fs/fs.h"


namespace klavora::editor {

namespace {

const std::set<std::string>& knownEntryKeys() {
    static const std::set<std::string> keys = {
        "id",        "name",        "type",        "source",          "duration",         "generationInput",
        "sourceWidth", "sourceHeight", "sourceFPS", "hasAudio",        "folderId",         "cachedRemoteURL",
        "cachedRemoteURLExpiresAt", "generationStatus", "importInput", "smoothing"};
    return keys;
}

// The path below the project folder, compared on whole components of the normalised paths.
std::optional<std::string> relativeInside(const std::filesystem::path& project, const std::filesystem::path& file) {
    const auto base = project.lexically_normal();
    const auto inner = file.lexically_normal();
    auto it = inner.begin();
    for (const auto& part : base) {
        if (part.empty()) continue;  // a trailing separator
        if (it == inner.end() || *it != part) return std::nullopt;
        ++it;
    }
    std::filesystem::path rest;
    for (; it != inner.end(); ++it) rest /= *it;
    if (rest.empty()) return std::nullopt;
    return rest.generic_string();
}

nlohmann::json smoothingJson(const AssetSmoothing& record) {
    return {{"sourceMediaId", record.sourceMediaId}, {"leadFrames", record.leadFrames},
            {"tailFrames", record.tailFrames},       {"fps", record.fps},
            {"frameRate", record.frameRate}};
}

template <class T>
std::optional<T> optionalMember(const nlohmann::json& json, const char* key) {
    auto it = json.find(key);
    if (it == json.end() || it->is_null()) return std::nullopt;
    try {
        return it->get<T>();
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
}

std::optional<double> finiteNumber(const nlohmann::json& json, const char* key) {
    auto it = json.find(key);
    if (it == json.end() || !it->is_number()) return std::nullopt;
    return it->get<double>();
}

void readGenerationStatus(LibraryAsset& asset, const std::string& text) {
    using Stage = LibraryAsset::GenerationStage;
    if (text == "preparing") asset.generationStatus = Stage::preparing;
    else if (text == "generating") asset.generationStatus = Stage::generating;
    else if (text == "downloading") asset.generationStatus = Stage::downloading;
    else if (text == "rendering") asset.generationStatus = Stage::rendering;
    else if (text.rfind("failed", 0) == 0) {
        asset.generationStatus = Stage::failed;
        const auto colon = text.find(": ");
        asset.generationFailure = colon == std::string::npos ? std::string() : text.substr(colon + 2);
    }
}

} // namespace

std::optional<std::string> generationStatusText(const LibraryAsset& asset) {
    using Stage = LibraryAsset::GenerationStage;
    switch (asset.generationStatus) {
    case Stage::none: return std::nullopt;
    case Stage::preparing: return "preparing";
    case Stage::generating: return "generating";
    case Stage::downloading: return "downloading";
    case Stage::rendering: return "rendering";
    case Stage::failed: return asset.generationFailure.empty() ? "failed" : "failed: " + asset.generationFailure;
    }
    return std::nullopt;
}

nlohmann::json manifestEntry(const LibraryAsset& asset, const std::optional<std::filesystem::path>& projectURL) {
    nlohmann::json entry = {{"id", asset.id}, {"name", asset.name}, {"type", std::string(mediaKindString(asset.type))}};
    std::optional<std::string> relative;
    if (projectURL) relative = relativeInside(*projectURL, asset.url);
    if (relative) {
        entry["source"] = {{"project", {{"relativePath", *relative}}}};
    } else {
        entry["source"] = {{"external", {{"absolutePath", asset.url.lexically_normal().string()}}}};
    }
    entry["duration"] = asset.durationSeconds;
    if (asset.generationInputRecord) entry["generationInput"] = *asset.generationInputRecord;
    if (asset.sourceWidth) entry["sourceWidth"] = *asset.sourceWidth;
    if (asset.sourceHeight) entry["sourceHeight"] = *asset.sourceHeight;
    if (asset.sourceFPS) entry["sourceFPS"] = *asset.sourceFPS;
    entry["hasAudio"] = asset.hasAudio;
    if (asset.folderId) entry["folderId"] = *asset.folderId;
    if (asset.cachedRemoteURL) entry["cachedRemoteURL"] = *asset.cachedRemoteURL;
    if (asset.cachedRemoteURLExpiresAt) entry["cachedRemoteURLExpiresAt"] = *asset.cachedRemoteURLExpiresAt;
    if (auto status = generationStatusText(asset)) entry["generationStatus"] = *status;
    if (asset.importInput) {
        nlohmann::json input = nlohmann::json::object();
        if (asset.importInput->sourceURL) input["sourceURL"] = *asset.importInput->sourceURL;
        if (asset.importInput->sourcePath) input["sourcePath"] = *asset.importInput->sourcePath;
        if (asset.importInput->createdAt) input["createdAt"] = *asset.importInput->createdAt;
        entry["importInput"] = std::move(input);
    }
    if (asset.smoothing) entry["smoothing"] = smoothingJson(*asset.smoothing);
    return entry;
}

nlohmann::json mergedManifestEntry(const nlohmann::json& stored, nlohmann::json fresh) {
    if (!stored.is_object()) return fresh;
    for (const auto& [key, value] : stored.items()) {
        if (!knownEntryKeys().count(key) && !fresh.contains(key)) fresh[key] = value;
    }
    return fresh;
}

std::shared_ptr<LibraryAsset> libraryAssetFromEntry(const nlohmann::json& entry,
                                                    const std::optional<std::filesystem::path>& package) {
    if (!entry.is_object()) return nullptr;
    auto id = optionalMember<std::string>(entry, "id");
    if (!id || id->empty()) return nullptr;
    auto asset = std::make_shared<LibraryAsset>();
    asset->id = *id;
    asset->name = optionalMember<std::string>(entry, "name").value_or("");
    if (auto type = optionalMember<std::string>(entry, "type")) {
        if (auto kind = mediaKindFromString(*type)) asset->type = *kind;
    }
    if (auto url = LibraryRestore::entryFileURL(entry, package)) asset->url = *url;
    asset->durationSeconds = finiteNumber(entry, "duration").value_or(0);
    asset->sourceWidth = optionalMember<int64_t>(entry, "sourceWidth");
    asset->sourceHeight = optionalMember<int64_t>(entry, "sourceHeight");
    asset->sourceFPS = finiteNumber(entry, "sourceFPS");
    asset->hasAudio = optionalMember<bool>(entry, "hasAudio").value_or(false);
    asset->folderId = optionalMember<std::string>(entry, "folderId");
    asset->cachedRemoteURL = optionalMember<std::string>(entry, "cachedRemoteURL");
    asset->cachedRemoteURLExpiresAt = finiteNumber(entry, "cachedRemoteURLExpiresAt");
    if (auto status = optionalMember<std::string>(entry, "generationStatus")) readGenerationStatus(*asset, *status);
    if (auto input = entry.find("generationInput"); input != entry.end() && input->is_object()) {
        asset->generationInputRecord = *input;
        GenerationSpec spec;
        spec.model = input->value("model", std::string());
        spec.createdAt = finiteNumber(*input, "createdAt");
        asset->generationInput = spec;
    }
    if (auto input = entry.find("importInput"); input != entry.end() && input->is_object()) {
        AssetIntakeInput intake;
        intake.sourceURL = optionalMember<std::string>(*input, "sourceURL");
        intake.sourcePath = optionalMember<std::string>(*input, "sourcePath");
        intake.createdAt = finiteNumber(*input, "createdAt");
        asset->importInput = intake;
    }
    if (auto smoothing = entry.find("smoothing"); smoothing != entry.end() && smoothing->is_object()) {
        AssetSmoothing record;
        record.sourceMediaId = smoothing->value("sourceMediaId", std::string());
        record.leadFrames = optionalMember<int64_t>(*smoothing, "leadFrames").value_or(0);
        record.tailFrames = optionalMember<int64_t>(*smoothing, "tailFrames").value_or(0);
        record.fps = optionalMember<int64_t>(*smoothing, "fps").value_or(0);
        record.frameRate = optionalMember<int64_t>(*smoothing, "frameRate").value_or(0);
        asset->smoothing = record;
    }
    return asset;
}

std::set<std::string> missingManifestEntryIds(const nlohmann::json& entries,
                                              const std::optional<std::filesystem::path>& package) {
    std::set<std::string> missing;
    if (!entries.is_array()) return missing;
    for (const auto& entry : entries) {
        if (!entry.is_object()) continue;
        auto id = optionalMember<std::string>(entry, "id");
        if (!id) continue;
        auto url = LibraryRestore::entryFileURL(entry, package);
        if (!url || !fileExists(*url)) missing.insert(*id);
    }
    return missing;
}

const nlohmann::json& manifestEntries(const std::optional<nlohmann::json>& manifest) {
    static const nlohmann::json empty = nlohmann::json::array();
    if (!manifest) return empty;
    auto it = manifest->find("entries");
    return it != manifest->end() && it->is_array() ? *it : empty;
}

} // namespace klavora::editor
