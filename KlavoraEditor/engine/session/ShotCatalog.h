#pragma once
// Shot notes and takes of a project ("shot-takes.json"): shots that annotate media clips, with the
// alternative library media (takes) that could fill them and a snapshot of each take's library entry.

#include "KlavoraEditor/persistence/store/ShotCatalogIssue.h"

#include <nlohmann/json.hpp>

#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace klavora::editor {

struct ShotCatalog {
    static constexpr std::size_t kMaxShots = 512;
    static constexpr std::size_t kMaxSources = 2048;
    static constexpr std::size_t kMaxTakes = 32;
    static constexpr std::size_t kMaxBytes = 4 * 1024 * 1024;

    struct Shot {
        std::string id;
        std::string name;
        std::string intent;
        std::string timelineId;
        std::string clipId;
        std::vector<std::string> takeAssetIds;
        bool operator==(const Shot&) const = default;
    };
    struct Source {
        nlohmann::json asset;  // the take's library entry as it was when first used
        std::optional<std::string> projectPath;
        bool operator==(const Source&) const = default;
    };

    int64_t version = 1;
    std::vector<Shot> shots;
    std::map<std::string, Source> sources;
    bool operator==(const ShotCatalog&) const = default;

    // Validates, then the JSON bytes with sorted keys; throws ShotCatalogIssue.
    std::string encoded() const;
    // Keeps only the sources of assets some shot lists as a take.
    void pruneSources();

    nlohmann::json toJson() const;
    // Throws ShotCatalogIssue for a document that is not a catalogue.
    static ShotCatalog fromJson(const nlohmann::json& json);
};

} // namespace klavora::editor
