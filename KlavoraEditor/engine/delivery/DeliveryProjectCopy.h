#pragma once
// The run of a job that writes an editable project copy: collects the copy's media into a new
// package away from the main thread, runs the verification step and the queue's destination
// check once everything is staged, and publishes only when both pass.

#include "KlavoraEditor/engine/delivery/DeliveryQueue.h"
#include "KlavoraEditor/persistence/package/ProjectFormat.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <functional>
#include <optional>

namespace klavora::editor {

struct DeliveryProjectCopy {
    ProjectFormat project;
    nlohmann::json generationLog;
    nlohmann::json library;  // the media manifest
    std::optional<nlohmann::json> shotCatalog;
    std::filesystem::path destination;
    // The package the project's own (package-relative) media is copied from; none for an exact copy.
    std::optional<std::filesystem::path> sourcePackage;
    bool replaceExisting = false;
    bool byAgent = false;
    std::optional<std::string> projectId;
    // Runs off the main thread after collecting and the destination checks; throwing stops the copy unpublished.
    std::function<void()> verify;
    // Runs on the main thread just before publishing (for example the destination guard).
    std::function<void()> destinationCheck;

    // The job's work for `queue`, for the job with this id.
    DeliveryQueue::Work work(std::weak_ptr<DeliveryQueue> queue, const std::string& jobID) const;
};

}  // namespace klavora::editor
