#pragma once
// The surveys the delivery check runs on a written file: the picture survey finds black stretches to
// the exact frame from a sparse sampling, the sound survey measures level windows, clipping, sample and
// true peaks and integrated loudness chunk by chunk. Both consult the caller's checkpoint as they go and
// end with a partial report when told to stop. Each frame read is bounded by a deadline.

#include "KlavoraEditor/engine/delivery/DeliveryCheckLane.h"
#include "KlavoraEditor/engine/delivery/OutputSurveyReports.h"
#include "KlavoraEditor/engine/export/ExportBackend.h"

#include <condition_variable>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace klavora::editor {

// Runs `operation` against a timer: its value or error, or SurveyError stalled when `seconds` pass
// first (the operation then runs on unheeded and its answer is dropped).
template <class T>
T withinDeadline(double seconds, std::function<T()> operation) {
    struct Outcome {
        std::mutex lock;
        std::condition_variable settled;
        std::optional<T> value;
        std::exception_ptr error;
        bool done = false;
    };
    auto outcome = std::make_shared<Outcome>();
    std::thread([outcome, operation = std::move(operation)] {
        std::optional<T> value;
        std::exception_ptr error;
        try {
            value.emplace(operation());
        } catch (...) {
            error = std::current_exception();
        }
        std::lock_guard lock(outcome->lock);
        outcome->value = std::move(value);
        outcome->error = error;
        outcome->done = true;
        outcome->settled.notify_all();
    }).detach();
    std::unique_lock lock(outcome->lock);
    if (!outcome->settled.wait_for(lock, std::chrono::duration<double>(std::max(seconds, 0.0)), [&] { return outcome->done; }))
        throw OutputPictureSurvey::SurveyError(OutputPictureSurvey::SurveyError::Kind::stalled);
    if (outcome->error) std::rethrow_exception(outcome->error);
    return std::move(*outcome->value);
}

namespace OutputPictureSurvey {

struct Settings {
    double maximumWidth = 64;
    double maximumHeight = 36;
    double blackLuma = 0.08;
    double blackCoverage = 0.98;
    double minimumSpacingSeconds = 0.5;
    int64_t maximumSamples = 3600;
    double minimumRunSeconds = 1.0;
    int64_t framesPerChunk = 24;
    double frameReadTimeout = 30;
};

// Seconds per frame from a nominal rate: not a number gives 1 s; above 10000 (after rounding) none.
std::optional<double> frameDuration(double nominalFrameRate);
// Frames of a duration: none for a frame duration outside 0.0001 ... 3600 s or more than 10^8 frames.
std::optional<int64_t> frameTiming(double durationSeconds, double frameSeconds);
// Whether a BGRA picture, brought down to fit the settings' size, is nearly all dark.
bool isBlack(const platform::media::VideoFrame& frame, const Settings& settings);

Report survey(const std::filesystem::path& url, const Settings& settings, const OutputSurveyControl& control,
              const ExportBackend& backend);

}  // namespace OutputPictureSurvey

namespace OutputAudioSurvey {

struct Settings {
    double windowSeconds = 0.1;
    double chunkSeconds = 20;
    float clipLevel = 0.9995f;
    int64_t clipRunLength = 3;
    double clipGroupSeconds = 0.5;
    float truePeakGate = 0.89125f;
    double truePeakBudgetSeconds = 60;
    double readerCancelGrace = 30;
};

// The accumulating core of the sound survey, fed the decoded buffers of a file chunk by chunk.
class LevelMeter {
public:
    // Without `meters` it takes no integrated loudness.
    LevelMeter(const Settings& settings, int channels, platform::loudness::LoudnessMeterFactory meters);
    ~LevelMeter();
    void beginChunk(double seconds);
    // `frames` frames of `channels` interleaved samples at `sampleRate`.
    void consume(const float* interleaved, std::size_t frames, int bufferChannels, double sampleRate);
    void finish(Report& report) const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

Report survey(const std::filesystem::path& url, const Settings& settings, const OutputSurveyControl& control,
              const ExportBackend& backend);

}  // namespace OutputAudioSurvey

// The two surveys with the settings the delivery check uses, over the program's media readers.
DeliveryCheckLane::Analyzers standardCheckAnalyzers(const ExportBackend& backend);

}  // namespace klavora::editor
