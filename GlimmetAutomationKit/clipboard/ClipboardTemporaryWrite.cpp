#include "GlimmetAutomationKit/clipboard/ClipboardTemporaryWrite.h"

#include <nlohmann/json.hpp>

namespace glimmet {
namespace {

using O = DesktopActionOutcome;

std::string temporaryWriteMessage(ClipboardTemporaryWriteError::Kind kind) {
    using K = ClipboardTemporaryWriteError::Kind;
    switch (kind) {
        case K::SnapshotChanged: return "The clipboard changed while preparing a temporary write; no temporary payload was written.";
        case K::SnapshotUnavailable: return "The complete prior clipboard could not be read; no temporary payload was written.";
        case K::OwnershipChanged:
            return "The clipboard changed outside this transaction; automatic writes stopped to preserve newer contents.";
        case K::TransactionAlreadyUsed: return "This temporary clipboard transaction has already been used.";
        case K::MutationUnproven: return "The temporary clipboard write returned without an ownership receipt.";
        case K::GeneralPasteboardClaimUnavailable:
            return "This transaction cannot provide a General pasteboard input claim; no temporary payload was written.";
    }
    return "";
}

}  // namespace

std::optional<GeneralPasteboardWriteClaim> GeneralPasteboardWriteClaim::make(std::int64_t changeCount) {
    if (changeCount < 0) return std::nullopt;
    return GeneralPasteboardWriteClaim{changeCount};
}

void to_json(nlohmann::json& j, const GeneralPasteboardWriteClaim& claim) { j = {{"changeCount", claim.changeCount}}; }

void from_json(const nlohmann::json& j, GeneralPasteboardWriteClaim& claim) {
    auto count = j.at("changeCount").get<std::int64_t>();
    if (count < 0) throw std::invalid_argument("General pasteboard change count must be nonnegative");
    claim.changeCount = count;
}

std::string rawValue(ClipboardTemporaryCleanupStatus status) {
    switch (status) {
        case ClipboardTemporaryCleanupStatus::Restored: return "restored";
        case ClipboardTemporaryCleanupStatus::PreservedNewerContents: return "preserved_newer_contents";
        case ClipboardTemporaryCleanupStatus::NotNeeded: return "not_needed";
    }
    return "";
}

std::optional<ClipboardTemporaryCleanupStatus> cleanupStatusFrom(const std::string& raw) {
    for (auto s : {ClipboardTemporaryCleanupStatus::Restored, ClipboardTemporaryCleanupStatus::PreservedNewerContents,
                   ClipboardTemporaryCleanupStatus::NotNeeded})
        if (rawValue(s) == raw) return s;
    return std::nullopt;
}

std::string humanDescription(std::optional<ClipboardTemporaryCleanupStatus> status) {
    if (!status) return "Clipboard cleanup status was not reported.";
    switch (*status) {
        case ClipboardTemporaryCleanupStatus::Restored: return "Clipboard restored.";
        case ClipboardTemporaryCleanupStatus::PreservedNewerContents: return "Newer clipboard contents preserved.";
        case ClipboardTemporaryCleanupStatus::NotNeeded: return "Clipboard cleanup was not needed.";
    }
    return "";
}

ClipboardTemporaryWriteError::ClipboardTemporaryWriteError(Kind kind) : std::runtime_error(temporaryWriteMessage(kind)), kind(kind) {}

OwnedClipboardTemporaryWriteTransaction::OwnedClipboardTemporaryWriteTransaction(bool priorClipboardPresent, std::int64_t originalChangeCount,
                                                                                 bool isGeneralPasteboard, ClipboardTemporaryWriteAccess access)
    : priorClipboardPresent_(priorClipboardPresent), originalChangeCount_(originalChangeCount), access_(std::move(access)),
      isGeneralPasteboard_(isGeneralPasteboard) {}

ClipboardReadResult OwnedClipboardTemporaryWriteTransaction::write(const ClipboardWriteRequest& request) {
    using E = ClipboardTemporaryWriteError;
    if (writeAttempted_ || cleanupResult_ || cleanupError_) throw E(E::Kind::TransactionAlreadyUsed);
    writeAttempted_ = true;
    auto expected = access_.changeCount();
    if (expected != originalChangeCount_) throw E(E::Kind::SnapshotChanged);
    auto result = access_.write(request, expected, [this](std::int64_t claimed) {
        claimedChangeCount_ = claimed;
        didMutate_ = true;
    });
    if (!claimedChangeCount_) throw E(E::Kind::MutationUnproven);
    if (access_.changeCount() != *claimedChangeCount_) throw E(E::Kind::OwnershipChanged);
    return result;
}

ClaimedClipboardWrite OwnedClipboardTemporaryWriteTransaction::writeWithClaim(const ClipboardWriteRequest& request) {
    using E = ClipboardTemporaryWriteError;
    if (!isGeneralPasteboard_) throw E(E::Kind::GeneralPasteboardClaimUnavailable);
    auto result = write(request);
    auto claim = claimedChangeCount_ ? GeneralPasteboardWriteClaim::make(*claimedChangeCount_) : std::nullopt;
    if (!claim) throw E(E::Kind::MutationUnproven);
    return {std::move(result), *claim};
}

ClipboardTemporaryCleanupResult OwnedClipboardTemporaryWriteTransaction::cleanup() {
    if (cleanupError_) std::rethrow_exception(cleanupError_);
    if (cleanupResult_) return *cleanupResult_;
    using S = ClipboardTemporaryCleanupStatus;
    try {
        if (!claimedChangeCount_) {
            cleanupResult_ = ClipboardTemporaryCleanupResult{S::NotNeeded, std::nullopt};
        } else if (access_.changeCount() != *claimedChangeCount_) {
            cleanupResult_ = ClipboardTemporaryCleanupResult{S::PreservedNewerContents, std::nullopt};
        } else {
            try {
                cleanupResult_ = ClipboardTemporaryCleanupResult{S::Restored, access_.restore(*claimedChangeCount_)};
            } catch (const ClipboardTemporaryWriteError& e) {
                if (e.kind != ClipboardTemporaryWriteError::Kind::OwnershipChanged) throw;
                cleanupResult_ = ClipboardTemporaryCleanupResult{S::PreservedNewerContents, std::nullopt};
            }
        }
    } catch (...) {
        cleanupError_ = std::current_exception();
        throw;
    }
    return *cleanupResult_;
}

namespace ClipboardTemporaryWriteFailure {

DesktopActionFailure make(const std::exception& error, bool didMutate, std::optional<ClipboardTemporaryCleanupStatus> cleanupStatus,
                          const std::optional<std::string>& cleanupErrorDescription, const std::optional<DesktopActionFailure>& reportedFailure,
                          const std::optional<std::string>& standardErrorCode, const std::string& operation) {
    std::optional<DesktopActionFailure> record = reportedFailure;
    if (!record)
        if (auto* f = dynamic_cast<const DesktopActionFailure*>(&error)) record = *f;
    const bool uncertain = didMutate || cleanupErrorDescription.has_value();
    O outcome;
    if (record && record->outcome.dispatchState != O::DispatchState::None)
        outcome = record->outcome;
    else if (uncertain)
        outcome = O::indeterminate(O::Route::Local, O::Delivery{O::Delivery::Mechanism::ClipboardTransaction, O::Delivery::Mode::Foreground},
                                   O::Evidence::CompletionUnknown, std::nullopt);
    else
        outcome = record ? record->outcome : O::refused(O::Route::Local, O::RefusalReason::InvalidRequest);
    std::string message = operation + " failed (" + error.what() + ")";
    if (cleanupErrorDescription)
        message += "; restoring the prior clipboard also failed: " + *cleanupErrorDescription + ".";
    else if (cleanupStatus == ClipboardTemporaryCleanupStatus::PreservedNewerContents)
        message += ". A newer clipboard update was preserved; the prior contents were not restored.";
    else
        message += ".";
    std::string hint = uncertain ? "Inspect the clipboard before retrying; no paste input was sent."
                                 : "Correct the clipboard request before retrying; no paste input was sent.";
    std::optional<std::string> cause = record && record->causeDescription ? record->causeDescription : std::string(error.what());
    std::optional<std::string> code = record && record->standardErrorCode ? record->standardErrorCode : standardErrorCode;
    return DesktopActionFailure(outcome, message, hint, cause, code);
}

std::optional<DesktopActionFailure> refusedInput(const DesktopActionFailure& failure, bool didMutate,
                                                 std::optional<ClipboardTemporaryCleanupStatus> cleanupStatus,
                                                 const std::optional<std::string>& cleanupErrorDescription) {
    if (!didMutate || failure.outcome.dispatchState != O::DispatchState::None) return std::nullopt;
    return make(failure, true, cleanupStatus, cleanupErrorDescription, std::nullopt, std::nullopt, "Paste input");
}

}  // namespace ClipboardTemporaryWriteFailure

}  // namespace glimmet
