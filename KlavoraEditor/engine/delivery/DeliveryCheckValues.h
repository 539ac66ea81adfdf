#pragma once
// The delivery check of a written output: its findings, its report and the state a job's check is
// in. Frames are timeline frames at the report's frame rate, half-open.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace klavora::editor {

struct DeliveryCheckFinding {
    // In this order, which is also the rank used for grouping and sorting.
    enum class Kind { black, gap, silence, noAudio, clipping, truePeak, offlineMedia, unprocessableMedia, missingTimeline };
    enum class Severity { warning, info };

    std::string id;  // "f1", "f2", ... once the report is ordered
    Kind kind = Kind::black;
    Severity severity = Severity::warning;
    int64_t startFrame = 0;
    int64_t endFrame = 0;
    std::string detail;
    std::vector<std::string> clipIds;
    std::optional<std::string> mediaRef;
    bool dismissed = false;

    bool operator==(const DeliveryCheckFinding&) const = default;
};

std::string rawValue(DeliveryCheckFinding::Kind kind);
std::optional<DeliveryCheckFinding::Kind> findingKind(const std::string& raw);
const std::vector<DeliveryCheckFinding::Kind>& allFindingKinds();
std::string rawValue(DeliveryCheckFinding::Severity severity);
std::optional<DeliveryCheckFinding::Severity> findingSeverity(const std::string& raw);

struct DeliveryCheckReport {
    std::vector<DeliveryCheckFinding> findings;
    bool partial = false;
    int64_t fps = 0;
    std::optional<double> integratedLoudness;  // LUFS
    bool operator==(const DeliveryCheckReport&) const = default;

    // The findings not dismissed, in report order.
    std::vector<DeliveryCheckFinding> activeFindings() const;
};

// Warning when any finding (dismissed ones too) is a warning, info when there are findings, else none.
std::optional<DeliveryCheckFinding::Severity> worstSeverity(const std::vector<DeliveryCheckFinding>& findings);

struct DeliveryCheckState {
    struct Waiting {
        bool operator==(const Waiting&) const = default;
    };
    struct Running {
        double progress = 0;
        bool operator==(const Running&) const = default;
    };
    struct Finished {
        DeliveryCheckReport report;
        bool operator==(const Finished&) const = default;
    };
    struct Skipped {
        std::string reason;
        bool operator==(const Skipped&) const = default;
    };
    struct Failed {
        std::string reason;
        bool operator==(const Failed&) const = default;
    };
    struct Canceled {
        bool operator==(const Canceled&) const = default;
    };
    std::variant<Waiting, Running, Finished, Skipped, Failed, Canceled> value;

    bool operator==(const DeliveryCheckState&) const = default;
    bool isWaitingOrRunning() const {
        return std::holds_alternative<Waiting>(value) || std::holds_alternative<Running>(value);
    }
    static DeliveryCheckState waiting() { return {Waiting{}}; }
    static DeliveryCheckState running(double progress) { return {Running{progress}}; }
    static DeliveryCheckState finished(DeliveryCheckReport report) { return {Finished{std::move(report)}}; }
    static DeliveryCheckState skipped(std::string reason) { return {Skipped{std::move(reason)}}; }
    static DeliveryCheckState failed(std::string reason) { return {Failed{std::move(reason)}}; }
    static DeliveryCheckState canceled() { return {Canceled{}}; }
};

}  // namespace klavora::editor
