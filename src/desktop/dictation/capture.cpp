#include "src/desktop/dictation/capture.h"

#include "src/base/error/error.h"
#include "src/base/logging/logging.h"
#include "src/desktop/dictation/pcm.h"
#include "src/host/dispatch/event_names.h"
#include "src/host/dispatch/events.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <deque>
#include <pthread.h>
#include <vector>

namespace klavora::dictation {
namespace {

namespace audio = platform::audioinput;
namespace names = dispatch::event_names;
using namespace std::chrono_literals;

constexpr std::string_view kLogTarget = "dictation";
constexpr std::size_t kQueueBlocks = 128;
constexpr int kMaxRebuilds = 2;
constexpr int kOverflowReport = 25;
constexpr auto kStartLimit = 1s;
constexpr auto kStopLimit = 1s;

// Blocks of mono samples from the input callback to the capture thread; a full queue drops.
class AudioQueue {
public:
    bool try_push(std::vector<float> block) {
        std::lock_guard lock(mutex_);
        if (blocks_.size() >= kQueueBlocks) return false;
        blocks_.push_back(std::move(block));
        cv_.notify_one();
        return true;
    }
    std::optional<std::vector<float>> pop_for(std::chrono::milliseconds limit) {
        std::unique_lock lock(mutex_);
        if (!cv_.wait_for(lock, limit, [&] { return !blocks_.empty(); })) return std::nullopt;
        auto block = std::move(blocks_.front());
        blocks_.pop_front();
        return block;
    }
    std::vector<std::vector<float>> take_all() {
        std::lock_guard lock(mutex_);
        std::vector<std::vector<float>> all(std::make_move_iterator(blocks_.begin()), std::make_move_iterator(blocks_.end()));
        blocks_.clear();
        return all;
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<std::vector<float>> blocks_;
};

// The worst fault since the capture thread last looked: 0 glitch, 1 rebuild, 2 device lost.
class FaultSlot {
public:
    void offer(int severity, std::string message) {
        std::lock_guard lock(mutex_);
        if (fault_ && fault_->first >= severity) return;
        fault_.emplace(severity, std::move(message));
    }
    std::optional<std::pair<int, std::string>> take() {
        std::lock_guard lock(mutex_);
        auto fault = std::move(fault_);
        fault_.reset();
        return fault;
    }

private:
    std::mutex mutex_;
    std::optional<std::pair<int, std::string>> fault_;
};

int severity(audio::FaultKind kind) {
    switch (kind) {
    case audio::FaultKind::Xrun: return 0;
    case audio::FaultKind::Rerouted: return 1;
    case audio::FaultKind::DeviceLost: return 2;
    }
    return 2;
}

// The capture thread's answer to the start command: success, an error message, or nothing yet.
struct Startup {
    std::mutex mutex;
    std::condition_variable cv;
    std::optional<std::optional<std::string>> result;  // nullopt inside: success
    bool abandoned = false;
    bool ended = false;

    // False when the start command no longer waits.
    bool answer(std::optional<std::string> error) {
        std::lock_guard lock(mutex);
        result = std::move(error);
        cv.notify_all();
        return !abandoned;
    }
    void end() {
        std::lock_guard lock(mutex);
        ended = true;
        cv.notify_all();
    }
};

struct Shared {
    std::shared_ptr<AudioQueue> queue = std::make_shared<AudioQueue>();
    std::shared_ptr<std::atomic<bool>> overflow = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<std::atomic<bool>> stop;
    std::shared_ptr<FaultSlot> faults = std::make_shared<FaultSlot>();
};

struct OpenStream {
    std::unique_ptr<audio::InputStream> stream;
    std::uint32_t sample_rate = 0;
};

OpenStream open_native_input_stream(audio::AudioInput& input, const Shared& shared) {
    std::optional<audio::InputConfig> config;
    try {
        config = input.default_input_config();
    } catch (const std::exception& e) {
        throw AppError::other(std::string("microphone_unavailable: default input config: ") + e.what());
    }
    if (!config) throw AppError::other("microphone_missing: no default input device");
    if (config->sample_rate == 0) throw AppError::other("microphone_unavailable: invalid microphone sample rate");
    const auto format = config->format;
    const auto channels = std::max<std::uint16_t>(config->channels, 1);
    auto data = [format, channels, queue = shared.queue, overflow = shared.overflow, stop = shared.stop](
                    const void* samples, std::size_t count) {
        if (stop->load(std::memory_order_acquire)) return;
        if (!queue->try_push(downmix(samples, count, format, channels))) overflow->store(true);
    };
    auto fault = [faults = shared.faults](const audio::StreamFault& f) { faults->offer(severity(f.kind), f.message); };
    OpenStream opened;
    try {
        opened.stream = input.open(*config, data, fault);
    } catch (const audio::OpenError& e) {
        if (e.building)
            throw AppError::other(fmt::format("microphone_unavailable: unsupported {} input stream: {}", audio::format_name(format), e.what()));
        throw AppError::other(std::string("microphone_unavailable: start input stream: ") + e.what());
    }
    opened.sample_rate = config->sample_rate;
    logging::info(kLogTarget, "dictation native input stream opened",
                  {{"sample_rate", config->sample_rate}, {"channels", channels}, {"sample_format", audio::format_name(format)}});
    return opened;
}

float rms(const std::vector<float>& block) {
    if (block.empty()) return 0;
    float sum = 0;
    for (float s : block) sum += s * s;
    return std::sqrt(sum / static_cast<float>(block.size()));
}

class CaptureThread {
public:
    CaptureThread(dispatch::Host& app, std::shared_ptr<audio::AudioInput> input, std::string capture_id, Shared shared,
                  std::shared_ptr<Startup> startup, std::shared_ptr<TailSlot> tail)
        : app_(app), input_(std::move(input)), id_(std::move(capture_id)), shared_(std::move(shared)),
          startup_(std::move(startup)), tail_(std::move(tail)) {}

