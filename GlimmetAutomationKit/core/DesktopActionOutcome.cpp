#include "GlimmetAutomationKit/core/DesktopActionOutcome.h"

#include <nlohmann/json.hpp>

namespace glimmet {
namespace {

using O = DesktopActionOutcome;

const char* name(O::State s) {
    switch (s) {
        case O::State::ConfirmedChange: return "confirmedChange";
        case O::State::ConfirmedNoChange: return "confirmedNoChange";
        case O::State::DispatchedUnverified: return "dispatchedUnverified";
        case O::State::Partial: return "partial";
        case O::State::SuspectedNoop: return "suspectedNoop";
        case O::State::Refused: return "refused";
        case O::State::Indeterminate: return "indeterminate";
    }
    return "";
}
const char* name(O::RefusalReason r) {
    switch (r) {
        case O::RefusalReason::InvalidRequest: return "invalidRequest";
        case O::RefusalReason::PermissionDenied: return "permissionDenied";
        case O::RefusalReason::TargetUnavailable: return "targetUnavailable";
        case O::RefusalReason::TransportSessionUnavailable: return "transportSessionUnavailable";
        case O::RefusalReason::RequestCancelled: return "requestCancelled";
        case O::RefusalReason::RuntimeIncompatible: return "runtimeIncompatible";
        case O::RefusalReason::ForegroundConsentRequired: return "foregroundConsentRequired";
        case O::RefusalReason::OperationUnsupported: return "operationUnsupported";
    }
    return "";
}
const char* name(O::Evidence e) {
    switch (e) {
        case O::Evidence::VerifiedChange: return "verifiedChange";
        case O::Evidence::VerifiedNoChange: return "verifiedNoChange";
        case O::Evidence::DeliveryAccepted: return "deliveryAccepted";
        case O::Evidence::OperationStillRunning: return "operationStillRunning";
        case O::Evidence::CompletionUnknown: return "completionUnknown";
        case O::Evidence::ResponseLost: return "responseLost";
        case O::Evidence::RequestRefused: return "requestRefused";
    }
    return "";
}
const char* name(O::DispatchState d) {
    switch (d) {
        case O::DispatchState::None: return "none";
        case O::DispatchState::Dispatched: return "dispatched";
        case O::DispatchState::MayHaveDispatched: return "mayHaveDispatched";
    }
    return "";
}
const char* name(O::RetrySafety r) {
    switch (r) {
        case O::RetrySafety::NotApplicable: return "notApplicable";
        case O::RetrySafety::SafeAfterCorrection: return "safeAfterCorrection";
        case O::RetrySafety::SafeLater: return "safeLater";
        case O::RetrySafety::Unsafe: return "unsafe";
    }
    return "";
}
const char* name(O::Escalation e) {
    switch (e) {
        case O::Escalation::None: return "none";
        case O::Escalation::ObserveBeforeRetry: return "observeBeforeRetry";
        case O::Escalation::CorrectRequest: return "correctRequest";
        case O::Escalation::ArrangePermission: return "arrangePermission";
        case O::Escalation::RetryLater: return "retryLater";
    }
    return "";
}

}  // namespace

O O::confirmedChange(Route route, std::optional<Delivery> delivery, std::optional<std::int64_t> unitCount) {
    return {State::ConfirmedChange, route, delivery, Evidence::VerifiedChange, DispatchState::Dispatched, unitCount,
            RetrySafety::NotApplicable, Escalation::None, std::nullopt};
}

O O::dispatchedUnverified(Route route, std::optional<Delivery> delivery, Evidence evidence, std::optional<std::int64_t> unitCount) {
    return {State::DispatchedUnverified, route, delivery, evidence, DispatchState::Dispatched, unitCount,
            RetrySafety::Unsafe, Escalation::ObserveBeforeRetry, std::nullopt};
}

O O::indeterminate(Route route, std::optional<Delivery> delivery, Evidence evidence, std::optional<std::int64_t> unitCount) {
    return {State::Indeterminate, route, delivery, evidence, DispatchState::MayHaveDispatched, unitCount,
            RetrySafety::Unsafe, Escalation::ObserveBeforeRetry, std::nullopt};
}

O O::refused(Route route, RefusalReason reason) {
    // Nothing was dispatched: what makes a retry safe depends on why it was refused.
    RetrySafety safety = RetrySafety::SafeAfterCorrection;
    Escalation escalation = Escalation::CorrectRequest;
    switch (reason) {
        case RefusalReason::PermissionDenied:
        case RefusalReason::ForegroundConsentRequired:
            escalation = Escalation::ArrangePermission;
            break;
        case RefusalReason::TargetUnavailable:
        case RefusalReason::TransportSessionUnavailable:
            safety = RetrySafety::SafeLater;
            escalation = Escalation::RetryLater;
            break;
        case RefusalReason::RequestCancelled:
            safety = RetrySafety::SafeLater;
            escalation = Escalation::None;
            break;
        default:
            break;
    }
    return {State::Refused, route, std::nullopt, Evidence::RequestRefused, DispatchState::None, std::nullopt, safety, escalation, reason};
}

bool O::SuccessPolicy::accepts(const DesktopActionOutcome& o) const {
    switch (o.state) {
        case State::ConfirmedChange:
        case State::DispatchedUnverified:
            return o.delivery && o.delivery->mode == requiredMode;
        case State::ConfirmedNoChange:
            return !o.delivery && o.dispatchState == DispatchState::None;
        default:
            return false;
    }
}

void to_json(nlohmann::ordered_json& j, const DesktopActionOutcome& o) {
    j = nlohmann::ordered_json{{"state", name(o.state)}, {"route", o.route == O::Route::Local ? "local" : "bridge"}};
    if (o.delivery)
        j["delivery"] = {{"mechanism", "clipboardTransaction"},
                         {"mode", o.delivery->mode == O::Delivery::Mode::Foreground ? "foreground" : "background"}};
    j["evidence"] = name(o.evidence);
    j["dispatchState"] = name(o.dispatchState);
    if (o.unitCount) j["unitCount"] = *o.unitCount;
    j["retrySafety"] = name(o.retrySafety);
    j["escalation"] = name(o.escalation);
    if (o.refusalReason) j["refusalReason"] = name(*o.refusalReason);
}

DesktopActionFailure::DesktopActionFailure(DesktopActionOutcome outcome, std::string message, std::optional<std::string> hint,
                                           std::optional<std::string> causeDescription, std::optional<std::string> standardErrorCode)
    : std::runtime_error(message), outcome(std::move(outcome)), message(std::move(message)), hint(std::move(hint)),
      causeDescription(std::move(causeDescription)), standardErrorCode(std::move(standardErrorCode)) {}

DesktopActionFailure DesktopActionFailure::preDispatchRefusal(O::Route route, O::RefusalReason reason, std::string message,
                                                              std::optional<std::string> hint, std::optional<std::string> cause,
                                                              std::optional<std::string> code) {
    return {O::refused(route, reason), std::move(message), std::move(hint), std::move(cause), std::move(code)};
}

DesktopActionFailure DesktopActionFailure::indeterminate(O::Route route, std::optional<O::Delivery> delivery, O::Evidence evidence,
                                                         std::optional<std::int64_t> unitCount, std::string message,
                                                         std::optional<std::string> hint, std::optional<std::string> cause) {
    return {O::indeterminate(route, delivery, evidence, unitCount), std::move(message), std::move(hint), std::move(cause)};
}

std::string DesktopActionFailure::describe() const {
    std::string text = message;
    if (causeDescription) text += " Cause: " + *causeDescription;
    if (hint) text += " " + *hint;
    return text;
}

void to_json(nlohmann::ordered_json& j, const DesktopActionFailure& f) {
    j = nlohmann::ordered_json{{"message", f.message}};
    if (f.hint) j["hint"] = *f.hint;
    if (f.causeDescription) j["causeDescription"] = *f.causeDescription;
    if (f.standardErrorCode) j["standardErrorCode"] = *f.standardErrorCode;
    j["outcome"] = f.outcome;
}

}  // namespace glimmet
