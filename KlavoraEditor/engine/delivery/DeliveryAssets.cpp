#include "KlavoraEditor/engine/delivery/DeliveryAssets.h"

namespace klavora::editor {

const AssetManifestEntry* AssetResolver::manifestEntry(const std::string& mediaRef) const {
    for (const auto& entry : entries)
        if (entry.id == mediaRef) return &entry;
    return nullptr;
}

std::optional<std::filesystem::path> AssetResolver::assetEntryFileURL(const std::string& mediaRef) const {
    const AssetManifestEntry* entry = manifestEntry(mediaRef);
    if (!entry) return std::nullopt;
    return entry->url;
}

std::optional<std::filesystem::path> AssetResolver::existingAssetEntryFileURL(const std::string& mediaRef) const {
    auto url = assetEntryFileURL(mediaRef);
    std::error_code ignored;
    if (!url || !std::filesystem::exists(*url, ignored)) return std::nullopt;
    return url;
}

std::map<std::string, std::filesystem::path> AssetResolver::fileURLs() const {
    std::map<std::string, std::filesystem::path> urls;
    for (const auto& entry : entries)
        if (entry.url) urls.emplace(entry.id, *entry.url);
    return urls;
}

}  // namespace klavora::editor
