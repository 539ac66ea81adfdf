#include "KlavoraEditor/engine/voiceover/VoiceoverRecorder.h"

#include "KlavoraEditor/persistence/store/CancellationToken.h"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cmath>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace klavora::editor {

namespace {

namespace fs = std::filesystem;

constexpr double kSecondsFrom1970To2001 = 978'307'200;
constexpr double kSupportedFrames = 100'000'000;

constexpr const char* kBusy = "A voiceover is already in progress.";
constexpr const char* kAccessOff =
    "Microphone access is off. Enable Klavora Editor in System Settings > Privacy & Security > Microphone.";
constexpr const char* kChangedDuringAccess =
    "The timeline or viewer changed while microphone access was requested. Start recording again.";
constexpr const char* kChangedDuringPrepare =
    "The timeline or viewer changed while recording was prepared. Start recording again.";
constexpr const char* kTakeExists = "This voiceover take already exists. Start a new recording.";
constexpr const char* kCannotStart = "The microphone could not start recording. Check your input device.";
constexpr const char* kNothingToStop = "There is no voiceover recording to stop.";
constexpr const char* kCancelledKeepsTake = "Recording cancelled. The take remains in the Voiceovers folder.";
constexpr const char* kLengthReached =
    "Recording reached the supported timeline length. The take is ready to add.";
constexpr const char* kMicrophoneGone =
    "Recording stopped because the microphone became unavailable. The take is ready to add.";
constexpr const char* kMicrophoneChanged = "The microphone changed. Recording stopped and the take is ready to add.";

std::exception_ptr failure(const std::string& message) { return std::make_exception_ptr(VoiceoverFailure(message)); }

std::string describe(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "The voiceover could not start.";
    }
}

// Creates the folder and its missing parents; folders made here are readable by the owner only.
void makeOwnerOnlyFolders(const fs::path& folder) {
    std::vector<fs::path> missing;
    for (fs::path p = folder; !p.empty() && !fs::exists(p); p = p.parent_path()) {
        missing.push_back(p);
        if (p == p.parent_path()) break;
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        if (::mkdir(it->c_str(), 0700) != 0 && errno != EEXIST) {
            throw std::system_error(errno, std::generic_category(), "Cannot create " + it->string());
        }
        ::chmod(it->c_str(), 0700);
    }
    if (!fs::is_directory(folder)) {
        throw std::system_error(std::make_error_code(std::errc::not_a_directory), "Cannot create " + folder.string());
    }
}

// Writes a new file; fails when it exists already.
void writeNewFile(const fs::path& file, const std::string& bytes) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) throw std::system_error(errno, std::generic_category(), "Cannot write " + file.string());
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const int error = errno;
            ::close(fd);
            throw std::system_error(error, std::generic_category(), "Cannot write " + file.string());
        }
        written += static_cast<std::size_t>(n);
    }
    const bool synced = ::fsync(fd) == 0;
    const int error = errno;
    ::close(fd);
    if (!synced) throw std::system_error(error, std::generic_category(), "Cannot write " + file.string());
}

} // namespace

std::shared_ptr<VoiceoverRecorder> VoiceoverRecorder::make(Services services) {
    return std::shared_ptr<VoiceoverRecorder>(new VoiceoverRecorder(std::move(services)));
}

VoiceoverRecorder::VoiceoverRecorder(Services services) : services_(std::move(services)) {}

std::string_view VoiceoverRecorder::stateName(State state) {
    switch (state) {
    case State::idle: return "idle";
    case State::requesting: return "requesting";
    case State::recording: return "recording";
    case State::stopped: return "stopped";
    case State::importing: return "importing";
    case State::finished: return "finished";
    case State::cancelled: return "cancelled";
    case State::failed: return "failed";
    }
    return "idle";
}

void VoiceoverRecorder::announce(std::string_view property) {
    if (onPropertyChanged) onPropertyChanged(property);
}

void VoiceoverRecorder::setState(State state) {
    assign(state_, state, "state");
    if (onStateChanged) onStateChanged();
}

void VoiceoverRecorder::setMessage(std::optional<std::string> message) { assign(message_, std::move(message), "message"); }

void VoiceoverRecorder::setStartedPlayback(bool started) { assign(startedPlayback_, started, "startedPlayback"); }

bool VoiceoverRecorder::isBusy() const {
    return state_ == State::requesting || state_ == State::recording || state_ == State::importing;
}

bool VoiceoverRecorder::canFinish() const { return state_ == State::recording || state_ == State::stopped; }

bool VoiceoverRecorder::isCapturing(const std::string& timelineId) const {
    return (state_ == State::requesting || state_ == State::recording) && context_ && context_->timelineID == timelineId;
}