    void run() {
        OpenStream opened;
        std::optional<NativePcmEncoder> encoder;
        try {
            opened = open_native_input_stream(*input_, shared_);
        } catch (const AppError& e) {
            logging::warn(kLogTarget, "dictation native input stream failed to open", {{"capture_id", id_}, {"error", e.text()}});
            startup_->answer(e.text());
            return;
        }
        try {
            encoder.emplace(opened.sample_rate);
        } catch (const AppError& e) {
            startup_->answer(e.text());
            return;
        }
        if (!startup_->answer(std::nullopt)) return;  // the start gave up waiting
        for (int i = 0; i < 5; ++i) frame(std::string(kFrameBytes, '\0'), 0);

        while (!shared_.stop->load(std::memory_order_acquire)) {
            if (auto fault = shared_.faults->take()) handle_fault(*fault, opened, encoder);
            if (auto block = shared_.queue->pop_for(20ms)) {
                if (shared_.overflow->exchange(false)) note_overflow();
                encode_and_emit(*block, *encoder);
            }
        }
        shared_.stop->store(true, std::memory_order_release);
        opened.stream.reset();
        std::string tail;
        for (auto& block : shared_.queue->take_all()) {
            for (float s : block) encoder->push(s);
            for (auto& f : encoder->resample()) tail += f;
        }
        if (auto rest = encoder->flush()) tail += *rest;
        logging::info(kLogTarget, "dictation native capture stopped",
                      {{"capture_id", id_}, {"rebuilds", rebuilds_}, {"overflow_events", overflows_}, {"tail_bytes", tail.size()}});
        tail_->send(tail.empty() ? std::nullopt : std::optional(std::move(tail)));
    }

private:
    void frame(const std::string& bytes, float level) {
        nlohmann::ordered_json payload{{"captureId", id_}, {"pcmBase64", dispatch::base64_encode(bytes)}, {"rms", level}};
        try {
            dispatch::emit(app_.events(), names::kDictationAudioFrame, dispatch::EventTarget::all(), payload.dump());
        } catch (const std::exception&) {
        }
    }

    void error(std::string_view kind, const std::string& message) {
        logging::warn(kLogTarget, "dictation native audio error", {{"capture_id", id_}, {"kind", kind}, {"message", message}});
        nlohmann::ordered_json payload{{"captureId", id_}, {"kind", kind}, {"message", message}};
        try {
            dispatch::emit(app_.events(), names::kDictationAudioError, dispatch::EventTarget::all(), payload.dump());
        } catch (const std::exception&) {
        }
    }

    void encode_and_emit(const std::vector<float>& block, NativePcmEncoder& encoder) {
        const float level = rms(block);
        for (float s : block) encoder.push(s);
        for (auto& f : encoder.resample()) frame(f, level);
    }

    void device_lost(const std::string& message) {
        if (lost_reported_) return;
        lost_reported_ = true;
        error("device_lost", message);
    }

    void note_overflow() {
        if (++overflows_ == 1) logging::warn(kLogTarget, "dictation input queue overflowed; frames dropped", {{"capture_id", id_}});
        if (overflows_ == kOverflowReport && !overflow_reported_) {
            overflow_reported_ = true;
            error("overflow", fmt::format("native microphone input overflow x{}", overflows_));
        }
    }

