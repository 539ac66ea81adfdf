#pragma once
// What became of an export's source record: "recorded" with the record's path, or "unavailable",
// each with an optional note for the user.

#include <optional>
#include <string>

namespace klavora::editor {

struct ExportSourceOutcome {
    std::string status;
    std::optional<std::string> path;
    std::optional<std::string> message;
    bool operator==(const ExportSourceOutcome&) const = default;

    static constexpr const char* kChangedSources =
        "Source files changed after this export was queued. Its edit snapshot is retained, but the rendered source "
        "cannot be confirmed as an approved revision.";
    static ExportSourceOutcome recorded(std::string path, bool sourcesChanged) {
        return {"recorded", std::move(path), sourcesChanged ? std::optional<std::string>(kChangedSources) : std::nullopt};
    }
    static ExportSourceOutcome notSaved(const std::string& reason) {
        return {"unavailable", std::nullopt, "The output completed, but its source record could not be saved: " + reason};
    }
    static ExportSourceOutcome notPrepared(const std::string& reason) {
        return {"unavailable", std::nullopt, "The export source record could not be prepared: " + reason};
    }
};

}  // namespace klavora::editor
