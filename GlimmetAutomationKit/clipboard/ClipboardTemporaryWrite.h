#pragma once
// A payload put on a pasteboard for a moment (so a paste keystroke can deliver it), after which
// the user gets back exactly the clipboard that was there before, unless somebody else wrote to it
// meanwhile. The change count is the proof of ownership: a count that still equals the one the
// write claimed means the payload on the pasteboard is ours and nothing newer exists.

#include "GlimmetAutomationKit/clipboard/ClipboardPayloads.h"
#include "GlimmetAutomationKit/core/DesktopActionOutcome.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

namespace glimmet {

// The change count a write on the general pasteboard claimed; never negative.
struct GeneralPasteboardWriteClaim {
    std::int64_t changeCount = 0;
    static std::optional<GeneralPasteboardWriteClaim> make(std::int64_t changeCount);
    bool operator==(const GeneralPasteboardWriteClaim&) const = default;
};
void to_json(nlohmann::json& j, const GeneralPasteboardWriteClaim& claim);
// Throws std::invalid_argument "General pasteboard change count must be nonnegative".
void from_json(const nlohmann::json& j, GeneralPasteboardWriteClaim& claim);

struct ClaimedClipboardWrite {
    ClipboardReadResult result;
    GeneralPasteboardWriteClaim claim;
};

enum class ClipboardTemporaryCleanupStatus { Restored, PreservedNewerContents, NotNeeded };
std::string rawValue(ClipboardTemporaryCleanupStatus status);
std::optional<ClipboardTemporaryCleanupStatus> cleanupStatusFrom(const std::string& raw);
std::string humanDescription(std::optional<ClipboardTemporaryCleanupStatus> status);

struct ClipboardTemporaryCleanupResult {
    ClipboardTemporaryCleanupStatus status = ClipboardTemporaryCleanupStatus::NotNeeded;
    std::optional<ClipboardReadResult> restored;  // with Restored: the first restored representation
};

class ClipboardTemporaryWriteError : public std::runtime_error {
public:
    enum class Kind { SnapshotChanged, SnapshotUnavailable, OwnershipChanged, TransactionAlreadyUsed, MutationUnproven,
                      GeneralPasteboardClaimUnavailable };
    explicit ClipboardTemporaryWriteError(Kind kind);
    Kind kind;
};

// How a transaction reaches its pasteboard.
struct ClipboardTemporaryWriteAccess {
    std::function<std::int64_t()> changeCount;
    // Writes guarded by the expected count; calls `claim` with the count the write took.
    std::function<ClipboardReadResult(const ClipboardWriteRequest&, std::int64_t expected, const std::function<void(std::int64_t)>& claim)> write;
    // Puts the snapshot back guarded by the expected count; nothing when it was empty.
    std::function<std::optional<ClipboardReadResult>(std::int64_t expected)> restore;
};

class OwnedClipboardTemporaryWriteTransaction {
public:
    OwnedClipboardTemporaryWriteTransaction(bool priorClipboardPresent, std::int64_t originalChangeCount, bool isGeneralPasteboard,
                                            ClipboardTemporaryWriteAccess access);

    bool priorClipboardPresent() const { return priorClipboardPresent_; }
    bool didMutate() const { return didMutate_; }
    // At most one write per transaction; throws ClipboardTemporaryWriteError or the write's error.
    ClipboardReadResult write(const ClipboardWriteRequest& request);
    ClaimedClipboardWrite writeWithClaim(const ClipboardWriteRequest& request);
    // Restores the prior clipboard unless something newer is there; computed once.
    ClipboardTemporaryCleanupResult cleanup();

private:
    bool priorClipboardPresent_;
    bool didMutate_ = false;
    std::int64_t originalChangeCount_;
    ClipboardTemporaryWriteAccess access_;
    bool isGeneralPasteboard_;
    std::optional<std::int64_t> claimedChangeCount_;
    bool writeAttempted_ = false;
    std::optional<ClipboardTemporaryCleanupResult> cleanupResult_;
    std::exception_ptr cleanupError_;
};

// A failed paste attempt that used a temporary write, told truthfully: whether the clipboard may
// have changed, whether the prior contents came back, and what to do before retrying.
namespace ClipboardTemporaryWriteFailure {
DesktopActionFailure make(const std::exception& error, bool didMutate, std::optional<ClipboardTemporaryCleanupStatus> cleanupStatus,
                          const std::optional<std::string>& cleanupErrorDescription,
                          const std::optional<DesktopActionFailure>& reportedFailure,
                          const std::optional<std::string>& standardErrorCode, const std::string& operation);
// When the paste input was refused after the payload had been written: the failure made again as
// an uncertain one; nothing otherwise.
std::optional<DesktopActionFailure> refusedInput(const DesktopActionFailure& failure, bool didMutate,
                                                 std::optional<ClipboardTemporaryCleanupStatus> cleanupStatus,
                                                 const std::optional<std::string>& cleanupErrorDescription);
}  // namespace ClipboardTemporaryWriteFailure

}  // namespace glimmet
