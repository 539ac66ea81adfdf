#include "KlavoraEditor/engine/delivery/StagedDelivery.h"

#include "KlavoraEditor/core/model/Uuid.h"
#include "KlavoraEditor/engine/delivery/DeliveryErrors.h"
#include "KlavoraEditor/engine/delivery/ExportSourceRecord.h"
#include "KlavoraEditor/engine/delivery/SharedOutputReservation.h"
#include "platform/fs/fs.h"

#include <algorithm>
#include <cctype>
#include <system_error>

namespace klavora::editor {

namespace fs = std::filesystem;

StagingDestination StagingDestination::make(const fs::path& destination) {
    std::string uuid = makeUuidString();
    std::transform(uuid.begin(), uuid.end(), uuid.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    const fs::path name = destination.filename();
    std::string staged = "." + name.stem().string() + "-" + uuid + ".partial";
    if (name.has_extension()) staged += name.extension().string();
    return {destination.parent_path() / staged, std::nullopt};
}

void StagingDestination::discard() const {
    std::error_code ignored;
    if (temporaryDirectory) {
        fs::remove_all(*temporaryDirectory, ignored);
    } else {
        fs::remove(fileURL, ignored);
    }
}

void commitStagedFile(const fs::path& staged, const fs::path& destination, bool replace) {
    std::error_code ec;
    const bool occupied = fs::exists(fs::symlink_status(destination, ec));
    if (occupied && !replace) throw DeliveryError(DeliveryError::Kind::destinationExists);
    platform::fs::fsync_path(staged);
    if (occupied) {
        fs::rename(staged, destination);
    } else {
        try {
            platform::fs::rename_noreplace(staged, destination);
        } catch (const std::system_error& error) {
            if (error.code() != std::errc::file_exists) throw;
            if (!replace) throw DeliveryError(DeliveryError::Kind::destinationExists);
            fs::rename(staged, destination);
        }
    }
    // The move itself must survive a crash.
    try {
        platform::fs::fsync_path(destination.parent_path().empty() ? fs::path(".") : destination.parent_path());
    } catch (const std::system_error&) {
    }
}

void runStagedDelivery(const fs::path& destination, bool overwriteExisting, const std::function<void()>& preLandCheck,
                       const DeliveryRunCallbacks& callbacks,
                       const std::function<void(const fs::path& staging, const CancellationToken&)>& work) {
    callbacks.checkCancellation();
    // Other processes of the user (the main application's writers among them) see the claim.
    std::unique_ptr<SharedOutputReservation> reservation;
    if (const auto& folder = SharedOutputReservation::processFolder())
        reservation = SharedOutputReservation::acquire(destination, std::nullopt, *folder);
    const StagingDestination staging = StagingDestination::make(destination);
    std::optional<ExportSourceRecord> record;
    try {
        CancellationToken workCancellation;
        callbacks.installCancellation([workCancellation] { workCancellation.cancel(); });
        work(staging.fileURL, workCancellation);
        callbacks.clearCancellation();
        callbacks.checkCancellation();
        if (callbacks.exportSource) {
            if (callbacks.sourceActivity) callbacks.sourceActivity();
            CancellationToken recordCancellation;
            callbacks.installCancellation([recordCancellation] { recordCancellation.cancel(); });
            try {
                record = callbacks.exportSource->makeRecord(staging.fileURL, destination, callbacks.sourceActivity,
                                                            recordCancellation);
            } catch (const TaskCancelled&) {
                throw;
            } catch (const std::exception& error) {
                if (callbacks.recordSourceOutcome) callbacks.recordSourceOutcome(ExportSourceOutcome::notPrepared(error.what()));
            }
            callbacks.clearCancellation();
            callbacks.checkCancellation();
        }
        if (preLandCheck) preLandCheck();
        callbacks.checkCancellation();
        if (reservation) reservation->verify(destination);
        commitStagedFile(staging.fileURL, destination, overwriteExisting);
    } catch (...) {
        callbacks.clearCancellation();
        staging.discard();
        throw;
    }
    callbacks.markOutputCommitted();
    if (record && callbacks.recordSourceOutcome) callbacks.recordSourceOutcome(recordExportSource(*record, destination));
    staging.discard();
}

}  // namespace klavora::editor
