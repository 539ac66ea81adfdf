#pragma once
// The usage events of one delivery: the fixed properties that say what is delivered and who asked,
// and the moment it started, from which the end event gets its duration. The application installs
// the recorder (the editor's usage metrics) and its millisecond bucketing; until then nothing is sent.

#include "KlavoraEditor/engine/delivery/AudioDelivery.h"
#include "KlavoraEditor/engine/delivery/DeliveryRequests.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

namespace klavora::editor {

struct DeliveryAnalyticsRun {
    nlohmann::json properties = nlohmann::json::object();  // "mode", "codec", "resolution", "surface"
    std::chrono::steady_clock::time_point startedAt = std::chrono::steady_clock::now();

    // `origin` is the job origin's raw value; anything but "agent" counts as "ui".
    static DeliveryAnalyticsRun make(const std::string& mode, const std::string& codec, const std::string& resolution,
                                     const std::string& origin);
    static DeliveryAnalyticsRun audioRun(AudioDeliveryFormat format, const std::string& origin);
    static DeliveryAnalyticsRun projectPackageRun(const std::string& origin);
    static DeliveryAnalyticsRun captionsRun(CaptionFileFormat format, const std::string& origin);
    static DeliveryAnalyticsRun gifRun(const std::string& origin);

    // The properties with "duration_ms": the time since `startedAt`, bucketed.
    nlohmann::json finishedProperties() const;

    void recordStarted() const { record("export_started", properties); }
    void recordFinished() const { record("export_finished", finishedProperties()); }
    void recordFailed() const { record("export_failed", finishedProperties()); }

    using Recorder = std::function<void(const std::string& event, const nlohmann::json& properties)>;
    static Recorder& recorder();
    // Milliseconds to the reported count (the usage metrics' bucketing); plain truncation until set.
    static std::function<std::int64_t(double)>& bucketedCount();
    static void record(const std::string& event, const nlohmann::json& properties);
};

}  // namespace klavora::editor
