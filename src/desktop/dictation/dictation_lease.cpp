#include "src/desktop/dictation/dictation_lease.h"

#include "src/base/error/error.h"
#include "src/base/logging/logging.h"
#include "src/host/dispatch/event_names.h"
#include "src/host/dispatch/events.h"

#include <algorithm>

namespace klavora::dictation {
namespace {

namespace names = dispatch::event_names;

constexpr std::size_t kMaxIdBytes = 128;
// A handoff request counts while fewer than this many whole seconds have passed.
constexpr auto kHandoffLife = std::chrono::seconds(3);

void validate_request(const std::string& invoking, const Owner& owner) {
    if (owner.recording_id.empty() || owner.recording_id.size() > kMaxIdBytes)
        throw AppError::other("invalid dictation recording id");
    if (owner.window_label != invoking) throw AppError::other("dictation window label does not match invoking window");
}

bool window_exists(dispatch::Host& app, const std::string& label) {
    auto labels = app.window_labels();
    return std::find(labels.begin(), labels.end(), label) != labels.end();
}

// Broadcasts to every window; the failure's text, or nothing.
std::optional<std::string> broadcast(dispatch::Host& app, std::string_view name, const Json& payload) {
    try {
        dispatch::emit(app.events(), name, dispatch::EventTarget::all(), payload.dump());
        return std::nullopt;
    } catch (const std::exception& e) {
        return std::string(e.what());
    }
}

Json stop_request(const Owner& target, const std::string& requested_by, const std::string& reason) {
    Json payload = Json::object();
    payload["recordingId"] = target.recording_id;
    payload["requestedByWindowLabel"] = requested_by;
    payload["reason"] = reason;
    return payload;
}

}  // namespace

Json Owner::json() const {
    Json out = Json::object();
    out["recordingId"] = recording_id;
    out["windowLabel"] = window_label;
    return out;
}

std::string_view name(ClaimResult result) {
    switch (result) {
    case ClaimResult::Granted: return "granted";
    case ClaimResult::HandoffRequired: return "handoff_required";
    case ClaimResult::HandoffRequested: return "handoff_requested";
    case ClaimResult::Busy: return "busy";
    case ClaimResult::Revoked: return "revoked";
    }
    return "busy";
}

DictationLease::DictationLease(std::shared_ptr<platform::audioinput::AudioInput> input,
                               std::function<Clock::time_point()> now)
    : input_(std::move(input)), now_(std::move(now)) {}

DictationLease::~DictationLease() {
    std::optional<NativeAudioSession> session;
    {
        std::lock_guard lock(capture_mutex_);
        session = std::move(capture_);
        capture_.reset();
    }
    if (session) stop_native_audio_session(*session);
}

void DictationLease::stop_native_audio_for_window(const std::string& label) {
    std::optional<NativeAudioSession> session;
    {
        std::lock_guard lock(capture_mutex_);
        if (!capture_ || capture_->window_label != label) return;
        session = std::move(capture_);
        capture_.reset();
    }
    stop_native_audio_session(*session);
}

std::optional<std::string> DictationLease::capture_of(const std::string& label) {
    std::lock_guard lock(capture_mutex_);
    if (!capture_ || capture_->window_label != label) return std::nullopt;
    return capture_->capture_id;
}

Json DictationLease::audio_start(dispatch::Host& app, const std::string& invoking, const std::string& capture_id,
                                 const std::string& recording_id) {
    if (capture_id.empty() || capture_id.size() > kMaxIdBytes) throw AppError::other("invalid native dictation capture id");
    if (recording_id.empty() || recording_id.size() > kMaxIdBytes) throw AppError::other("invalid dictation recording id");
    const Json answer = {{"sampleRate", 16000}};
    // Held for the whole start, so no other start or hand-over interleaves.
    std::lock_guard lock(mutex_);
    if (!owner_ || *owner_ != Owner{recording_id, invoking})
        throw AppError::other("lease_busy: microphone lease is no longer owned by this recording");
    {
        std::lock_guard slot(capture_mutex_);
        if (capture_) {
            if (capture_->capture_id == capture_id && capture_->window_label == invoking) return answer;
            throw AppError::other("lease_busy: native microphone capture is already active");
        }
    }
    auto session = start_native_audio_session(app, input_, capture_id, recording_id, invoking);
    std::lock_guard slot(capture_mutex_);
    capture_ = std::move(session);
    return answer;
}

Json DictationLease::audio_stop(const std::string& invoking, const std::string& capture_id) {
    if (capture_id.empty() || capture_id.size() > kMaxIdBytes) throw AppError::other("invalid native dictation capture id");
    std::optional<NativeAudioSession> session;
    {
        std::lock_guard slot(capture_mutex_);
        if (capture_ && capture_->capture_id == capture_id && capture_->window_label == invoking) {
            session = std::move(capture_);
            capture_.reset();
        }
    }
    Json answer = {{"tailBase64", nullptr}, {"captureIncomplete", false}};
    if (!session) return answer;
    auto outcome = stop_native_audio_session(*session);
    if (!outcome.completed)
        logging::warn("dictation", "dictation native capture stop timed out; tail dropped", {{"capture_id", capture_id}});
    if (outcome.tail) answer["tailBase64"] = dispatch::base64_encode(*outcome.tail);
    answer["captureIncomplete"] = !outcome.completed;
    return answer;
}

ClaimResult DictationLease::claim(dispatch::Host& app, const std::string& invoking, const Owner& candidate,
                                  bool allow_handoff, std::uint64_t boundary_epoch) {
    validate_request(invoking, candidate);
    std::optional<Owner> released, stop_target;
    ClaimResult result = ClaimResult::Busy;
    {
        std::lock_guard lock(mutex_);
        if (boundary_epoch != epoch_) return ClaimResult::Revoked;
        if (pending_ && (now_() - pending_->since >= kHandoffLife || !window_exists(app, pending_->owner.window_label)))
            pending_.reset();
        const bool pending_free = !pending_ || pending_->owner == candidate;
        auto take = [&] {
            owner_ = candidate;
            pending_.reset();
            result = ClaimResult::Granted;
        };
        if (!owner_) {
            if (pending_free) take();
        } else if (*owner_ == candidate) {
            result = ClaimResult::Granted;
        } else if (owner_->window_label == candidate.window_label) {
            released = owner_;
            take();
        } else if (window_exists(app, owner_->window_label)) {
            if (!pending_free) {
                result = ClaimResult::Busy;
            } else if (!allow_handoff) {
                result = ClaimResult::HandoffRequired;
            } else {
                if (!pending_) pending_ = Pending{candidate, now_()};
                stop_target = owner_;
                result = ClaimResult::HandoffRequested;
            }
        } else {
            released = owner_;
            owner_.reset();
            if (pending_free) take();
        }
    }
    if (released) {
        stop_native_audio_for_window(released->window_label);
        broadcast(app, names::kDictationReleased, released->json());
    }
    if (stop_target) {
        if (!window_exists(app, stop_target->window_label)) return ClaimResult::Busy;
        bool sent = !broadcast(app, names::kDictationStopRequested,
                               stop_request(*stop_target, candidate.window_label, "handoff"));
        result = sent ? ClaimResult::HandoffRequested : ClaimResult::Busy;
    }
    return result;
}

std::optional<Owner> DictationLease::release_with_native_stop(const Owner& owner) {
    std::lock_guard lock(mutex_);
    if (pending_ && pending_->owner == owner) pending_.reset();
    if (!owner_ || *owner_ != owner) return std::nullopt;
    auto released = std::move(owner_);
    owner_.reset();
    stop_native_audio_for_window(owner.window_label);
    return released;
}

std::optional<Owner> DictationLease::release_window(const std::string& label) {
    std::lock_guard lock(mutex_);
    if (pending_ && pending_->owner.window_label == label) pending_.reset();
    std::optional<Owner> released;
    if (owner_ && owner_->window_label == label) {
        released = std::move(owner_);
        owner_.reset();
    }
    stop_native_audio_for_window(label);
    return released;
}

void DictationLease::release(dispatch::Host& app, const std::string& invoking, const Owner& owner) {
    validate_request(invoking, owner);
    if (auto released = release_with_native_stop(owner)) broadcast(app, names::kDictationReleased, released->json());
}

void DictationLease::stop_active(dispatch::Host& app, const std::string& invoking, const std::string& reason) {
    if (reason != "privacy_changed" && reason != "account_changed") throw AppError::other("invalid dictation stop reason");
    std::optional<Owner> owner;
    std::uint64_t epoch;
    {
        std::lock_guard lock(mutex_);
        epoch = ++epoch_;
        pending_.reset();
        owner = owner_;
    }
    Json boundary = Json::object();
    boundary["reason"] = reason;
    boundary["boundaryEpoch"] = epoch;
    auto boundary_failed = broadcast(app, names::kDictationHardBoundary, boundary);
    std::optional<std::string> stop_failed;
    if (owner) {
        auto capture_id = capture_of(owner->window_label);
        if (window_exists(app, owner->window_label)) {
            stop_failed = broadcast(app, names::kDictationStopRequested, stop_request(*owner, invoking, reason));
            if (capture_id) {
                Json audio_error = Json::object();
                audio_error["captureId"] = *capture_id;
                audio_error["kind"] = reason;
                audio_error["message"] = reason;
                broadcast(app, names::kDictationAudioError, audio_error);
            }
        }
        if (auto released = release_with_native_stop(*owner)) broadcast(app, names::kDictationReleased, released->json());
    }
    if (boundary_failed) throw AppError::other("broadcast dictation boundary: " + *boundary_failed);
    if (stop_failed) throw AppError::other("stop active dictation: " + *stop_failed);
}

std::uint64_t DictationLease::boundary_epoch() const {
    std::lock_guard lock(mutex_);
    return epoch_;
}

void release_destroyed_window(dispatch::Host& app, const std::string& label) {
    auto lease = app.state().try_get<DictationLease>();
    if (!lease) return;
    if (auto released = lease->release_window(label)) broadcast(app, names::kDictationReleased, released->json());
}

void add_commands(dispatch::CommandTable& table) {
    table.add_inline("dictation_claim", [](dispatch::Call& call) -> Json {
        Owner candidate{call.arg<std::string>("recordingId"), call.arg<std::string>("windowLabel")};
        bool allow_handoff = call.arg<bool>("allowHandoff");
        auto epoch = call.arg<std::uint64_t>("boundaryEpoch");
        auto lease = call.state<DictationLease>("DictationLease");
        return name(lease->claim(call.app(), call.window(), candidate, allow_handoff, epoch));
    });
    table.add_inline("dictation_release", [](dispatch::Call& call) -> Json {
        Owner owner{call.arg<std::string>("recordingId"), call.arg<std::string>("windowLabel")};
        call.state<DictationLease>("DictationLease")->release(call.app(), call.window(), owner);
        return nullptr;
    });
    table.add_inline("dictation_stop_active", [](dispatch::Call& call) -> Json {
        auto reason = call.arg<std::string>("reason");
        call.state<DictationLease>("DictationLease")->stop_active(call.app(), call.window(), reason);
        return nullptr;
    });
    table.add_inline("dictation_boundary_epoch", [](dispatch::Call& call) -> Json {
        return call.state<DictationLease>("DictationLease")->boundary_epoch();
    });
    table.add_inline("dictation_audio_start", [](dispatch::Call& call) -> Json {
        auto capture_id = call.arg<std::string>("captureId");
        auto recording_id = call.arg<std::string>("recordingId");
        return call.state<DictationLease>("DictationLease")->audio_start(call.app(), call.window(), capture_id, recording_id);
    });
    table.add_inline("dictation_audio_stop", [](dispatch::Call& call) -> Json {
        auto capture_id = call.arg<std::string>("captureId");
        return call.state<DictationLease>("DictationLease")->audio_stop(call.window(), capture_id);
    });
}

}  // namespace klavora::dictation
