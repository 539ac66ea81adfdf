#pragma once
// One export in the delivery queue and the small values around it: statuses and their
// transitions, who started a job, the receipt of a submission, the queue's refusals, and the key
// by which two output locations count as the same file.

#include "KlavoraEditor/engine/delivery/DeliveryCheckValues.h"
#include "KlavoraEditor/engine/delivery/DeliveryRequests.h"
#include "KlavoraEditor/engine/delivery/DeliveryRunReport.h"
#include "KlavoraEditor/engine/delivery/ExportSourceOutcome.h"
#include "KlavoraEditor/persistence/packagefiles/PackageWriterReport.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace klavora::editor {

enum class DeliveryJobStatus { waiting, preparing, exporting, canceling, completed, failed, canceled };
enum class DeliveryJobEvent { prepare, exportFrames, cancel, complete, fail, cancelled };
enum class DeliveryJobOrigin { manual, agent };

// "queued", "preparing", "rendering", ... as the agent tools report them.
std::string rawValue(DeliveryJobStatus status);
std::optional<DeliveryJobStatus> deliveryJobStatus(const std::string& raw);
std::string rawValue(DeliveryJobOrigin origin);
std::optional<DeliveryJobOrigin> deliveryJobOrigin(const std::string& raw);
bool isActive(DeliveryJobStatus status);
// The status after the event, none when the event is refused.
std::optional<DeliveryJobStatus> next(DeliveryJobStatus status, DeliveryJobEvent event);

struct DeliverySubmission {
    std::string jobID;
    bool started = false;
    int queuePosition = 0;  // 1-based among waiting jobs, 0 when started
};

class DeliveryQueueError : public std::runtime_error {
public:
    enum class Kind { destinationInUse, queueFull, shutdownTimedOut, draining };
    static DeliveryQueueError destinationInUse(const std::string& filename);
    static DeliveryQueueError queueFull(int limit);
    static DeliveryQueueError shutdownTimedOut();
    static DeliveryQueueError draining();
    Kind kind() const { return kind_; }

private:
    DeliveryQueueError(Kind kind, const std::string& message) : std::runtime_error(message), kind_(kind) {}
    Kind kind_;
};

struct DeliveryJob {
    using Clock = std::chrono::system_clock;

    std::string id;
    std::string projectID;
    std::string filename;
    DeliveryJobOrigin source = DeliveryJobOrigin::manual;
    std::filesystem::path outputURL;
    Clock::time_point createdAt{};
    DeliveryJobStatus status = DeliveryJobStatus::waiting;
    double progress = 0;
    std::optional<std::string> error;
    std::vector<std::string> warnings;
    std::optional<PackageWriterReport> klavoraReport;
    std::optional<DeliveryCheckState> check;
    std::optional<Clock::time_point> progressChangedAt;
    std::optional<Clock::time_point> startedAt;
    std::optional<ExportSourceOutcome> sourceRecord;
    std::optional<DeliveryMediaDetails> mediaDetails;
    bool rendersFrames = false;

    // A running export that stopped moving: the message for the user, none while it moves.
    std::optional<std::string> stallMessage(Clock::time_point now) const;
    // A running job that still shows signs of life (not stalled, active within 600 s).
    bool isLive(Clock::time_point now) const;
    // The number of warnings the finished-export notification names.
    std::size_t warningCount(const std::optional<DeliveryRunReport>& mediaReport) const;
};

// The final outcome of one run, handed to the ledger's settle operation.
struct DeliveryJobSettlement {
    DeliveryJobStatus status = DeliveryJobStatus::failed;
    double progress = 0;
    std::optional<std::string> error;
    std::optional<DeliveryRunReport> mediaReport;
    std::optional<PackageWriterReport> projectReport;
    std::optional<ExportSourceOutcome> sourceRecord;
};

// A project report's warnings replace the job's; a media report's notes and skipped media are added.
void applyReports(DeliveryJob& job, const DeliveryJobSettlement& settlement);

// The comparison key of an output location: the nearest existing ancestor with its symbolic links
// resolved, the missing components as written. Case is kept: "A.mp4" and "a.mp4" are two files.
std::string destinationKey(const std::filesystem::path& output);

}  // namespace klavora::editor
