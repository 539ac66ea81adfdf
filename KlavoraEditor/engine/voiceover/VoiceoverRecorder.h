#pragma once
// Records one voiceover take at a time from the microphone into its own folder under the recovery
// root (take.json with the take's context, Voiceover.wav with the sound) and shows its progress:
// state, elapsed time, input level and a sentence for the user. Take folders are never deleted.
//
// Main thread only. Every continuation of a start, the level ticker and device notices carry the
// attempt's generation and do nothing once a later start or a cancel replaced it.

#include "KlavoraEditor/engine/voiceover/VoiceoverTake.h"
#include "platform/audiocapture/audio_capture.h"

#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace klavora::editor {

class VoiceoverRecorder : public std::enable_shared_from_this<VoiceoverRecorder> {
public:
    enum class State { idle, requesting, recording, stopped, importing, finished, cancelled, failed };
    using Context = VoiceoverTake::Context;
    using Take = VoiceoverTake;
    using Failure = VoiceoverFailure;
    // Gets the error of an operation, or none when it succeeded.
    using Done = std::function<void(std::exception_ptr error)>;
    using PermissionRequest = std::function<void(std::function<void(bool granted)> answer)>;
    using Prepare = std::function<void(Done done)>;
    using Scheduler = std::function<void(double delaySeconds, std::function<void()> work)>;

    struct Services {
        std::filesystem::path recoveryRoot;  // the Voiceovers folder
        PermissionRequest requestPermission;
        platform::audiocapture::CaptureFactory makeCapture;
        Scheduler scheduler;  // runs work on the main thread after a delay
        platform::audiocapture::InputDeviceWatch watchInputDevice;  // may be empty
    };

    static constexpr const char* kTakeFileName = "Voiceover.wav";
    static constexpr const char* kContextFileName = "take.json";
    static constexpr double kPollSeconds = 0.1;
    static constexpr double kNoLevel = -120;

    static std::shared_ptr<VoiceoverRecorder> make(Services services);
    static std::string_view stateName(State state);

    // Observed values; onPropertyChanged hears of real changes by name ("state", "context",
    // "recoveryURL", "elapsedSeconds", "levelDB", "message", "startedPlayback").
    State state() const { return state_; }
    const std::optional<Context>& context() const { return context_; }
    const std::optional<std::filesystem::path>& recoveryURL() const { return recoveryURL_; }
    double elapsedSeconds() const { return elapsedSeconds_; }
    double levelDB() const { return levelDB_; }
    const std::optional<std::string>& message() const { return message_; }
    bool startedPlayback() const { return startedPlayback_; }
    std::function<void(std::string_view property)> onPropertyChanged;

    // Written by the session while it adds a take.
    void setState(State state);
    void setMessage(std::optional<std::string> message);
    void setStartedPlayback(bool started);
    std::function<void()> onStateChanged;   // after every assignment of the state
    std::function<void()> onCaptureEnded;   // when a capture ends while play-along had started

    // Asks for the microphone, runs `prepare`, makes the take folder and starts capturing.
    // `isCurrent` tells whether the timeline and viewer the context was made for are still shown.
    // `completion` gets no error once the capture runs, else a Failure, a platform error or
    // TaskCancelled; it may run before start returns.
    void start(Context context, std::function<bool()> isCurrent, Prepare prepare, Done completion);
    // Ends the capture and hands over the take; again while stopped, the same take.
    Take stop();
    void cancel();

    const std::filesystem::path& recoveryRoot() const { return services_.recoveryRoot; }
    bool isBusy() const;
    bool canFinish() const;
    bool isCapturing(const std::string& timelineId) const;

    // The take.json form of a context (createdAt as seconds since 2001-01-01 UTC).
    static std::string encodeContext(const Context& context);
    // Throws std::invalid_argument when a required key is missing or of the wrong kind.
    static Context decodeContext(std::string_view json);

private:
    explicit VoiceoverRecorder(Services services);

    void failAttempt(uint64_t token, std::exception_ptr error, const Done& completion);
    void afterPermission(uint64_t token, bool granted, std::function<bool()> isCurrent, Prepare prepare,
                         Done completion);
    void afterPrepare(uint64_t token, std::exception_ptr error, const std::function<bool()>& isCurrent,
                      const Done& completion);
    void openTakeAndCapture();
    void finishCapture();
    void scheduleTick(uint64_t token, uint64_t ticker);
    void pollCapture();
    void endCapture(const std::string& message);
    void installDeviceListener();
    void removeDeviceListener();
    void handleInputDeviceChange(uint64_t token);
    void announce(std::string_view property);

    template <class T>
    void assign(T& field, T value, std::string_view property) {
        const bool changed = !(field == value);
        field = std::move(value);
        if (changed) announce(property);
    }

    Services services_;
    State state_ = State::idle;
    std::optional<Context> context_;
    std::optional<std::filesystem::path> recoveryURL_;
    double elapsedSeconds_ = 0;
    double levelDB_ = kNoLevel;
    std::optional<std::string> message_;
    bool startedPlayback_ = false;

    std::unique_ptr<platform::audiocapture::AudioCapture> capture_;
    uint64_t ticker_ = 0;        // the running ticker's id, 0 when none runs
    uint64_t nextTicker_ = 0;
    uint64_t generation_ = 0;    // the current attempt
    std::function<void()> deviceListener_;  // unregisters the listener, when registered
};

} // namespace klavora::editor