    void handle_fault(const std::pair<int, std::string>& fault, OpenStream& opened, std::optional<NativePcmEncoder>& encoder) {
        const auto& [level, message] = fault;
        if (level == 0) {
            logging::debug(kLogTarget, "dictation input glitch ignored", {{"capture_id", id_}, {"message", message}});
            return;
        }
        if (level == 1 && rebuilds_ < kMaxRebuilds) {
            ++rebuilds_;
            logging::info(kLogTarget, "dictation input stream invalidated; rebuilding",
                          {{"capture_id", id_}, {"rebuilds", rebuilds_}, {"message", message}});
            opened.stream.reset();
            for (auto& block : shared_.queue->take_all()) encode_and_emit(block, *encoder);
            try {
                auto fresh = open_native_input_stream(*input_, shared_);
                if (fresh.sample_rate != encoder->input_rate()) {
                    if (auto rest = encoder->flush()) frame(*rest, 0);
                    encoder.emplace(fresh.sample_rate);
                }
                opened = std::move(fresh);
            } catch (const AppError& e) {
                device_lost("rebuild failed: " + e.text());
            }
            return;
        }
        device_lost(message);
    }

    dispatch::Host& app_;
    std::shared_ptr<audio::AudioInput> input_;
    std::string id_;
    Shared shared_;
    std::shared_ptr<Startup> startup_;
    std::shared_ptr<TailSlot> tail_;
    int rebuilds_ = 0;
    int overflows_ = 0;
    bool lost_reported_ = false;
    bool overflow_reported_ = false;
};

}  // namespace

void TailSlot::send(std::optional<std::string> tail) {
    std::lock_guard lock(mutex_);
    tail_ = std::move(tail);
    sent_ = true;
    cv_.notify_all();
}

void TailSlot::close() {
    std::lock_guard lock(mutex_);
    closed_ = true;
    cv_.notify_all();
}

std::optional<std::optional<std::string>> TailSlot::wait(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    cv_.wait_for(lock, limit, [&] { return sent_ || closed_; });
    if (!sent_) return std::nullopt;
    return std::move(tail_);
}

NativeAudioSession start_native_audio_session(dispatch::Host& app, std::shared_ptr<platform::audioinput::AudioInput> input,
                                              const std::string& capture_id, const std::string& recording_id,
                                              const std::string& window_label) {
    NativeAudioSession session;
    session.tail = std::make_shared<TailSlot>();
    session.capture_id = capture_id;
    session.window_label = window_label;
    session.stop_flag = std::make_shared<std::atomic<bool>>(false);
    session.finished = std::make_shared<std::atomic<bool>>(false);
    Shared shared;
    shared.stop = session.stop_flag;
    auto startup = std::make_shared<Startup>();
    try {
        session.capture_thread.emplace([&app, input, capture_id, shared, startup, tail = session.tail, finished = session.finished] {
            CaptureThread(app, input, capture_id, shared, startup, tail).run();
            tail->close();
            startup->end();
            finished->store(true);
        });
    } catch (const std::system_error& e) {
        throw AppError::other(std::string("microphone_unavailable: cannot start the capture thread: ") + e.what());
    }
    logging::info(kLogTarget, "dictation native capture starting", {{"capture_id", capture_id}, {"recording_id", recording_id}});

    std::optional<std::optional<std::string>> result;
    {
        std::unique_lock lock(startup->mutex);
        startup->cv.wait_for(lock, kStartLimit, [&] { return startup->result.has_value() || startup->ended; });
        result = startup->result;
        if (!result) startup->abandoned = true;
    }
    if (!result) {
        stop_native_audio_session(session);
        logging::warn(kLogTarget, "dictation native capture startup timed out");
        throw AppError::other("microphone_unavailable: native microphone startup timed out");
    }
    if (*result) {
        logging::warn(kLogTarget, "dictation native capture start failed", {{"capture_id", capture_id}, {"error", **result}});
        session.capture_thread->join();
        throw AppError::other(**result);
    }
    return session;
}

StopOutcome stop_native_audio_session(NativeAudioSession& session) {
    session.stop_flag->store(true, std::memory_order_release);
    StopOutcome outcome;
    if (auto tail = session.tail->wait(kStopLimit)) {
        outcome.completed = true;
        outcome.tail = std::move(*tail);
    }
    if (session.capture_thread && session.capture_thread->joinable()) {
        if (outcome.completed || session.finished->load()) {
            session.capture_thread->join();
        } else {
            auto thread = std::make_shared<std::thread>(std::move(*session.capture_thread));
            try {
                std::thread([thread] {
                    pthread_setname_np(pthread_self(), "dict-audio-reap");  // thread names hold 15 bytes
                    thread->join();
                }).detach();
            } catch (const std::system_error&) {
                thread->detach();
            }
        }
    }
    session.capture_thread.reset();
    return outcome;
}

}  // namespace klavora::dictation
