#include "KlavoraEditor/engine/delivery/DeliveryJob.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <system_error>

namespace klavora::editor {

namespace {

constexpr std::array<std::pair<DeliveryJobStatus, const char*>, 7> kStatusTexts{{
    {DeliveryJobStatus::waiting, "queued"},
    {DeliveryJobStatus::preparing, "preparing"},
    {DeliveryJobStatus::exporting, "rendering"},
    {DeliveryJobStatus::canceling, "canceling"},
    {DeliveryJobStatus::completed, "completed"},
    {DeliveryJobStatus::failed, "failed"},
    {DeliveryJobStatus::canceled, "canceled"},
}};

}  // namespace

std::string rawValue(DeliveryJobStatus status) {
    for (const auto& [value, text] : kStatusTexts) {
        if (value == status) return text;
    }
    return {};
}

std::optional<DeliveryJobStatus> deliveryJobStatus(const std::string& raw) {
    for (const auto& [value, text] : kStatusTexts) {
        if (raw == text) return value;
    }
    return std::nullopt;
}

std::string rawValue(DeliveryJobOrigin origin) { return origin == DeliveryJobOrigin::agent ? "agent" : "manual"; }

bool isActive(DeliveryJobStatus status) {
    return status == DeliveryJobStatus::waiting || status == DeliveryJobStatus::preparing ||
           status == DeliveryJobStatus::exporting || status == DeliveryJobStatus::canceling;
}

std::optional<DeliveryJobStatus> next(DeliveryJobStatus status, DeliveryJobEvent event) {
    using S = DeliveryJobStatus;
    using E = DeliveryJobEvent;
    switch (status) {
    case S::waiting:
        if (event == E::prepare) return S::preparing;
        if (event == E::cancel || event == E::cancelled) return S::canceled;
        return std::nullopt;
    case S::preparing:
    case S::exporting:
        switch (event) {
        case E::prepare: return std::nullopt;
        case E::exportFrames: return S::exporting;
        case E::cancel: return S::canceling;
        case E::complete: return S::completed;
        case E::fail: return S::failed;
        case E::cancelled: return S::canceled;
        }
        return std::nullopt;
    case S::canceling:
        switch (event) {
        case E::prepare:
        case E::exportFrames: return std::nullopt;
        case E::cancel: return S::canceling;
        case E::complete: return S::completed;
        case E::fail:
        case E::cancelled: return S::canceled;
        }
        return std::nullopt;
    case S::completed:
    case S::failed:
    case S::canceled: return std::nullopt;
    }
    return std::nullopt;
}

DeliveryQueueError DeliveryQueueError::destinationInUse(const std::string& filename) {
    return {Kind::destinationInUse, filename + " already has an export waiting or running."};
}

DeliveryQueueError DeliveryQueueError::queueFull(int limit) {
    return {Kind::queueFull, "The export queue already holds " + std::to_string(limit) +
                                 " waiting or running jobs. Let some finish, or cancel them, before queueing more."};
}

DeliveryQueueError DeliveryQueueError::shutdownTimedOut() {
    return {Kind::shutdownTimedOut, "A delivery was still running at the editor shutdown deadline."};
}

DeliveryQueueError DeliveryQueueError::draining() {
    return {Kind::draining, "The editor is shutting down, so no further delivery can start."};
}

std::string destinationKey(const std::filesystem::path& output) {
    namespace fs = std::filesystem;
    fs::path existing = fs::absolute(output).lexically_normal();
    if (existing.has_filename() == false && existing != existing.root_path()) existing = existing.parent_path();
    std::vector<fs::path> missing;
    std::error_code error;
    while (existing != existing.root_path() && !fs::exists(fs::symlink_status(existing, error))) {
        missing.insert(missing.begin(), existing.filename());
        existing = existing.parent_path();
    }
    fs::path resolved = fs::canonical(existing, error);
    if (error) resolved = existing;
    for (const auto& component : missing) resolved /= component;
    return resolved.string();  // names differing only in case are different files here
}

}  // namespace klavora::editor
