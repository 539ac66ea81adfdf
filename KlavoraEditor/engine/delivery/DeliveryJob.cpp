#include "KlavoraEditor/engine/delivery/DeliveryJob.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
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

std::optional<DeliveryJobOrigin> deliveryJobOrigin(const std::string& raw) {
    if (raw == "agent") return DeliveryJobOrigin::agent;
    if (raw == "manual") return DeliveryJobOrigin::manual;
    return std::nullopt;
}

std::optional<std::string> DeliveryJob::stallMessage(Clock::time_point now) const {
    if (status != DeliveryJobStatus::exporting || !progressChangedAt) return std::nullopt;
    const double quiet = std::chrono::duration<double>(now - *progressChangedAt).count();
    if (progress >= 0.995) {
        if (quiet >= 180)
            return "No progress for 3 minutes at the end of the render, so this export has likely stopped. Cancel it and "
                   "export again.";
        return std::nullopt;
    }
    if (!rendersFrames || quiet < 180) return std::nullopt;
    const long long percent = std::llround(progress * 100);
    return "No progress for 3 minutes at " + std::to_string(percent) +
           "%, so this render has likely stopped. Cancel it and export again.";
}

bool DeliveryJob::isLive(Clock::time_point now) const {
    if (status != DeliveryJobStatus::preparing && status != DeliveryJobStatus::exporting &&
        status != DeliveryJobStatus::canceling)
        return false;
    if (status == DeliveryJobStatus::exporting && stallMessage(now)) return false;
    Clock::time_point last = createdAt;
    if (startedAt || progressChangedAt) {
        last = std::max(startedAt.value_or(Clock::time_point{}), progressChangedAt.value_or(Clock::time_point{}));
    }
    return std::chrono::duration<double>(now - last).count() < 600;
}

std::size_t DeliveryJob::warningCount(const std::optional<DeliveryRunReport>& mediaReport) const {
    const std::size_t sourceNote = sourceRecord && sourceRecord->message ? 1 : 0;
    if (klavoraReport) return sourceNote + klavoraReport->missing.size() + klavoraReport->missingLUTs.size();
    if (mediaReport)
        return sourceNote + mediaReport->offlineMediaRefs.size() + mediaReport->unprocessableMediaRefs.size() +
               mediaReport->notes.size();
    return warnings.size();
}

void applyReports(DeliveryJob& job, const DeliveryJobSettlement& settlement) {
    auto joined = [](const std::set<std::string>& refs) {
        std::string out;
        for (const auto& ref : refs) out += (out.empty() ? "" : ", ") + ref;
        return out;
    };
    if (settlement.projectReport) {
        job.klavoraReport = settlement.projectReport;
        job.warnings = settlement.projectReport->warnings();
        return;
    }
    if (!settlement.mediaReport) return;
    std::vector<std::string> lines = settlement.mediaReport->notes;
    if (!settlement.mediaReport->offlineMediaRefs.empty())
        lines.push_back("Offline media was skipped: " + joined(settlement.mediaReport->offlineMediaRefs));
    if (!settlement.mediaReport->unprocessableMediaRefs.empty())
        lines.push_back("Unprocessable media was skipped: " + joined(settlement.mediaReport->unprocessableMediaRefs));
    job.warnings.insert(job.warnings.end(), lines.begin(), lines.end());
}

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