void VoiceoverRecorder::start(Context context, std::function<bool()> isCurrent, Prepare prepare, Done completion) {
    if (isBusy()) {
        completion(failure(kBusy));
        return;
    }
    const uint64_t token = ++generation_;
    assign(context_, std::optional<Context>(std::move(context)), "context");
    setState(State::requesting);
    assign(recoveryURL_, std::optional<fs::path>(), "recoveryURL");
    assign(elapsedSeconds_, 0.0, "elapsedSeconds");
    assign(levelDB_, kNoLevel, "levelDB");
    setStartedPlayback(false);
    setMessage(std::nullopt);

    std::weak_ptr<VoiceoverRecorder> weak = weak_from_this();
    services_.requestPermission([weak, token, isCurrent = std::move(isCurrent), prepare = std::move(prepare),
                                 completion = std::move(completion)](bool granted) mutable {
        auto self = weak.lock();
        if (!self) {
            completion(std::make_exception_ptr(TaskCancelled()));
            return;
        }
        self->afterPermission(token, granted, std::move(isCurrent), std::move(prepare), std::move(completion));
    });
}

void VoiceoverRecorder::afterPermission(uint64_t token, bool granted, std::function<bool()> isCurrent, Prepare prepare,
                                        Done completion) {
    if (!granted) {
        if (generation_ != token) {
            completion(std::make_exception_ptr(TaskCancelled()));
            return;
        }
        setState(State::failed);
        setMessage(kAccessOff);
        completion(failure(kAccessOff));
        return;
    }
    if (generation_ != token) {
        completion(std::make_exception_ptr(TaskCancelled()));
        return;
    }
    if (!isCurrent()) {
        failAttempt(token, failure(kChangedDuringAccess), completion);
        return;
    }
    std::weak_ptr<VoiceoverRecorder> weak = weak_from_this();
    prepare([weak, token, isCurrent, completion](std::exception_ptr error) {
        auto self = weak.lock();
        if (!self) {
            completion(std::make_exception_ptr(TaskCancelled()));
            return;
        }
        self->afterPrepare(token, error, isCurrent, completion);
    });
}

void VoiceoverRecorder::afterPrepare(uint64_t token, std::exception_ptr error, const std::function<bool()>& isCurrent,
                                     const Done& completion) {
    if (error) {
        failAttempt(token, error, completion);
        return;
    }
    if (generation_ != token) {
        failAttempt(token, std::make_exception_ptr(TaskCancelled()), completion);
        return;
    }
    if (!isCurrent()) {
        failAttempt(token, failure(kChangedDuringPrepare), completion);
        return;
    }
    try {
        openTakeAndCapture();
    } catch (...) {
        failAttempt(token, std::current_exception(), completion);
        return;
    }
    setState(State::recording);
    installDeviceListener();
    ticker_ = ++nextTicker_;
    scheduleTick(token, ticker_);
    completion(nullptr);
}

void VoiceoverRecorder::openTakeAndCapture() {
    const fs::path folder = services_.recoveryRoot / context_->id;
    makeOwnerOnlyFolders(folder);
    const fs::path audio = folder / kTakeFileName;
    if (fs::exists(fs::symlink_status(audio))) throw VoiceoverFailure(kTakeExists);
    writeNewFile(folder / kContextFileName, encodeContext(*context_));
    assign(recoveryURL_, std::optional<fs::path>(audio), "recoveryURL");
    auto capture = services_.makeCapture(audio);
    if (!capture || !capture->prepare_to_record() || !capture->record()) throw VoiceoverFailure(kCannotStart);
    capture_ = std::move(capture);
}

void VoiceoverRecorder::failAttempt(uint64_t token, std::exception_ptr error, const Done& completion) {
    if (generation_ == token) {
        if (capture_) {
            capture_->stop();
            capture_.reset();
        }
        setState(State::failed);
        setMessage(describe(error));
    }
    completion(error);
}

VoiceoverRecorder::Take VoiceoverRecorder::stop() {
    if (!canFinish() || !context_ || !recoveryURL_) throw VoiceoverFailure(kNothingToStop);
    finishCapture();
    setState(State::stopped);
    return Take{*context_, *recoveryURL_};
}

void VoiceoverRecorder::cancel() {
    ++generation_;
    finishCapture();
    setState(State::cancelled);
    setMessage(recoveryURL_ ? std::optional<std::string>(kCancelledKeepsTake) : std::nullopt);
}

void VoiceoverRecorder::finishCapture() {
    ticker_ = 0;
    if (capture_) {
        assign(elapsedSeconds_, capture_->current_time(), "elapsedSeconds");
        capture_->stop();
    }
    capture_.reset();
    if (startedPlayback_) {
        if (onCaptureEnded) onCaptureEnded();
        setStartedPlayback(false);
    }
    removeDeviceListener();
    assign(levelDB_, kNoLevel, "levelDB");
}

