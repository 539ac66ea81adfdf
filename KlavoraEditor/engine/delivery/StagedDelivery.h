#pragma once
// Staged writing of a delivery: the output is written to a hidden ".partial" sibling of the
// destination, its export source record is prepared, the pre-land check runs, and only then is the
// file moved into place (without replacing what exists unless asked). A failed or cancelled run
// leaves the destination as it was and removes the staged file. Runs on the delivery's own thread.

#include "KlavoraEditor/engine/delivery/DeliveryRunCallbacks.h"
#include "KlavoraEditor/persistence/store/CancellationToken.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <utility>

namespace klavora::editor {

struct StagingDestination {
    std::filesystem::path fileURL;
    std::optional<std::filesystem::path> temporaryDirectory;

    // ".<name>-<UUID>.partial[.<ext>]" beside the destination.
    static StagingDestination make(const std::filesystem::path& destination);
    // Removes the staged file (or folder); errors are ignored.
    void discard() const;
};

// Moves the staged file to the destination. Without `replace`, an occupied destination (also one
// that appears meanwhile) throws DeliveryError destinationExists and nothing is moved.
void commitStagedFile(const std::filesystem::path& staged, const std::filesystem::path& destination, bool replace);

// The work step writes the output to the staging path; it stops with TaskCancelled when the token is
// cancelled. Returns when the output is in place and recorded.
void runStagedDelivery(const std::filesystem::path& destination, bool overwriteExisting,
                       const std::function<void()>& preLandCheck, const DeliveryRunCallbacks& callbacks,
                       const std::function<void(const std::filesystem::path& staging, const CancellationToken&)>& work);

template <class Result, class Work>
Result runStagedDeliveryReturning(const std::filesystem::path& destination, bool overwriteExisting,
                                  const std::function<void()>& preLandCheck, const DeliveryRunCallbacks& callbacks,
                                  Work work) {
    std::optional<Result> result;
    runStagedDelivery(destination, overwriteExisting, preLandCheck, callbacks,
                      [&](const std::filesystem::path& staging, const CancellationToken& token) { result = work(staging, token); });
    return std::move(*result);
}

}  // namespace klavora::editor
