#pragma once
// What the kit knows after it acted on the desktop: whether anything was dispatched, what proves
// the effect, and whether a retry is safe. A failure carries such an outcome with a message, a
// hint for the caller and the underlying cause.

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

namespace glimmet {

struct DesktopActionOutcome {
    enum class State { ConfirmedChange, ConfirmedNoChange, DispatchedUnverified, Partial, SuspectedNoop, Refused, Indeterminate };
    enum class Route { Local, Bridge };
    enum class RefusalReason {
        InvalidRequest, PermissionDenied, TargetUnavailable, TransportSessionUnavailable, RequestCancelled,
        RuntimeIncompatible, ForegroundConsentRequired, OperationUnsupported
    };
    enum class Evidence { VerifiedChange, VerifiedNoChange, DeliveryAccepted, OperationStillRunning, CompletionUnknown, ResponseLost, RequestRefused };
    enum class DispatchState { None, Dispatched, MayHaveDispatched };
    enum class RetrySafety { NotApplicable, SafeAfterCorrection, SafeLater, Unsafe };
    enum class Escalation { None, ObserveBeforeRetry, CorrectRequest, ArrangePermission, RetryLater };
    struct Delivery {
        enum class Mechanism { ClipboardTransaction };
        enum class Mode { Foreground, Background };
        Mechanism mechanism = Mechanism::ClipboardTransaction;
        Mode mode = Mode::Foreground;
        bool operator==(const Delivery&) const = default;
    };

    State state = State::Refused;
    Route route = Route::Local;
    std::optional<Delivery> delivery;
    Evidence evidence = Evidence::RequestRefused;
    DispatchState dispatchState = DispatchState::None;
    std::optional<std::int64_t> unitCount;  // with Dispatched and MayHaveDispatched only
    RetrySafety retrySafety = RetrySafety::SafeAfterCorrection;
    Escalation escalation = Escalation::CorrectRequest;
    std::optional<RefusalReason> refusalReason;

    static DesktopActionOutcome confirmedChange(Route route, std::optional<Delivery> delivery, std::optional<std::int64_t> unitCount);
    static DesktopActionOutcome dispatchedUnverified(Route route, std::optional<Delivery> delivery, Evidence evidence,
                                                     std::optional<std::int64_t> unitCount);
    static DesktopActionOutcome indeterminate(Route route, std::optional<Delivery> delivery, Evidence evidence,
                                              std::optional<std::int64_t> unitCount);
    static DesktopActionOutcome refused(Route route, RefusalReason reason);

    bool isConfirmed() const { return state == State::ConfirmedChange || state == State::ConfirmedNoChange; }
    bool operator==(const DesktopActionOutcome&) const = default;

    // Accepts a confirmed or dispatched outcome delivered in `mode`, and a confirmed no-change
    // outcome that dispatched nothing.
    struct SuccessPolicy {
        Delivery::Mode requiredMode;
        static SuccessPolicy confirmedOrDispatched(Delivery::Mode requiring) { return {requiring}; }
        bool accepts(const DesktopActionOutcome& outcome) const;
    };
};

void to_json(nlohmann::ordered_json& j, const DesktopActionOutcome& outcome);

class DesktopActionFailure : public std::runtime_error {
public:
    DesktopActionFailure(DesktopActionOutcome outcome, std::string message, std::optional<std::string> hint = std::nullopt,
                         std::optional<std::string> causeDescription = std::nullopt,
                         std::optional<std::string> standardErrorCode = std::nullopt);

    // Nothing was dispatched.
    static DesktopActionFailure preDispatchRefusal(DesktopActionOutcome::Route route, DesktopActionOutcome::RefusalReason reason,
                                                   std::string message, std::optional<std::string> hint = std::nullopt,
                                                   std::optional<std::string> causeDescription = std::nullopt,
                                                   std::optional<std::string> standardErrorCode = std::nullopt);
    // The action may have taken effect.
    static DesktopActionFailure indeterminate(DesktopActionOutcome::Route route, std::optional<DesktopActionOutcome::Delivery> delivery,
                                              DesktopActionOutcome::Evidence evidence, std::optional<std::int64_t> unitCount,
                                              std::string message, std::optional<std::string> hint = std::nullopt,
                                              std::optional<std::string> causeDescription = std::nullopt);

    // The message, the cause and the hint as one text for a reply.
    std::string describe() const;

    DesktopActionOutcome outcome;
    std::string message;
    std::optional<std::string> hint;
    std::optional<std::string> causeDescription;
    std::optional<std::string> standardErrorCode;  // "timeout", ...
};

void to_json(nlohmann::ordered_json& j, const DesktopActionFailure& failure);

}  // namespace glimmet