void VoiceoverRecorder::scheduleTick(uint64_t token, uint64_t ticker) {
    std::weak_ptr<VoiceoverRecorder> weak = weak_from_this();
    services_.scheduler(kPollSeconds, [weak, token, ticker] {
        auto self = weak.lock();
        if (!self || self->ticker_ != ticker) return;
        if (self->generation_ != token || self->state_ != State::recording) return;
        self->pollCapture();
        if (self->ticker_ == ticker) self->scheduleTick(token, ticker);
    });
}

void VoiceoverRecorder::pollCapture() {
    if (!capture_) return;
    capture_->update_meters();
    assign(elapsedSeconds_, capture_->current_time(), "elapsedSeconds");
    const float power = capture_->average_power(0);
    assign(levelDB_, std::isfinite(power) ? static_cast<double>(power) : kNoLevel, "levelDB");
    if (capture_->is_recording() && context_) {
        const double limit = static_cast<double>(static_cast<int64_t>(kSupportedFrames) - context_->startFrame) /
                             static_cast<double>(context_->fps);
        if (elapsedSeconds_ >= limit) endCapture(kLengthReached);
    } else if (!capture_->is_recording()) {
        endCapture(kMicrophoneGone);
    }
}

void VoiceoverRecorder::endCapture(const std::string& message) {
    finishCapture();
    setState(State::stopped);
    setMessage(message);
}

void VoiceoverRecorder::installDeviceListener() {
    if (deviceListener_ || !services_.watchInputDevice) return;
    std::weak_ptr<VoiceoverRecorder> weak = weak_from_this();
    const uint64_t token = generation_;
    auto scheduler = services_.scheduler;
    try {
        deviceListener_ = services_.watchInputDevice([weak, token, scheduler] {
            scheduler(0, [weak, token] {
                if (auto self = weak.lock()) self->handleInputDeviceChange(token);
            });
        });
    } catch (const std::exception&) {
        deviceListener_ = nullptr;  // recording goes on without the notice
    }
}

void VoiceoverRecorder::removeDeviceListener() {
    if (!deviceListener_) return;
    auto unregister = std::move(deviceListener_);
    deviceListener_ = nullptr;
    unregister();
}

void VoiceoverRecorder::handleInputDeviceChange(uint64_t token) {
    if (generation_ != token || state_ != State::recording) return;
    endCapture(kMicrophoneChanged);
}

std::string VoiceoverRecorder::encodeContext(const Context& context) {
    nlohmann::ordered_json json = {{"id", context.id},
                           {"sessionID", context.sessionID},
                           {"timelineID", context.timelineID},
                           {"startFrame", context.startFrame},
                           {"fps", context.fps},
                           {"createdAt", context.createdAt - kSecondsFrom1970To2001}};
    if (context.projectPath) json["projectPath"] = context.projectPath->string();
    return json.dump();
}

VoiceoverRecorder::Context VoiceoverRecorder::decodeContext(std::string_view text) {
    const auto json = nlohmann::json::parse(text, nullptr, false);
    if (!json.is_object()) throw std::invalid_argument("The take's context is not a JSON object.");
    auto field = [&](const char* key) -> const nlohmann::json& {
        if (!json.contains(key)) throw std::invalid_argument(std::string("The take's context has no \"") + key + "\".");
        return json.at(key);
    };
    auto text_of = [&](const char* key) {
        const auto& value = field(key);
        if (!value.is_string()) throw std::invalid_argument(std::string("\"") + key + "\" is not a string.");
        return value.get<std::string>();
    };
    auto integer_of = [&](const char* key) {
        const auto& value = field(key);
        if (!value.is_number_integer()) throw std::invalid_argument(std::string("\"") + key + "\" is not an integer.");
        return value.get<int64_t>();
    };
    Context context;
    context.id = text_of("id");
    context.sessionID = text_of("sessionID");
    context.timelineID = text_of("timelineID");
    context.startFrame = integer_of("startFrame");
    context.fps = integer_of("fps");
    const auto& created = field("createdAt");
    if (!created.is_number()) throw std::invalid_argument("\"createdAt\" is not a number.");
    context.createdAt = created.get<double>() + kSecondsFrom1970To2001;
    if (json.contains("projectPath")) {
        if (!json.at("projectPath").is_string()) throw std::invalid_argument("\"projectPath\" is not a string.");
        context.projectPath = fs::path(json.at("projectPath").get<std::string>());
    }
    return context;
}

} // namespace klavora::editor
