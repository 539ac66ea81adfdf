#pragma once
// What the output surveys of a written file report, and how their caller steers them. The surveys
// themselves read media and live with the export engine; the delivery check reads their reports.

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <vector>

namespace klavora::editor {

// `checkpoint` may block while the caller pauses and throws to stop; it answers false to end the
// survey early (its report is then partial). `progress` takes the fraction done. Both are called
// from the survey's thread.
struct OutputSurveyControl {
    std::function<bool()> checkpoint;
    std::function<void(double)> progress;
};

namespace OutputPictureSurvey {

struct BlackRun {
    int64_t startFrame = 0;
    int64_t endFrame = 0;
    bool operator==(const BlackRun&) const = default;
};

struct Report {
    bool hasVideoTrack = false;
    int64_t frameCount = 0;
    double framesPerSecond = 0;
    std::vector<BlackRun> blackRuns;
    bool partial = false;
    bool operator==(const Report&) const = default;
};

class SurveyError : public std::runtime_error {
public:
    enum class Kind { stalled, unreadableTiming };
    explicit SurveyError(Kind kind)
        : std::runtime_error(kind == Kind::stalled ? "reading its picture stalled." : "its frame timing is out of range."),
          kind_(kind) {}
    Kind kind() const { return kind_; }

private:
    Kind kind_;
};

}  // namespace OutputPictureSurvey

namespace OutputAudioSurvey {

struct ClipSpan {
    double startSeconds = 0;
    double endSeconds = 0;
    float peak = 0;
    bool operator==(const ClipSpan&) const = default;
};

struct Report {
    bool hasAudioTrack = false;
    int64_t channelCount = 0;
    double sampleRate = 0;
    double windowSeconds = 0.1;
    std::vector<float> windowPower;
    std::vector<ClipSpan> clipSpans;
    float samplePeak = 0;
    float truePeak = 0;
    double truePeakSeconds = 0;
    double coveredSeconds = 0;
    double durationSeconds = 0;
    bool partial = false;
    std::optional<double> integratedLoudness;
    bool operator==(const Report&) const = default;
};

class SurveyError : public std::runtime_error {
public:
    SurveyError() : std::runtime_error("its sound timing is out of range.") {}
};

}  // namespace OutputAudioSurvey

}  // namespace klavora::editor
